#include "traceReplayer.h"

#include <gtest/gtest.h>

#include <map>

#include "corpusEvents.h"
#include "parserHarness.h"

namespace {

std::vector<TraceEvent> traceOf(const std::string& text)
{
    std::vector<TraceEvent> events;
    std::string error;
    // A parse failure is recorded without stopping, so the caller goes on with whatever events
    // were filled in.
    EXPECT_TRUE(parseTrace(text, events, &error)) << error;
    return events;
}

EXIOptions defaultOptions()
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    return opts;
}

TEST(TraceReplayer, EncodesASmallDocument)
{
    // Header 0x80, then: SE(*) (0 bits), URI "" hit 01, local name "r" as
    // length+1 and 'r', CH at the second level of StartTagContent 11, the
    // value "x" as length+2 and 'x', EE at ElementContent 0, ED (0 bits).
    const std::vector<unsigned char> expected = {0x80, 0x40, 0x9C, 0xB0, 0x37, 0x80};
    // Both settings must yield the same six bytes. Joined, the bits after the header are 01,
    // 00000010, 01110010, 11, 00000011, 01111000, 0, then three padding bits.
    for (bool smallBuffer : {true, false}) {
        SCOPED_TRACE(smallBuffer);
        std::vector<unsigned char> out;
        std::string message;
        ASSERT_EQ(replayTrace(traceOf("SD\nSE\t\tr\t\nCH\tx\nEE\nED\n"), defaultOptions(), out, smallBuffer,
                              &message),
                  VORX_OK)
            << message;
        EXPECT_EQ(message, "");
        EXPECT_EQ(out, expected);
    }
}

/* With the built-in types only (schemaId ""), a value after an xsi:type that
 * names a built-in type goes in that type's representation; g-kinds keep a
 * negative zone that follows the month. Byte-aligned, every field in whole
 * bytes; decoding the bytes gives the trace back (binary bytes in base64). */
TEST(TraceReplayer, TypedValuesOfTheBuiltInTypes)
{
    const std::string xsiType = "AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\t\t{http://www.w3.org/2001/XMLSchema}";
    // SE(*): URI "" (1 of 4), new local name v; AT(*) at the second level of
    // StartTagContent; xsi:type (URI 3, name 1); the type's URI (4), its
    // name's id among the 46 built-in type names.
    auto head = [](unsigned char typeName) {
        return std::vector<unsigned char>{0x80, 0x01, 0x02, 'v', 0x01, 0x03, 0x00, 0x01, 0x04, 0x00, typeName};
    };
    struct Case
    {
        const char* what;
        std::string type;
        std::string value;
        std::vector<unsigned char> body; // after the xsi:type value
    };
    const Case cases[] = {
        // CH[int] 0, sign 0 and 5, EE 0
        {"int", "int", "5", {0x00, 0x00, 0x05, 0x00}},
        // CH 0; month 7, no day: 7 * 32 in 9 bits, low byte first; zone
        // present, -(12 * 64 + 34) + 896 in 11 bits; EE 0
        {"gMonth with a negative zone", "gMonth", "--07-12:34", {0x00, 0xE0, 0x00, 0x01, 0x5E, 0x00, 0x00}},
        // CH 0; year 2009 as 9 from 2000 (sign, 9); month 4, no day; zone
        // -(3 * 64 + 25) + 896; EE 0
        {"gYearMonth with a negative zone",
         "gYearMonth",
         "2009-04-03:25",
         {0x00, 0x00, 0x09, 0x80, 0x00, 0x01, 0xA7, 0x02, 0x00}},
        // CH 0; length 2, the bytes; EE 0. Decoded, the bytes come in base64.
        {"hexBinary", "hexBinary", "ABCD", {0x00, 0x02, 0xAB, 0xCD, 0x00}},
    };
    const std::map<std::string, unsigned char> typeNames = {
        {"int", 29}, {"gMonth", 24}, {"gYearMonth", 27}, {"hexBinary", 28}};
    EXIOptions opts = defaultOptions();
    opts.enumOpt = ENUM_OPT_BYTE_ALIGNMENT;
    opts.schemaIDMode = SCHEMA_ID_EMPTY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TraceEvent> trace =
            traceOf("SD\nSE\t\tv\t\n" + xsiType + c.type + "\nCH\t" + c.value + "\nEE\nED\n");
        std::vector<unsigned char> expected = head(typeNames.at(c.type));
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        std::vector<unsigned char> out;
        std::string message;
        ASSERT_EQ(replayTrace(trace, opts, out, true, &message), VORX_OK) << message;
        EXPECT_EQ(out, expected);
        const DecodeOutcome decoded = decodeStream(expected, DecodeSetup(opts));
        EXPECT_EQ(decoded.result, VORX_PARSING_COMPLETE) << decoded.where;
        EXPECT_TRUE(sameCorpusEvents(decoded.events, trace)) << firstCorpusDifference(decoded.events, trace);
    }
}

TEST(TraceReplayer, NamesTheEventThatFailed)
{
    struct Case
    {
        const char* what;
        std::string trace;
        errorCode code;
        std::string inMessage;
    };
    const Case cases[] = {
        {"end tag without start", "SD\nEE\n", VORX_INCONSISTENT_PROC_STATE, "event 1 (line 2: EE)"},
        {"unclosed QName value",
         "SD\nSE\t\tr\t\nAT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\t\t{urn:a\nEE\nED\n",
         VORX_INVALID_EXI_INPUT, "event 2"},
        {"comment", "SD\nSE\t\tr\t\nCM\tc\nEE\nED\n", VORX_NOT_IMPLEMENTED_YET, "event 2 (line 3: CM c)"},
        // NS needs Preserve.prefixes
        {"NS without prefixes", "SD\nSE\t\tr\t\nNS\turn:a\ta\t0\nEE\nED\n", VORX_INVALID_EXI_INPUT, "event 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> out;
        std::string message;
        EXPECT_EQ(replayTrace(traceOf(c.trace), defaultOptions(), out, true, &message), c.code);
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        EXPECT_NE(message.find(errorCodeName(c.code)), std::string::npos) << message;
    }
}

TEST(TraceReplayer, RefusedOptionsStopBeforeTheFirstEvent)
{
    EXIOptions opts = defaultOptions();
    opts.enumOpt = ENUM_OPT_STRICT;
    opts.preserve = PRESERVE_PREFIXES; // strict and Preserve.prefixes do not meet
    std::vector<unsigned char> out;
    std::string message;
    EXPECT_NE(replayTrace(traceOf("SD\nED\n"), opts, out, true, &message), VORX_OK);
    EXPECT_NE(message.find("initStream"), std::string::npos) << message;
    // Not even a header byte may remain when the stream could not be started.
    EXPECT_TRUE(out.empty());
}

} // namespace
