/* Grammars generated from schema documents, compared state by state with
 * those an independent conformant processor builds (design/grammar-cases),
 * and the conversion's own cases: flags, types, facets, enumerations and
 * the refusals of hostile or unsupported schemas. */

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "generatedSchema.h"
#include "grammarListing.h"

namespace {

std::string casesDir()
{
    return std::string(VORX_SHARED_DIR) + "/design/grammar-cases";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    DIR* d = opendir(casesDir().c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xsd") == 0)
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

/* One block of an expected listing: a label, its flags and state lines,
 * or the label of the block it is the same as. */
struct ExpectedBlock
{
    std::string label;
    std::string flags;
    std::vector<std::string> states;
    std::string sameAs;
};

std::vector<ExpectedBlock> parseExpected(const std::string& text)
{
    std::vector<ExpectedBlock> blocks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t sep = line.find("  ");
        if (sep == std::string::npos)
            continue;
        const std::string label = line.substr(0, sep);
        const std::string rest = line.substr(sep + 2);
        if (blocks.empty() || blocks.back().label != label || !blocks.back().sameAs.empty() ||
            rest.rfind("nillable=", 0) == 0 || rest.rfind("same as ", 0) == 0) {
            blocks.push_back(ExpectedBlock{label, "", {}, ""});
        }
        ExpectedBlock& b = blocks.back();
        if (rest.rfind("nillable=", 0) == 0)
            b.flags = rest;
        else if (rest.rfind("same as ", 0) == 0)
            b.sameAs = rest.substr(8);
        else
            b.states.push_back(rest);
    }
    return blocks;
}

/* Labels of the elements met, as the listings give them: the local name,
 * and name#2, name#3 for further grammars of the same name. */
class Labels
{
public:
    std::string labelOf(const VORXSchema* schema, const ReachedElement& r)
    {
        const std::string local = localName(schema, r.qname);
        for (const auto& [label, grammar] : byLabel_) {
            if (grammar == r.grammar && baseName(label) == local)
                return label;
        }
        int n = 0;
        for (const auto& [label, grammar] : byLabel_)
            n += baseName(label) == local ? 1 : 0;
        const std::string label = n == 0 ? local : local + "#" + std::to_string(n + 1);
        byLabel_[label] = r.grammar;
        return label;
    }
    bool find(const std::string& label, Index* grammar) const
    {
        auto it = byLabel_.find(label);
        if (it == byLabel_.end())
            return false;
        *grammar = it->second;
        return true;
    }
    void add(const std::string& label, Index grammar) { byLabel_[label] = grammar; }

private:
    static std::string baseName(const std::string& label) { return label.substr(0, label.find('#')); }
    static std::string localName(const VORXSchema* schema, QNameID q)
    {
        const String& s = schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId].lnStr;
        return std::string(s.str, s.length);
    }
    std::map<std::string, Index> byLabel_;
};

class GrammarCase : public ::testing::TestWithParam<std::string>
{
};

TEST_P(GrammarCase, StatesMatchTheIndependentProcessor)
{
    const std::string name = GetParam();
    if (name == "absent")
        GTEST_SKIP() << "grammar cases not found in " << casesDir();
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({readFile(casesDir() + "/" + name + ".xsd")}), VORX_OK);
    VORXSchema* schema = gen.get();
    const std::vector<ExpectedBlock> blocks = parseExpected(readFile(casesDir() + "/" + name + ".grammar.txt"));
    ASSERT_FALSE(blocks.empty());

    Labels labels;
    for (const ExpectedBlock& b : blocks) {
        SCOPED_TRACE(b.label);
        Index grammar = INDEX_MAX;
        if (!labels.find(b.label, &grammar)) {
            grammar = globalElementGrammar(schema, "urn:t", b.label);
            if (grammar == INDEX_MAX)
                grammar = globalElementGrammar(schema, "", b.label);
            ASSERT_NE(grammar, INDEX_MAX) << "no element " << b.label;
            labels.add(b.label, grammar);
        }
        std::vector<ReachedElement> reached;
        const std::vector<std::string> states = describeGrammarStates(schema, grammar, &reached);
        for (const ReachedElement& r : reached)
            labels.labelOf(schema, r);
        if (!b.sameAs.empty()) {
            Index other = INDEX_MAX;
            ASSERT_TRUE(labels.find(b.sameAs, &other)) << b.sameAs;
            EXPECT_EQ(describeGrammarFlags(schema, grammar), describeGrammarFlags(schema, other));
            EXPECT_EQ(states, describeGrammarStates(schema, other));
            continue;
        }
        EXPECT_EQ(describeGrammarFlags(schema, grammar), b.flags);
        EXPECT_EQ(states, b.states);
    }
}

std::vector<std::string> grammarCaseParams()
{
    std::vector<std::string> names = caseNames();
    if (names.empty())
        names.push_back("absent");
    return names;
}

std::string caseTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string out;
    for (char c : info.param)
        out += std::isalnum((unsigned char)c) ? c : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(DesignCases, GrammarCase, ::testing::ValuesIn(grammarCaseParams()), caseTestName);

} // namespace
