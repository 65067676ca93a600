/* Encodes the events of every stream of the conformance corpus that needs no
 * schema document and has its options out of band (the schema-less
 * manifest, the non-ASCII one under utf8/ and the built-in-types rows of the
 * schema-informed index) and compares the bytes with the corpus stream. */

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>

#include "traceFormat.h"
#include "traceReplayer.h"

namespace {

// One parameter of the suite. A case with skipReason or setupError set has no manifest row behind
// it, so the test looks at both strings before it reads row.
struct EncodeCase
{
    std::string name;
    ConformanceRow row;
    std::string skipReason; // the corpus is absent
    std::string setupError; // a manifest that does not parse
};

// gtest finds this overload by argument-dependent lookup and prints the case name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.name;
}

// gtest takes only letters, digits and underscores in a parameter name. Each other byte becomes
// one underscore, so "a-b.c" gives "a_b_c". Different inputs can end up equal, which is why
// encodeCases numbers repeats.
std::string sanitizeTestName(const std::string& s)
{
    std::string out;
    for (char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

std::vector<EncodeCase> encodeCases()
{
    std::vector<EncodeCase> cases;
    if (!conformanceCorpusPresent()) {
        EncodeCase absent;
        absent.name = "corpusAbsent";
        absent.skipReason = "conformance corpus not found at " + conformanceDir();
        cases.push_back(absent);
        return cases;
    }
    std::set<std::string> names;
    auto add = [&](const std::string& prefix, const ConformanceRow& row) {
        std::string name = sanitizeTestName(prefix + row.caseName + "_" + row.optionSet);
        std::string unique = name;
        for (int n = 2; names.count(unique); ++n)
            unique = name + "_" + std::to_string(n);
        names.insert(unique);
        cases.push_back(EncodeCase{unique, row, "", ""});
    };
    auto load = [&](const std::string& path, std::vector<ConformanceRow>& rows) {
        std::string error;
        if (loadManifest(path, rows, &error))
            return true;
        EncodeCase bad;
        bad.name = sanitizeTestName("manifest_" + path.substr(path.rfind('/') + 1));
        bad.setupError = error;
        cases.push_back(bad);
        return false;
    };

    std::vector<ConformanceRow> rows;
    if (load(conformanceDir() + "/manifest.tsv", rows))
        for (const ConformanceRow& row : rows)
            add("", row);
    if (load(conformanceDir() + "/utf8/manifest.tsv", rows))
        for (const ConformanceRow& row : rows)
            add("utf8_", row);
    if (load(conformanceDir() + "/schema-informed/schema-informed.tsv", rows))
        for (const ConformanceRow& row : rows)
            if (row.schemaSet == "-")
                add("builtInTypes_", row);
    return cases;
}

/* Why the encoder would refuse the row's options; empty when it takes them. */
std::string refusedOptions(const ConformanceRow& row)
{
    // Each reason brings its own leading space, so several of them join into one sentence, as in
    // "the encoder does not support compression Preserve.pis".
    std::string why;
    if (row.enumOpt & ENUM_OPT_COMPRESSION)
        why += " compression";
    if (row.enumOpt & ENUM_OPT_PRE_COMPRESSION)
        why += " pre-compression";
    if (row.enumOpt & ENUM_OPT_SELF_CONTAINED)
        why += " selfContained";
    if (row.preserve & PRESERVE_COMMENTS)
        why += " Preserve.comments";
    if (row.preserve & PRESERVE_PIS)
        why += " Preserve.pis";
    if (row.preserve & PRESERVE_DTD)
        why += " Preserve.dtd";
    if (row.preserve & PRESERVE_LEXVALUES)
        why += " Preserve.lexicalValues";
    // the manifests have no column for a datatype representation map: rows
    // always go without one
    return why.empty() ? why : "the encoder does not support" + why;
}

// Shows up to four bytes before the offset and seven after it, with the byte at the offset in
// brackets: for 10, bytes 6 to 17. An offset equal to the size, where the stream ended early,
// gives only the bytes before it.
std::string hexAround(const std::vector<unsigned char>& bytes, size_t at)
{
    std::string s;
    // The offset is unsigned, so subtracting 4 from a smaller one would wrap to a huge start and
    // print nothing.
    size_t from = at >= 4 ? at - 4 : 0;
    for (size_t i = from; i < bytes.size() && i < at + 8; ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, i == at ? "[%02x]" : " %02x ", bytes[i]);
        s += buf;
    }
    return s;
}

/* Empty when equal; else the first differing offset and both lengths. */
std::string compareStreams(const std::vector<unsigned char>& expected, const std::vector<unsigned char>& actual)
{
    if (expected == actual)
        return std::string();
    // When one stream is a prefix of the other, the loop stops at the shorter length: 80 01
    // against 80 reports byte 1 with lengths 2 and 1.
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    return "first difference at byte " + std::to_string(i) + "; expected length " + std::to_string(expected.size()) +
           ", actual length " + std::to_string(actual.size()) + "\n  expected:" + hexAround(expected, i) +
           "\n  actual:  " + hexAround(actual, i);
}

class ConformanceEncode : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(ConformanceEncode, MatchesTheCorpusStream)
{
    const EncodeCase& c = GetParam();
    if (!c.skipReason.empty())
        GTEST_SKIP() << c.skipReason;
    // A broken manifest fails here and is not skipped, so lost rows cannot go unnoticed.
    ASSERT_TRUE(c.setupError.empty()) << c.setupError;
    std::string refused = refusedOptions(c.row);
    if (!refused.empty())
        GTEST_SKIP() << refused;

    std::vector<TraceEvent> events;
    std::string error;
    ASSERT_TRUE(loadTrace(c.row.eventsPath, events, &error)) << error;
    std::string exiBytes;
    ASSERT_TRUE(readFileBytes(c.row.exiPath, exiBytes)) << "cannot read " << c.row.exiPath;
    std::vector<unsigned char> expected(exiBytes.begin(), exiBytes.end());
    EXIOptions opts = rowOptions(c.row);

    // The small buffer drains in mid-document; the large one only at the
    // close. Both must give the corpus bytes.
    for (bool smallBuffer : {true, false}) {
        SCOPED_TRACE(smallBuffer ? "64-byte buffer" : "large buffer");
        // Each pass starts with an empty output. A failed replay ends the test at once, while a
        // byte mismatch lets the second buffer size run too, which tells whether the fault depends
        // on draining.
        std::vector<unsigned char> actual;
        std::string message;
        errorCode err = replayTrace(events, opts, actual, smallBuffer, &message);
        ASSERT_EQ(err, VORX_OK) << message << "\n  events: " << c.row.eventsPath;
        std::string diff = compareStreams(expected, actual);
        EXPECT_TRUE(diff.empty()) << diff << "\n  stream: " << c.row.exiPath << "\n  events: " << c.row.eventsPath;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceEncode, ::testing::ValuesIn(encodeCases()),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

} // namespace
