#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpusEvents.h"
#include "parserHarness.h"
#include "traceFormat.h"
#include "traceReplayer.h"

/* The decoder against the shared conformance corpus: the corpus bytes are
 * the ground truth, written by an independent EXI 1.0 processor. */

namespace {

struct CorpusCase
{
    std::string part; // the corpus part, as failures name it
    ConformanceRow row;
    std::vector<unsigned char> exi;
    std::vector<TraceEvent> expected;
};

/* Options a stream may use and this decoder read: no compression stage,
 * no self-contained elements, nothing of comments, PIs, DTDs or lexical
 * values. */
bool decoderSupports(const ConformanceRow& row)
{
    return (row.enumOpt & (ENUM_OPT_COMPRESSION | ENUM_OPT_PRE_COMPRESSION | ENUM_OPT_SELF_CONTAINED)) == 0 &&
           (row.preserve & (PRESERVE_COMMENTS | PRESERVE_PIS | PRESERVE_DTD | PRESERVE_LEXVALUES)) == 0;
}

std::vector<CorpusCase> loadCases(const std::string& part, const std::string& manifest, bool builtInTypesOnly)
{
    std::vector<ConformanceRow> rows;
    std::string error;
    EXPECT_TRUE(loadManifest(manifest, rows, &error)) << error;
    std::vector<CorpusCase> cases;
    for (const ConformanceRow& row : rows) {
        if (builtInTypesOnly && row.schemaSet != "-")
            continue;
        if (!decoderSupports(row))
            continue;
        CorpusCase c;
        c.part = part;
        c.row = row;
        std::string bytes;
        EXPECT_TRUE(readFileBytes(row.exiPath, bytes)) << row.exiPath;
        c.exi = toBytes(bytes);
        EXPECT_TRUE(loadTrace(row.eventsPath, c.expected, &error)) << error;
        cases.push_back(std::move(c));
    }
    return cases;
}

std::vector<CorpusCase> schemaLessCases()
{
    return loadCases("", conformanceDir() + "/manifest.tsv", false);
}

/* Schema-less streams whose names, URIs, prefixes and values have
 * characters of 2, 3 and 4 UTF-8 bytes, some of them under a value table
 * that wraps. */
std::vector<CorpusCase> utf8Cases()
{
    return loadCases("utf8/", conformanceDir() + "/utf8/manifest.tsv", false);
}

std::vector<CorpusCase> builtInTypeCases()
{
    return loadCases("schema-informed/", conformanceDir() + "/schema-informed/schema-informed.tsv", true);
}

std::vector<CorpusCase> allCases()
{
    std::vector<CorpusCase> cases = schemaLessCases();
    for (std::vector<CorpusCase> more : {utf8Cases(), builtInTypeCases()})
        for (CorpusCase& c : more)
            cases.push_back(std::move(c));
    return cases;
}

std::string nameOf(const CorpusCase& c)
{
    return c.part + c.row.caseName + "/" + c.row.optionSet;
}

/* Prints the pass count and fails with every failure listed. */
void reportCorpusFailures(const std::vector<std::string>& failures, size_t total, const char* what)
{
    std::string list;
    for (const std::string& f : failures)
        list += "\n  " + f;
    std::printf("[ corpus   ] %zu of %zu streams %s\n", total - failures.size(), total, what);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:" << list;
}

/* Decodes every case and lists each one whose events are not the corpus's. */
void expectCorpusEvents(const std::vector<CorpusCase>& cases)
{
    std::vector<std::string> failures;
    for (const CorpusCase& c : cases) {
        DecodeOutcome out = decodeStream(c.exi, DecodeSetup(rowOptions(c.row)));
        if (out.result != VORX_PARSING_COMPLETE)
            failures.push_back(nameOf(c) + ": " + out.where + " gave " + errorCodeName(out.result) + " after " +
                               std::to_string(out.events.size()) + " events " + out.protocolError);
        else if (!sameCorpusEvents(out.events, c.expected))
            failures.push_back(nameOf(c) + ": " + firstCorpusDifference(out.events, c.expected));
    }
    reportCorpusFailures(failures, cases.size(), "decode to their events");
}

#define SKIP_WITHOUT_CORPUS()                                                   \
    do {                                                                        \
        if (!conformanceCorpusPresent())                                        \
            GTEST_SKIP() << "conformance corpus not found in " << conformanceDir(); \
    } while (0)

TEST(ConformanceDecode, EverySchemaLessRowGivesItsEvents)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<CorpusCase> cases = schemaLessCases();
    ASSERT_FALSE(cases.empty());
    expectCorpusEvents(cases);
}

TEST(ConformanceDecode, EveryUtf8RowGivesItsEvents)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<CorpusCase> cases = utf8Cases();
    ASSERT_FALSE(cases.empty());
    expectCorpusEvents(cases);
}

TEST(ConformanceDecode, BuiltInTypeRowsGiveTheirTraces)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<CorpusCase> cases = builtInTypeCases();
    ASSERT_FALSE(cases.empty());
    expectCorpusEvents(cases);
}

/* Decoding, then encoding the decoded events with the same options, gives
 * the stream back: both directions number names, values and event codes
 * alike. A binary value goes back in the trace's form, which its type is
 * read in (the callbacks do not say which binary type it had). */
TEST(ConformanceTranscode, DecodedEventsEncodeToTheSameBytes)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<CorpusCase> cases = allCases();
    std::vector<std::string> failures;
    for (const CorpusCase& c : cases) {
        DecodeOutcome out = decodeStream(c.exi, DecodeSetup(rowOptions(c.row)));
        if (out.result != VORX_PARSING_COMPLETE) {
            failures.push_back(nameOf(c) + ": decoding gave " + errorCodeName(out.result));
            continue;
        }
        std::vector<unsigned char> again;
        std::string message;
        errorCode err;
        {
            QuietStdout quiet;
            err = replayTrace(inTraceForms(out.events, c.expected), rowOptions(c.row), again, true, &message);
        }
        if (err != VORX_OK)
            failures.push_back(nameOf(c) + ": encoding gave " + message);
        else if (again != c.exi)
            failures.push_back(nameOf(c) + ": " + std::to_string(again.size()) + " bytes instead of " +
                               std::to_string(c.exi.size()));
    }
    reportCorpusFailures(failures, cases.size(), "transcode byte for byte");
}

/* Runs `check` on every case of the corpus with its one-piece decode. */
template <typename Check>
void withEachCase(Check check)
{
    for (const CorpusCase& c : allCases()) {
        SCOPED_TRACE(nameOf(c));
        const DecodeOutcome whole = decodeStream(c.exi, DecodeSetup(rowOptions(c.row)));
        ASSERT_EQ(VORX_PARSING_COMPLETE, whole.result);
        check(c, whole);
    }
}

/* The same callbacks as the one-piece decode, or the reason why not. */
void expectSameCallbacks(const CorpusCase& c, const DecodeOutcome& whole, const DecodeSetup& setup,
                         const std::string& how)
{
    const DecodeOutcome other = decodeStream(c.exi, setup);
    ASSERT_EQ(VORX_PARSING_COMPLETE, other.result) << how << ": " << other.where;
    ASSERT_EQ(whole.calls, other.calls) << how;
}

/* Feeding the input in pieces without a read callback must give exactly the
 * callbacks of a one-piece decode: every step that runs dry is repeated
 * from its first bit with nothing of it done twice. */
TEST(ConformanceSplitInput, OneByteAtATimeGivesTheSameCallbacks)
{
    SKIP_WITHOUT_CORPUS();
    withEachCase([](const CorpusCase& c, const DecodeOutcome& whole) {
        DecodeSetup setup(rowOptions(c.row));
        setup.feed = Feed::BYTE_BY_BYTE;
        expectSameCallbacks(c, whole, setup, "one byte at a time");
    });
}

/* Two pieces, the second pushed whole after the first ran dry: every cut of
 * the streams up to WHOLE_CUT_LIMIT bytes (most of the corpus, every option
 * set among them), every CUT_STRIDE-th of the longer ones, whose every
 * boundary the one-byte feed above already crosses. */
constexpr size_t WHOLE_CUT_LIMIT = 600;
constexpr size_t CUT_STRIDE = 41;

TEST(ConformanceSplitInput, CutsIntoTwoPiecesGiveTheSameCallbacks)
{
    SKIP_WITHOUT_CORPUS();
    withEachCase([](const CorpusCase& c, const DecodeOutcome& whole) {
        const size_t stride = c.exi.size() <= WHOLE_CUT_LIMIT ? 1 : CUT_STRIDE;
        for (size_t cut = 1; cut <= c.exi.size(); cut += stride) {
            DecodeSetup setup(rowOptions(c.row));
            setup.feed = Feed::SPLIT;
            setup.split = cut;
            expectSameCallbacks(c, whole, setup, "cut at " + std::to_string(cut));
        }
    });
}

/* With a read callback the buffer refills in the middle of fields: a small
 * buffer and short deliveries give the same callbacks. */
TEST(ConformanceCallbackInput, SmallRefillsGiveTheSameCallbacks)
{
    SKIP_WITHOUT_CORPUS();
    withEachCase([](const CorpusCase& c, const DecodeOutcome& whole) {
        for (size_t chunk : {1, 3, 64}) {
            DecodeSetup setup(rowOptions(c.row));
            setup.feed = Feed::CALLBACK;
            setup.bufLen = MIN_READ_BUFFER_SIZE * 2;
            setup.maxChunk = chunk;
            expectSameCallbacks(c, whole, setup, "chunks of " + std::to_string(chunk));
        }
    });
}

} // namespace
