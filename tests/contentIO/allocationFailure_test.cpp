#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocationFailures.h"
#include "grammars.h"
#include "initSchemaInstance.h"
#include "parserHarness.h"
#include "schemaRelease.h"
#include "staticEXIOptions.h"
#include "traceReplayer.h"

/* Every heap request of a whole encode and a whole decode is refused in
 * turn: each refusal must end the operation with
 * VORX_MEMORY_ALLOCATION_ERROR (or leave its result as it was, where a
 * refusal is absorbed), leak nothing and free nothing twice. */

namespace {

const char* const XSI = "http://www.w3.org/2001/XMLSchema-instance";

std::string row(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string& f : fields)
        line += (line.empty() ? "" : "\t") + f;
    return line + "\n";
}

/* A small schema-less document that touches every kind of table entry and
 * learning: namespace declarations and prefixes, new and known URIs, local
 * names and prefixes, attributes, xsi:type, repeated elements (learned
 * SE(qname), AT, CH and EE productions), values that hit the local and the
 * global partition, one value long enough to be read in growing blocks, an
 * empty element and an element whose prefix its own NS declares. */
std::vector<TraceEvent> document(bool prefixes)
{
    std::string text = row({"SD"});
    text += row({"SE", "urn:a", "doc", "a"});
    text += row({"NS", "urn:a", "a", "1"});
    text += row({"NS", "urn:b", "b", "0"});
    text += row({"NS", XSI, "xsi", "0"});
    text += row({"AT", "", "id", "", "root"});
    text += row({"AT", "urn:b", "kind", "b", "first"});
    const char* const fruit[] = {"apple", "pear", "apple", "plum"};
    for (int k = 0; k < 4; k++) {
        text += row({"SE", "urn:a", "item", "a"});
        text += row({"AT", "", "id", "", std::to_string(k % 3)});
        text += row({"SE", "urn:b", "name", "b"});
        text += row({"CH", fruit[k]});
        text += row({"EE"});
        text += row({"SE", "", "note", ""});
        text += row({"CH", "apple"});
        text += row({"EE"});
        text += row({"EE"});
    }
    text += row({"SE", "urn:a", "typed", "a"});
    text += row({"AT", XSI, "type", "xsi", prefixes ? "b:kind" : "{urn:b}kind"});
    text += row({"CH", "42"});
    text += row({"EE"});
    text += row({"SE", "", "empty", ""});
    text += row({"EE"});
    text += row({"SE", "urn:c", "deep", "c"});
    text += row({"NS", "urn:c", "c", "1"});
    text += row({"SE", "urn:c", "deeper", "c"});
    /* Longer than the decoder's first block for a string: it grows. */
    std::string longValue;
    while (longValue.size() < 5000)
        longValue += "a value longer than a bounded partition takes; ";
    text += row({"CH", longValue});
    text += row({"EE"});
    text += row({"EE"});
    text += row({"EE"});
    text += row({"ED"});

    std::vector<TraceEvent> events;
    std::string error;
    EXPECT_TRUE(parseTrace(text, events, &error)) << error;
    if (!prefixes) {
        std::vector<TraceEvent> kept;
        for (TraceEvent ev : events) {
            if (ev.kind == TraceKind::NS)
                continue;
            ev.prefix.clear();
            kept.push_back(ev);
        }
        events = kept;
    }
    return events;
}

struct Case
{
    const char* name;
    ConformanceRow options; /* the option fields only */
};

ConformanceRow optionSet(unsigned char enumOpt, unsigned char preserve, Index valueMaxLength,
                         Index valuePartitionCapacity, SchemaIdMode schemaIDMode)
{
    return ConformanceRow{"", "", enumOpt, preserve, valueMaxLength, valuePartitionCapacity, "", schemaIDMode,
                          "", ""};
}

/* Default partitions take the encoder's value hash table, a bounded one
 * wraps and replaces values; the fragment grammar learns its elements; an
 * empty schemaId gives the stream a schema of the built-in types. */
const Case CASES[] = {
    {"prefixes", optionSet(0, PRESERVE_PREFIXES, INDEX_MAX, INDEX_MAX, SCHEMA_ID_ABSENT)},
    {"bytealigned_bounded", optionSet(ENUM_OPT_BYTE_ALIGNMENT, 0, 8, 3, SCHEMA_ID_ABSENT)},
    {"fragment_prefixes", optionSet(ENUM_OPT_FRAGMENT, PRESERVE_PREFIXES, INDEX_MAX, 60, SCHEMA_ID_ABSENT)},
    {"builtInTypes", optionSet(0, 0, INDEX_MAX, INDEX_MAX, SCHEMA_ID_EMPTY)},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class AllocationFailure : public ::testing::TestWithParam<Case>
{
};

TEST_P(AllocationFailure, EveryRefusedRequestOfAnEncodeFailsCleanly)
{
    const Case& c = GetParam();
    const EXIOptions opts = rowOptions(c.options);
    const std::vector<TraceEvent> events = document(IS_PRESERVED(c.options.preserve, PRESERVE_PREFIXES));
    std::vector<unsigned char> reference;
    std::string message;
    ASSERT_EQ(replayTrace(events, opts, reference, true, &message), VORX_OK) << message;

    std::vector<unsigned char> out;
    const unsigned long requests = refuseEachRequest(
        [&] {
            QuietStdout quiet; /* the error trail */
            return replayTrace(events, opts, out, true, &message);
        },
        [&](unsigned long nth, errorCode result) {
            SCOPED_TRACE(testing::Message() << "request " << nth << " refused: " << message);
            if (result == VORX_OK) {
                EXPECT_EQ(out, reference) << "an absorbed refusal changed the stream";
                return;
            }
            /* A value hash table that cannot be made is reported as such
             * by the stream set-up. */
            if (result == VORX_HASH_TABLE_ERROR && message.rfind("initStream", 0) == 0)
                return;
            EXPECT_EQ(result, VORX_MEMORY_ALLOCATION_ERROR);
        });
    EXPECT_GT(requests, 20u);
    EXPECT_EQ(out, reference);
}

TEST_P(AllocationFailure, EveryRefusedRequestOfADecodeFailsCleanly)
{
    const Case& c = GetParam();
    const std::vector<TraceEvent> events = document(IS_PRESERVED(c.options.preserve, PRESERVE_PREFIXES));
    std::vector<unsigned char> bytes;
    std::string message;
    ASSERT_EQ(replayTrace(events, rowOptions(c.options), bytes, false, &message), VORX_OK) << message;

    for (Feed feed : {Feed::WHOLE, Feed::CALLBACK}) {
        SCOPED_TRACE(feed == Feed::WHOLE ? "whole" : "callback");
        DecodeSetup setup(rowOptions(c.options));
        setup.feed = feed;
        setup.bufLen = feed == Feed::WHOLE ? 4096 : 16;
        const DecodeOutcome reference = decodeStream(bytes, setup);
        ASSERT_EQ(reference.result, VORX_PARSING_COMPLETE) << reference.where;
        ASSERT_EQ(reference.events, events);

        DecodeOutcome outcome;
        const unsigned long requests = refuseEachRequest(
            [&] {
                outcome = decodeStream(bytes, setup);
                return outcome.result;
            },
            [&](unsigned long nth, errorCode result) {
                SCOPED_TRACE(testing::Message() << "request " << nth << " refused in " << outcome.where);
                if (result == VORX_PARSING_COMPLETE) {
                    EXPECT_EQ(outcome.events, reference.events) << "an absorbed refusal changed the events";
                    return;
                }
                EXPECT_EQ(result, VORX_MEMORY_ALLOCATION_ERROR);
            });
        EXPECT_GT(requests, 20u);
        EXPECT_EQ(outcome.events, reference.events);
    }
}

/* A schema the application lends to its streams: the built-in types, their
 * tables at their static counts, a document grammar of SE(*). */
struct LentSchema
{
    VORXSchema schema{};

    LentSchema()
    {
        EXPECT_EQ(initSchema(&schema, INIT_SCHEMA_BUILD_IN_TYPES), VORX_OK);
        EXPECT_EQ(createDocGrammar(&schema, nullptr, 0), VORX_OK);
        UriTable* uris = &schema.uriTable;
        uris->dynArray.chunkEntries = uris->count;
        for (SmallIndex u = 0; u < uris->count; u++) {
            uris->uri[u].lnTable.dynArray.chunkEntries = uris->uri[u].lnTable.count;
            uris->uri[u].pfxTable.dynArray.chunkEntries = uris->uri[u].pfxTable.count;
        }
    }
    ~LentSchema() { releaseSchema(&schema); }

    /* Its tables and grammars as a stream would see them. */
    std::string state()
    {
        EXIStream view{};
        view.schema = &schema;
        return describeStreamTables(&view) + " grammars " + std::to_string(schema.grammarTable.count);
    }
};

/* Whatever a refused request cuts short, the stream gives the schema back
 * as it found it, ready for the next stream. */
TEST(AllocationFailureOfALentSchema, ItComesBackAsItWas)
{
    const std::vector<TraceEvent> events = document(true);
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    LentSchema lent;
    const std::string initial = lent.state();
    std::vector<unsigned char> reference, out;
    std::string message;
    ASSERT_EQ(replayTrace(events, opts, reference, true, &message, &lent.schema), VORX_OK) << message;
    ASSERT_EQ(lent.state(), initial);

    const unsigned long encodeRequests = refuseEachRequest(
        [&] {
            QuietStdout quiet;
            return replayTrace(events, opts, out, true, &message, &lent.schema);
        },
        [&](unsigned long nth, errorCode) {
            EXPECT_EQ(lent.state(), initial) << "after refusing request " << nth << " of the encode";
        });
    EXPECT_GT(encodeRequests, 20u);
    EXPECT_EQ(out, reference);

    DecodeSetup setup(opts);
    setup.schema = &lent.schema;
    DecodeOutcome outcome;
    const unsigned long decodeRequests = refuseEachRequest(
        [&] {
            outcome = decodeStream(reference, setup);
            return outcome.result;
        },
        [&](unsigned long nth, errorCode) {
            EXPECT_EQ(lent.state(), initial) << "after refusing request " << nth << " of the decode";
        });
    EXPECT_GT(decodeRequests, 20u);
    EXPECT_EQ(outcome.result, VORX_PARSING_COMPLETE);
    EXPECT_EQ(outcome.events, events);
}

/* The options document in the header: written by a stream and read by a
 * parser of its own over the outer buffer, both borrowing the static
 * options tables, which every refusal must leave as they were. */
TEST(AllocationFailureOfTheOptionsDocument, WriteAndReadFailCleanly)
{
    const std::vector<TraceEvent> events = document(true);
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.preserve = PRESERVE_PREFIXES;
    opts.enumOpt = ENUM_OPT_BYTE_ALIGNMENT;
    opts.valueMaxLength = 40;
    opts.valuePartitionCapacity = 30;
    ReplayHeader header;
    header.optionsDocument = true;
    header.cookie = true;
    auto tables = [] {
        EXIStream view{};
        view.schema = &ops_schema;
        return describeStreamTables(&view) + " grammars " + std::to_string(ops_schema.grammarTable.count);
    };
    const std::string initial = tables();
    std::vector<unsigned char> reference, out;
    std::string message;
    ASSERT_EQ(replayTrace(events, opts, reference, true, &message, nullptr, header), VORX_OK) << message;

    const unsigned long encodeRequests = refuseEachRequest(
        [&] {
            QuietStdout quiet;
            return replayTrace(events, opts, out, true, &message, nullptr, header);
        },
        [&](unsigned long nth, errorCode result) {
            SCOPED_TRACE(testing::Message() << "request " << nth << " of the encode refused: " << message);
            EXPECT_EQ(tables(), initial);
            if (result != VORX_OK && !(result == VORX_HASH_TABLE_ERROR && message.rfind("initStream", 0) == 0)) {
                EXPECT_EQ(result, VORX_MEMORY_ALLOCATION_ERROR);
            }
        });
    EXPECT_GT(encodeRequests, 20u);
    EXPECT_EQ(out, reference);

    DecodeSetup setup;
    setup.outOfBand = false;
    DecodeOutcome outcome;
    const unsigned long decodeRequests = refuseEachRequest(
        [&] {
            outcome = decodeStream(reference, setup);
            return outcome.result;
        },
        [&](unsigned long nth, errorCode result) {
            SCOPED_TRACE(testing::Message() << "request " << nth << " of the decode refused in " << outcome.where);
            EXPECT_EQ(tables(), initial);
            if (result != VORX_PARSING_COMPLETE) {
                EXPECT_EQ(result, VORX_MEMORY_ALLOCATION_ERROR);
            }
        });
    EXPECT_GT(decodeRequests, 20u);
    EXPECT_EQ(outcome.result, VORX_PARSING_COMPLETE);
    ASSERT_EQ(outcome.events.size(), events.size());
    for (size_t i = 0; i < events.size(); i++)
        EXPECT_EQ(outcome.events[i], events[i]) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(Options, AllocationFailure, ::testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
