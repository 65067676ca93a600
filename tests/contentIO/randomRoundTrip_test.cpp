/* Random schema-less documents under random options: what the encoder
 * writes, the decoder must give back event for event, however the bytes
 * reach it. Names and values come from small pools so that every kind of
 * string-table hit, miss and wrap occurs. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parserHarness.h"
#include "traceReplayer.h"

namespace {

// Builds random event traces, encodes each one with replayTrace and requires decodeStream to
// return the same events in the same order. document() puts one root element, or one to four in a
// fragment, between SD and ED, while element() appends a whole subtree to the shared output vector
// and recurses for its children. The test draws the options first, because the generator has to
// know about prefixes and fragments before it builds anything. The random engine is the only
// generator state that changes, so a seed always repeats its document within a run.
struct Generator
{
    std::mt19937 rng;
    bool prefixes;
    bool fragment;

    Generator(unsigned seed, bool withPrefixes, bool isFragment)
        : rng(seed), prefixes(withPrefixes), fragment(isFragment) {}

    // Gives 0 to n - 1, so n must be at least 1: for 0 the distribution would have an empty range.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    /* Namespaces with one prefix each; index 0 is no namespace. */
    const std::vector<std::string> uris = {"", "urn:a", "urn:b", "http://www.w3.org/XML/1998/namespace",
                                           "urn:\xC3\xBC"};
    // Parallel to uris: the same index must name a namespace and its prefix, so both lists have to
    // grow together.
    const std::vector<std::string> prefixOf = {"", "a", "b", "xml", "\xC3\xBC"};
    const std::vector<std::string> locals = {"r", "item", "x", "y", "zz", "long-name-here", "lang",
                                             "caf\xC3\xA9", "\xE5\x90\x8D", "\xF0\x9D\x84\x9E"};
    /* Non-ASCII values of 1 to 4 characters straddle valueMaxLength as
     * characters, not as bytes. */
    const std::vector<std::string> values = {"", "1", "22", "333", "4444", "v", "text with spaces", "1",
                                             "\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5",
                                             "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E"};

    TraceEvent event(TraceKind kind)
    {
        TraceEvent e;
        e.kind = kind;
        return e;
    }

    void element(std::vector<TraceEvent>& out, int depth)
    {
        const int u = pick((int)uris.size());
        TraceEvent se = event(TraceKind::SE);
        se.uri = uris[u];
        se.local = locals[pick((int)locals.size())];
        if (prefixes)
            se.prefix = prefixOf[u];
        out.push_back(se);
        /* The element's own namespace, declared right after its start, so
         * that its attributes may use it too; "xml" needs no declaration. */
        const bool declared = prefixes && u != 0 && u != 3;
        if (declared) {
            TraceEvent ns = event(TraceKind::NS);
            ns.uri = uris[u];
            ns.prefix = prefixOf[u];
            ns.localElementNs = true;
            out.push_back(ns);
        }
        const int attributes = pick(3);
        std::vector<std::string> used;
        for (int i = 0; i < attributes; i++) {
            TraceEvent at = event(TraceKind::AT);
            // Half the attributes have no namespace, a quarter take the element's own and a
            // quarter take index 3. Other namespaces are never picked, since with prefixes on only
            // the element's own has just been declared.
            const int au = pick(2) == 0 ? 0 : (pick(2) ? u : 3);
            at.uri = uris[au];
            at.local = locals[pick((int)locals.size())];
            // An element may not carry the same attribute twice, so a repeated URI and local name
            // is dropped. The element then has fewer attributes than were drawn.
            const std::string key = at.uri + " " + at.local;
            if (std::find(used.begin(), used.end(), key) != used.end())
                continue;
            used.push_back(key);
            if (prefixes)
                at.prefix = prefixOf[au];
            at.value = values[pick((int)values.size())];
            out.push_back(at);
        }
        bool lastWasText = false;
        // Depth starts at 0 and elements at depth 4 get no children, which bounds the recursion at
        // five levels.
        const int children = depth < 4 ? pick(4) : 0;
        for (int i = 0; i < children; i++) {
            // Text is chosen only when the previous child was not text, so no two CH events ever
            // stand side by side.
            if (!lastWasText && pick(3) == 0) {
                TraceEvent ch = event(TraceKind::CH);
                // Skips index 0, the empty string, so a CH event always has content; attributes
                // draw from the full pool.
                ch.value = values[1 + pick((int)values.size() - 1)];
                out.push_back(ch);
                lastWasText = true;
            } else {
                element(out, depth + 1);
                lastWasText = false;
            }
        }
        if (!lastWasText && pick(2) == 0) {
            TraceEvent ch = event(TraceKind::CH);
            ch.value = values[1 + pick((int)values.size() - 1)];
            out.push_back(ch);
        }
        out.push_back(event(TraceKind::EE));
    }

    std::vector<TraceEvent> document()
    {
        std::vector<TraceEvent> out;
        out.push_back(event(TraceKind::SD));
        const int roots = fragment ? 1 + pick(4) : 1;
        for (int i = 0; i < roots; i++)
            element(out, 0);
        out.push_back(event(TraceKind::ED));
        return out;
    }
};

TEST(RandomRoundTrip, DecoderGivesBackWhatTheEncoderWrote)
{
    const Index capacities[] = {INDEX_MAX, 0, 1, 2, 3, 60};
    const Index maxLengths[] = {INDEX_MAX, 0, 1, 3};
    const Feed feeds[] = {Feed::WHOLE, Feed::BYTE_BY_BYTE, Feed::CALLBACK};
    QuietStdout quiet;
    for (unsigned seed = 1; seed <= 400; seed++) {
        // Options come from an engine of their own, so drawing one more option leaves the
        // documents' random sequence alone.
        std::mt19937 pickOptions(seed * 7919u);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        const bool prefixes = pickOptions() % 2;
        const bool fragment = pickOptions() % 4 == 0;
        if (pickOptions() % 2)
            opts.enumOpt |= ENUM_OPT_BYTE_ALIGNMENT;
        if (fragment)
            opts.enumOpt |= ENUM_OPT_FRAGMENT;
        if (prefixes)
            opts.preserve |= PRESERVE_PREFIXES;
        opts.valuePartitionCapacity = capacities[pickOptions() % 6];
        // With the limit 3, the pool's value of two accented letters around a t just fits: it has
        // 3 characters but 5 bytes.
        opts.valueMaxLength = maxLengths[pickOptions() % 4];

        Generator gen(seed, prefixes, fragment);
        const std::vector<TraceEvent> events = gen.document();
        SCOPED_TRACE(testing::Message() << "seed " << seed << "\n" << formatTrace(events));

        std::vector<unsigned char> bytes;
        std::string message;
        ASSERT_EQ(VORX_OK, replayTrace(events, opts, bytes, true, &message)) << message;

        DecodeSetup setup(opts);
        // Feeds repeat every 3 seeds and chunk sizes every 5, so 15 seeds in a row cover each
        // pairing. Seed 7, for instance, gives BYTE_BY_BYTE and a maxChunk of 3.
        setup.feed = feeds[seed % 3];
        setup.bufLen = 64;
        setup.maxChunk = 1 + seed % 5;
        const DecodeOutcome out = decodeStream(bytes, setup);
        // A decoding error ends the whole test here, while a mere difference in events below lets
        // the remaining seeds run.
        ASSERT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
        EXPECT_EQ(events, out.events);
    }
}

} // namespace
