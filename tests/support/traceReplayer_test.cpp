/*
 * Replays short hand-written traces through the encoder and checks both the bytes and the
 * diagnostics. Each test turns text into events with traceOf, takes options from defaultOptions
 * and passes both to replayTrace, which returns an error code and fills the output and a message.
 * One test pins an exact bit stream, one pins which event a failure is blamed on, and one checks
 * that refused options leave no output behind.
 */
#include "traceReplayer.h"

#include <gtest/gtest.h>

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
