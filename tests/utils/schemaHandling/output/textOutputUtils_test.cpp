#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "createGrammars.h"
#include "schemaFixture.h"
#include "schemaOutputUtils.h"
#include "schemaRelease.h"

namespace {

struct ListingFixture : testing::Test
{
    VORXSchema schema;
    void SetUp() override { ASSERT_EQ(buildFixtureSchema(&schema), VORX_OK); }
    void TearDown() override { releaseSchema(&schema); }
};

const char* const ROOT_BLOCK = "Grammar 46 [4:0] urn:t:root\n"
                               "NT-0: \n"
                               "\tAT ([0:0]:a) [int] \tNT-1\t0\n"
                               "\tAT ([0:1]:e) [str] \tNT-1\t1\n"
                               "\tSE ([4:0]urn:t:root) \tNT-2\t2\n"
                               "\tEE 3\n"
                               "\n"
                               "NT-1: \n"
                               "\tSE ([4:0]urn:t:root) \tNT-2\t0\n"
                               "\tCH [str] \tNT-2\t1\n"
                               "\tEE 2\n"
                               "\n"
                               "NT-2: \n"
                               "\tEE 0\n"
                               "\n";

TEST_F(ListingFixture, GrammarBlockListsEveryRuleInEventCodeOrder)
{
    // URI 4 is urn:t, the first one added after the four built-in URIs, and name 0 is root, its
    // first name. Grammar 46 likewise follows the built-in grammars 0 to 45.
    QNameID id = {4, 0};
    const std::string text =
        captured([&](FILE* f) { textGrammarOutput(id, 46, &schema.grammarTable.grammar[46], &schema, f); });
    EXPECT_EQ(text, ROOT_BLOCK);
}

TEST_F(ListingFixture, ListingHasItsTwoSectionsAndStopsARecursiveContentModel)
{
    std::string text;
    errorCode err = VORX_OK;
    text = captured([&](FILE* f) { err = toText(&schema, f); });
    EXPECT_EQ(err, VORX_OK);
    const std::string elements = "\n/** GLOBAL ELEMENT GRAMMARS **/\n\n";
    const std::string types = "\n/** GLOBAL TYPE GRAMMARS **/\n\n";
    ASSERT_EQ(text.find(elements), 0u);
    // root reaches itself: the path stops there, its block is written once.
    EXPECT_EQ(text.substr(elements.size(), std::string(ROOT_BLOCK).size() + types.size()),
              std::string(ROOT_BLOCK) + types);
    // The built-in type grammars under the XML Schema namespace's names.
    EXPECT_NE(text.find("Grammar 0 [3:0] http://www.w3.org/2001/XMLSchema:ENTITIES\n"), std::string::npos);
    EXPECT_NE(text.find("\tCH [int] \tNT-1\t0\n"), std::string::npos);
}

/* A schema record of element grammars only, built from plain arrays: the
 * local names of the empty URI, each name's element grammar, and grammars
 * whose rules offer SE(qname) of the listed names. */
struct PathSchema
{
    std::vector<std::string> names;
    std::vector<LnEntry> lns;
    UriEntry uri{};
    std::vector<std::vector<std::vector<Production>>> rulesOf; // [grammar][rule], stored order
    std::vector<std::vector<GrammarRule>> rules;
    std::vector<EXIGrammar> grammars;
    VORXSchema schema{};

    /* Grammar g is the element grammar of names[g] when global[g]; each
     * rule lists the grammars its SE(qname) productions lead to, and ends
     * with EE. */
    PathSchema(const std::vector<std::string>& elementNames, const std::vector<bool>& global,
               const std::vector<std::vector<std::vector<Index>>>& children)
        : names(elementNames)
    {
        for (size_t g = 0; g < names.size(); g++)
            lns.push_back(LnEntry{nullptr, {&names[g][0], names[g].size()}, global[g] ? (Index)g : INDEX_MAX,
                                  INDEX_MAX});
        for (const auto& grammarRules : children) {
            rulesOf.emplace_back();
            for (size_t r = 0; r < grammarRules.size(); r++) {
                const SmallIndex next = (SmallIndex)(r + 1 < grammarRules.size() ? r + 1 : r);
                std::vector<Production> stored = {{MAKE_PROD_CONTENT(EVENT_EE, GR_VOID_NON_TERMINAL), INDEX_MAX,
                                                   {URI_MAX, LN_MAX}}};
                for (Index c : grammarRules[r])
                    stored.push_back({MAKE_PROD_CONTENT(EVENT_SE_QNAME, next), c, {0, c}});
                rulesOf.back().push_back(stored);
            }
        }
        for (auto& grammarRules : rulesOf) {
            rules.emplace_back();
            for (auto& stored : grammarRules)
                rules.back().push_back({stored.data(), (Index)stored.size(), 0});
        }
        for (auto& r : rules)
            grammars.push_back({r.data(), GR_PROP_SCHEMA_INFORMED, (SmallIndex)r.size()});
        uri.lnTable.ln = lns.data();
        uri.lnTable.count = lns.size();
        schema.uriTable.uri = &uri;
        schema.uriTable.count = 1;
        schema.grammarTable.grammar = grammars.data();
        schema.grammarTable.count = grammars.size();
    }

    std::string elementSection()
    {
        const std::string text = captured([&](FILE* f) { EXPECT_EQ(toText(&schema, f), VORX_OK); });
        const std::string head = "\n/** GLOBAL ELEMENT GRAMMARS **/\n\n";
        const size_t end = text.find("\n/** GLOBAL TYPE GRAMMARS **/\n\n");
        EXPECT_EQ(text.find(head), 0u);
        EXPECT_NE(end, std::string::npos);
        return text.substr(head.size(), end - head.size());
    }
};

/* The heads of the blocks of a listing, in order: "Grammar g [u:l]" and the
 * name. */
std::vector<std::string> blockHeads(const std::string& text)
{
    std::vector<std::string> heads;
    for (size_t at = text.find("Grammar "); at != std::string::npos; at = text.find("\nGrammar ", at + 1)) {
        const size_t from = text[at] == '\n' ? at + 1 : at;
        heads.push_back(text.substr(from, text.find('\n', from) - from));
    }
    return heads;
}

TEST(ListingPaths, AGrammarIsListedEachTimeAPathReachesIt)
{
    // a offers c in two rules, b offers c, c is global too and offers
    // itself: c is listed under each path to it and stops on its own.
    PathSchema s({"a", "b", "c"}, {true, true, true}, {{{2}, {2}, {}}, {{2}, {}}, {{2}, {}}});
    const std::string section = s.elementSection();
    const std::vector<std::string> want = {"Grammar 0 [0:0] :a", "Grammar 2 [0:2] :c", "Grammar 2 [0:2] :c",
                                           "Grammar 1 [0:1] :b", "Grammar 2 [0:2] :c", "Grammar 2 [0:2] :c"};
    EXPECT_EQ(blockHeads(section), want);
    EXPECT_EQ(section.find("LISTING LIMIT"), std::string::npos);
    // Each block whole: c's own SE(c) is listed, but not descended into.
    const std::string cBlock = "Grammar 2 [0:2] :c\nNT-0: \n\tSE ([0:2]:c) \tNT-1\t0\n\tEE 1\n\nNT-1: \n\tEE 0\n\n";
    EXPECT_NE(section.find("\tEE 0\n\n" + cBlock + cBlock + "Grammar 1 [0:1] :b\n"), std::string::npos);
}

/* Grammars g0 to g<n-1>, each offering the next in two rules: 2^n - 1
 * paths from g0. */
void appendChain(Index n, std::vector<std::string>* names, std::vector<std::vector<std::vector<Index>>>* children)
{
    for (Index g = 0; g < n; g++) {
        names->push_back("g" + std::to_string(g));
        children->push_back(g + 1 < n ? std::vector<std::vector<Index>>{{g + 1}, {g + 1}, {}}
                                      : std::vector<std::vector<Index>>{{}});
    }
}

TEST(ListingPaths, RepetitionsStopAtTheBoundWithALineAndEveryGrammarStaysListed)
{
    // g0 -> g1 -> ... -> g8: 511 paths.
    const Index n = 9;
    std::vector<std::string> names;
    std::vector<std::vector<std::vector<Index>>> children;
    appendChain(n, &names, &children);
    std::vector<bool> global(n, false);
    global[0] = true;
    PathSchema s(names, global, children);
    const std::string section = s.elementSection();
    const std::string line = "\n/** LISTING LIMIT: after " + std::to_string(LISTING_BLOCKS_PER_GRAMMAR * n) +
                             " grammar blocks, a grammar already listed is not listed again **/\n\n";
    const size_t at = section.find(line);
    ASSERT_NE(at, std::string::npos) << section.substr(section.size() > 300 ? section.size() - 300 : 0);
    EXPECT_EQ(section.find("LISTING LIMIT", at + line.size()), std::string::npos);
    // The line ends the section here: every grammar was listed before it.
    EXPECT_EQ(at + line.size(), section.size());
    const std::vector<std::string> heads = blockHeads(section.substr(0, at));
    EXPECT_EQ(heads.size(), LISTING_BLOCKS_PER_GRAMMAR * n);
    for (Index g = 0; g < n && g < heads.size(); g++)
        EXPECT_EQ(heads[g], "Grammar " + std::to_string(g) + " [0:" + std::to_string(g) + "] :g" + std::to_string(g));
}

TEST(ListingPaths, AGrammarFirstReachedAfterTheBoundIsStillListed)
{
    // The first global element's 511 paths use up the bound; the second
    // global element, and the grammar only it reaches, come after it.
    const Index chain = 9;
    std::vector<std::string> names;
    std::vector<std::vector<std::vector<Index>>> children;
    appendChain(chain, &names, &children);
    names.push_back("late");
    children.push_back({{chain + 1, 1}, {}});
    names.push_back("inner");
    children.push_back({{}});
    std::vector<bool> global(names.size(), false);
    global[0] = global[chain] = true;
    PathSchema s(names, global, children);
    const std::string section = s.elementSection();
    const size_t at = section.find("LISTING LIMIT");
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::string> after = blockHeads(section.substr(at));
    const std::vector<std::string> want = {"Grammar 9 [0:9] :late", "Grammar 10 [0:10] :inner"};
    EXPECT_EQ(after, want);
}

TEST_F(ListingFixture, AnUnknownEventTypeFailsTheListing)
{
    // Rule 2 holds one production, so index 0 is its EE. The rule's heading is written before its
    // productions, which is why NT-2 is still expected beside the error.
    schema.grammarTable.grammar[46].rule[2].production[0].content = MAKE_PROD_CONTENT(77, GR_VOID_NON_TERMINAL);
    errorCode err = VORX_OK;
    const std::string text = captured([&](FILE* f) { err = toText(&schema, f); });
    EXPECT_EQ(err, VORX_UNEXPECTED_ERROR);
    EXPECT_NE(text.find("NT-2: \n"), std::string::npos);
}

TEST(ValueTypeTags, EachValueTypeHasItsTag)
{
    // The last pair casts a number without a tag, for which nothing may be written.
    const std::pair<EXIType, const char*> tags[] = {
        {VALUE_TYPE_NONE, "[N/A] "},         {VALUE_TYPE_STRING, "[str] "},    {VALUE_TYPE_FLOAT, "[float] "},
        {VALUE_TYPE_DECIMAL, "[dec] "},      {VALUE_TYPE_TIME, "[dateTime] "}, {VALUE_TYPE_BOOLEAN, "[bool] "},
        {VALUE_TYPE_BINARY, "[bin] "},       {VALUE_TYPE_LIST, "[list] "},     {VALUE_TYPE_QNAME, "[qname] "},
        {VALUE_TYPE_INTEGER, "[int] "},      {VALUE_TYPE_SMALL_INTEGER, "[short] "},
        {VALUE_TYPE_NON_NEGATIVE_INT, "[uint] "}, {VALUE_TYPE_UNTYPED, "[untyped] "}, {(EXIType)33, ""}};
    for (const auto& t : tags) {
        SCOPED_TRACE(int(t.first));
        EXPECT_EQ(captured([&](FILE* f) { writeValueTypeString(f, t.first); }), t.second);
    }
}

} // namespace
