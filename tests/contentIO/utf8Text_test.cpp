/* Text beyond ASCII through the encoder and the decoder: names and values
 * are UTF-8 in the application's Strings and code points in the stream. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EXISerializer.h"
#include "parserHarness.h"
#include "traceReplayer.h"

namespace {

// Fields that an event kind does not use stay empty, so a whole decoded event list can be compared
// with the input by equality.
TraceEvent ev(TraceKind kind, const std::string& uri = "", const std::string& local = "",
              const std::string& prefix = "", const std::string& value = "")
{
    TraceEvent e;
    e.kind = kind;
    e.uri = uri;
    e.local = local;
    e.prefix = prefix;
    e.value = value;
    return e;
}

// A namespace declaration event; local tells whether it declares the prefix of the element just
// started.
TraceEvent ns(const std::string& uri, const std::string& prefix, bool local)
{
    TraceEvent e = ev(TraceKind::NS, uri, "", prefix);
    e.localElementNs = local;
    return e;
}

/* The text as element and attribute name, URI, prefix, attribute value and
 * character data, twice so that every string-table hit is taken too. */
std::vector<TraceEvent> documentUsing(const std::string& text, bool prefixes)
{
    const std::string uri = "urn:" + text;
    // Without preserved prefixes the stream carries none, so the events must hold an empty prefix
    // to equal the decoded ones.
    const std::string pfx = prefixes ? text : "";
    std::vector<TraceEvent> d = {ev(TraceKind::SD), ev(TraceKind::SE, "", text)};
    for (int i = 0; i < 2; i++) {
        d.push_back(ev(TraceKind::SE, uri, text, pfx));
        // The declaration comes directly after its SE and before the attributes, and only when
        // prefixes are preserved.
        if (prefixes)
            d.push_back(ns(uri, pfx, true));
        // The value here is also the character data below, so a value hit occurs in the first pass
        // already. The next attribute adds "!" to get a value of its own, which first hits in the
        // second pass.
        d.push_back(ev(TraceKind::AT, "", text, "", text));
        d.push_back(ev(TraceKind::AT, uri, "a", pfx, text + "!"));
        d.push_back(ev(TraceKind::CH, "", "", "", text));
        d.push_back(ev(TraceKind::EE));
    }
    d.push_back(ev(TraceKind::EE));
    d.push_back(ev(TraceKind::ED));
    return d;
}

TEST(Utf8Text, NamesAndValuesRoundTripInEveryAlignment)
{
    const char* const texts[] = {
        "plain",
        "caf\xC3\xA9",                          // 2-byte
        "\xE2\x82\xAC\xE5\x90\x8D\xEF\xBF\xBD", // 3-byte
        "\xF0\x9D\x84\x9E",                     // 4-byte, beyond U+FFFF
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", // mixed
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF", // the bounds of each length
    };
    QuietStdout quiet;
    for (const char* text : texts) {
        // The casts give both list elements one type, which the deduction of a braced list in a
        // range-for needs.
        for (unsigned char enumOpt : {(unsigned char)0, (unsigned char)ENUM_OPT_BYTE_ALIGNMENT}) {
            for (bool prefixes : {false, true}) {
                SCOPED_TRACE(testing::Message() << text << (enumOpt ? " byte-aligned" : " bit-packed")
                                                << (prefixes ? " prefixes" : ""));
                EXIOptions opts;
                makeDefaultOpts(&opts);
                opts.enumOpt = enumOpt;
                if (prefixes)
                    opts.preserve = PRESERVE_PREFIXES;
                const std::vector<TraceEvent> events = documentUsing(text, prefixes);
                std::vector<unsigned char> bytes;
                std::string message;
                ASSERT_EQ(VORX_OK, replayTrace(events, opts, bytes, true, &message)) << message;

                // The decoder is handed the same options as the encoder, since the stream itself
                // does not state them.
                DecodeSetup setup(opts);
                setup.feed = Feed::CALLBACK;
                setup.bufLen = 64;
                // At most 3 bytes arrive per read, so any longer text is split between reads and
                // the decoder must resume in the middle of it.
                setup.maxChunk = 3;
                const DecodeOutcome out = decodeStream(bytes, setup);
                ASSERT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
                EXPECT_EQ(events, out.events);
            }
        }
    }
}

TEST(Utf8Text, ValueMaxLengthCountsCharacters)
{
    // A value of n characters enters the value table under valueMaxLength n
    // and its second occurrence is a hit, as with no bound; under n - 1 it
    // never enters. Characters, not bytes nor UTF-16 units: a character
    // beyond U+FFFF counts once.
    struct Case
    {
        const char* what;
        std::string value;
        Index characters;
    };
    // The counts tell the units apart. Under a bound of 3 the first value enters the table by
    // characters but would not by its 5 bytes; under 5 the second enters by characters but would
    // not by its 6 UTF-16 units.
    const Case cases[] = {
        {"2-byte characters", "\xC3\xA9t\xC3\xA9", 3},                  // 5 bytes
        {"a character beyond U+FFFF", "ab\xF0\x9F\x98\x80" "cd", 5},       // 8 bytes, 6 UTF-16 units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value occurs twice, as attribute value and then as character data, so the second
        // occurrence shows whether the first entered the table.
        const std::vector<TraceEvent> events = {ev(TraceKind::SD),
                                                ev(TraceKind::SE, "", "r"),
                                                ev(TraceKind::AT, "", "v", "", c.value),
                                                ev(TraceKind::CH, "", "", "", c.value),
                                                ev(TraceKind::EE),
                                                ev(TraceKind::ED)};
        // Encodes with the given bound, checks that the stream decodes to the same events and
        // returns the bytes. The checks are EXPECTs because a failing ASSERT returns void, which a
        // lambda with a result cannot do.
        auto encodeWith = [&](Index maxLength) {
            EXIOptions opts;
            makeDefaultOpts(&opts);
            opts.valueMaxLength = maxLength;
            std::vector<unsigned char> bytes;
            std::string message;
            EXPECT_EQ(VORX_OK, replayTrace(events, opts, bytes, false, &message)) << message;
            DecodeSetup setup(opts);
            const DecodeOutcome out = decodeStream(bytes, setup);
            EXPECT_EQ(VORX_PARSING_COMPLETE, out.result) << out.where;
            EXPECT_EQ(events, out.events);
            return bytes;
        };
        const std::vector<unsigned char> unbounded = encodeWith(INDEX_MAX);
        EXPECT_EQ(encodeWith(c.characters), unbounded);
        EXPECT_NE(encodeWith(c.characters - 1), unbounded);
        // One character less and the value stays out of the table, so its second occurrence is
        // spelled out again instead of referred to, which makes the stream longer.
        EXPECT_GT(encodeWith(c.characters - 1).size(), unbounded.size());
    }
}

/* A schema-less stream over a buffer without callback, so that what was
 * written is its position. */
struct OpenStream
{
    EXIStream strm{};
    // The parentheses matter: braces around 256 would mean a list with one element, not 256 zeroed
    // chars.
    std::vector<char> buf = std::vector<char>(256);

    explicit OpenStream(unsigned char preserve)
    {
        serialize.initHeader(&strm);
        strm.header.opts.preserve = preserve;
        // With no callback there is nowhere to flush to, so everything a test writes has to fit
        // into these 256 bytes. The stream points into buf, so buf must not be resized.
        BinaryBuffer b = {buf.data(), buf.size(), 0, {nullptr, nullptr}};
        // EXPECT, since gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(serialize.initStream(&strm, b, nullptr), VORX_OK);
        EXPECT_EQ(serialize.exiHeader(&strm), VORX_OK);
        EXPECT_EQ(serialize.startDocument(&strm), VORX_OK);
    }
    // The destructor body runs before the members are destroyed, so buf still exists while the
    // stream is closed.
    ~OpenStream() { serialize.closeEXIStream(&strm); }

    // Whole bytes plus the bits used in the current one: index 3 and bit 5 give 29. This is the
    // total only because the buffer is never flushed.
    size_t bitsWritten() const { return strm.context.bufferIndx * 8 + strm.context.bitPointer; }
};

// The String borrows the characters of s, so s must outlive it; a temporary would leave it
// dangling. The cast is there because String holds a non-const pointer.
String text(const std::string& s)
{
    return String{const_cast<CharType*>(s.data()), s.size()};
}

TEST(Utf8Text, IllFormedTextIsRefusedBeforeAnyBitOfTheEvent)
{
    // In order: a 2-byte sequence cut short, an overlong form of "/", the surrogate U+D800,
    // U+110000 just past the last code point, a continuation byte with no lead, and a byte that
    // UTF-8 never uses.
    const std::string bad[] = {"ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "x\x80y", "\xFF"};
    const std::string ok = "ok", empty;
    for (const std::string& b : bad) {
        // PrintToString escapes the bytes, which keeps the ill-formed text itself out of the trace
        // message.
        SCOPED_TRACE(testing::PrintToString(b));
        const String badS = text(b), okS = text(ok), emptyS = text(empty);
        struct Op
        {
            const char* name;
            std::function<errorCode(EXIStream*)> run;
        };
        // Each entry puts the bad text in one position and leaves the other arguments well-formed,
        // so the error can come from that text alone. The lambdas capture the Strings by reference
        // and run within this iteration.
        const Op ops[] = {
            {"element local name", [&](EXIStream* s) { EXITypeClass t; return serialize.startElement(s, {&emptyS, &badS, nullptr}, &t); }},
            {"element URI", [&](EXIStream* s) { EXITypeClass t; return serialize.startElement(s, {&badS, &okS, nullptr}, &t); }},
            {"element prefix", [&](EXIStream* s) { EXITypeClass t; return serialize.startElement(s, {&emptyS, &okS, &badS}, &t); }},
            {"attribute name", [&](EXIStream* s) { EXITypeClass t; return serialize.attribute(s, {&emptyS, &badS, nullptr}, TRUE, &t); }},
            {"character data", [&](EXIStream* s) { return serialize.stringData(s, badS); }},
            {"namespace URI", [&](EXIStream* s) { return serialize.namespaceDeclaration(s, badS, okS, FALSE); }},
            {"namespace prefix", [&](EXIStream* s) { return serialize.namespaceDeclaration(s, okS, badS, FALSE); }},
        };
        for (const Op& op : ops) {
            SCOPED_TRACE(op.name);
            // A new stream for each operation keeps one refusal from affecting the next. Prefixes
            // are preserved so that the prefix and namespace cases apply.
            OpenStream o(PRESERVE_PREFIXES);
            EXITypeClass t;
            // The root is opened first, so that attributes, namespace declarations, child elements
            // and text are all possible at this point.
            ASSERT_EQ(serialize.startElement(&o.strm, {&emptyS, &okS, &emptyS}, &t), VORX_OK);
            const size_t before = o.bitsWritten();
            EXPECT_EQ(op.run(&o.strm), VORX_INVALID_STRING_OPERATION);
            EXPECT_EQ(o.bitsWritten(), before);
            // The stream goes on as if the call had not been made.
            EXPECT_EQ(serialize.stringData(&o.strm, okS), VORX_OK);
            // This closes the root. Had the refused startElement left an element open, this call
            // would close that one instead and endDocument would come with the root still open.
            EXPECT_EQ(serialize.endElement(&o.strm), VORX_OK);
            EXPECT_EQ(serialize.endDocument(&o.strm), VORX_OK);
        }
        {
            // Separate from the table because it takes two calls: the attribute name is accepted
            // and written, and only then is the value refused. The position is therefore taken
            // after the name.
            SCOPED_TRACE("attribute value");
            OpenStream o(0);
            EXITypeClass t;
            ASSERT_EQ(serialize.startElement(&o.strm, {&emptyS, &okS, nullptr}, &t), VORX_OK);
            ASSERT_EQ(serialize.attribute(&o.strm, {&emptyS, &okS, nullptr}, TRUE, &t), VORX_OK);
            const size_t before = o.bitsWritten();
            EXPECT_EQ(serialize.stringData(&o.strm, badS), VORX_INVALID_STRING_OPERATION);
            EXPECT_EQ(o.bitsWritten(), before);
            // The attribute still waits for its value after the refusal, so a well-formed one can
            // follow.
            EXPECT_EQ(serialize.stringData(&o.strm, okS), VORX_OK);
        }
    }
}

} // namespace
