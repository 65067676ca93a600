/*
 * Checks the event comparison on hand-made events, mainly CH events built by a small helper. A
 * table drives the pair, list and message functions with the same input, and further checks pin
 * the message texts and the rewriting of decoded values.
 */
#include "corpusEvents.h"

#include <gtest/gtest.h>

namespace {

TraceEvent ch(const std::string& value)
{
    TraceEvent ev;
    ev.kind = TraceKind::CH;
    ev.value = value;
    return ev;
}

/* A decoded binary value is in base64; the trace's hex of the same bytes
 * matches it, other bytes or other events do not. */
TEST(CorpusEvents, BinaryValuesMatchInEitherForm)
{
    struct Case
    {
        const char* what;
        TraceEvent got;
        TraceEvent want;
        bool same;
    };
    // Same value as the matching CH row but another kind, so equal bytes alone must not be enough.
    TraceEvent at = ch("q83v");
    at.kind = TraceKind::AT;
    const Case cases[] = {
        {"same text", ch("q83v"), ch("q83v"), true},
        {"base64 of the hex's bytes", ch("q83v"), ch("ABCDEF"), true},
        {"other bytes", ch("q83v"), ch("ABCDEE"), false},
        {"hex decoded, base64 traced", ch("ABCDEF"), ch("q83v"), false},
        {"other kind", at, ch("ABCDEF"), false},
        {"text that is no binary", ch("x y"), ch("x  y"), false},
    };
    // Each row goes through all three functions, which must agree on one-event lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sameCorpusEvent(c.got, c.want), c.same);
        EXPECT_EQ(sameCorpusEvents({c.got}, {c.want}), c.same);
        EXPECT_EQ(firstCorpusDifference({c.got}, {c.want}).empty(), c.same);
    }
    EXPECT_EQ(firstCorpusDifference({ch("a")}, {ch("a"), ch("b")}), "line 2: missing CH\tb");
    EXPECT_EQ(firstCorpusDifference({ch("a"), ch("b")}, {ch("a")}), "line 2: extra CH\tb");
}

TEST(CorpusEvents, InTraceFormsTakesTheTracesBinaryText)
{
    const std::vector<TraceEvent> decoded = {ch("q83v"), ch("x"), ch("q83v")};
    const std::vector<TraceEvent> trace = {ch("ABCDEF"), ch("x"), ch("q83v")};
    EXPECT_EQ(inTraceForms(decoded, trace), trace);
    // what differs otherwise stays as decoded
    const std::vector<TraceEvent> other = {ch("ABCDEE"), ch("y")};
    // The third decoded event has no partner in the shorter trace and must survive too.
    EXPECT_EQ(inTraceForms(decoded, other), decoded);
}

} // namespace
