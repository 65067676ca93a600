/*
 * Encodes small documents in memory with the test's Document writer, decodes them through the
 * driver's decode() and checks what it prints on standard output. The print helper carries each
 * run: bytes go in through a memory stream, and the error code and the captured text come out
 * together. The options travel beside the stream, so each test must decode with the same options
 * it encoded with. XML output is also read back with xmlToTrace, which shows that the text parses
 * and that names and values survive. The trace form is compared as plain text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>

#include "dateTimeValues.h"
#include "decodeTestEXI.h"
#include "documentWriter.h"
#include "xmlFixture.h"

namespace {

const char* const XML_NS = "http://www.w3.org/XML/1998/namespace";

// With an item size of 1, fread's result is a byte count, so a short read near the end of the
// stream reports exactly the bytes delivered. The stream pointer is the FILE that print hands to
// decode.
size_t readFromMemory(void* buf, size_t size, void* stream)
{
    return fread(buf, 1, size, static_cast<FILE*>(stream));
}

struct Printed
{
    // Starts as an error so that a run that never reached decode cannot pass for VORX_OK.
    errorCode err = VORX_UNEXPECTED_ERROR;
    std::string out;
};

/* The stream decoded by the driver with the given options out of band, as
 * the chosen form prints it on standard output. */
Printed print(std::vector<unsigned char> bytes, EXIOptions opts, unsigned char form)
{
    Printed p;
    // The stream reads the vector's own storage, without a copy, so bytes must live until fclose.
    // It is a by-value parameter, which also gives fmemopen the non-const pointer it takes.
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (f == nullptr)
        return p;
    // Capturing starts only after the stream is open, so the early return leaves no capture
    // running. GoogleTest allows one capture of standard output at a time, and each must be ended
    // before the next.
    testing::internal::CaptureStdout();
    p.err = decode(nullptr, form, f, TRUE, &opts, readFromMemory);
    p.out = testing::internal::GetCapturedStdout();
    fclose(f);
    return p;
}

EXIOptions defaults()
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    return opts;
}

// Needed wherever a document names an XML Schema type by xsi:type and then writes a typed value.
// Writer and decoder must both get these options.
EXIOptions builtInTypes()
{
    EXIOptions opts = defaults();
    opts.schemaIDMode = SCHEMA_ID_EMPTY;
    return opts;
}

const char* const DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

/* The XML form escapes what would be markup, declares each prefix where it
 * is in scope, and prints values as they were decoded; an XML parser reads
 * back the same names and values. */
TEST(DecodeDriver, XmlFormIsWellFormed)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and each builds its
        // own Document.
        std::vector<unsigned char> (*write)();
        std::string xml;
        // Must be true exactly when write uses builtInTypes(), since it picks the options for
        // decoding.
        bool builtInTypes = false;
    };
    const Case cases[] = {
        {"markup characters in text and attributes",
         [] {
             // Tab, LF and CR in an attribute need character references, because a parser turns
             // the bare characters into spaces. In text only CR does, as line-end handling would
             // change it to LF; quotes may stay there, and the > is escaped so that ]]> cannot
             // appear.
             Document d(defaults());
             return d.se("", "r").at("", "a").str("<&\"\t\n\r'>").str("text <&>\"'\r\n\t]]>").ee().finish();
         },
         "<r a=\"&lt;&amp;&quot;&#9;&#10;&#13;'&gt;\">text &lt;&amp;&gt;\"'&#13;\n\t]]&gt;</r>\n"},
        {"characters XML cannot carry become U+FFFD",
         [] {
             Document d(defaults());
             // The explicit length counts six bytes: a, U+0001, z and the three bytes of U+FFFE.
             // Each of the two forbidden characters becomes one U+FFFD, EF BF BD.
             return d.se("", "r").str(std::string("a\x01z\xEF\xBF\xBE", 6)).ee().finish();
         },
         "<r>a\xEF\xBF\xBDz\xEF\xBF\xBD</r>\n"},
        {"a prefix is declared again outside the scope of its first declaration",
         [] {
             Document d(defaults());
             return d.se("", "r").se("urn:u", "a").se("urn:u", "b").ee().ee().se("urn:u", "c").ee().ee().finish();
         },
         "<r><p0:a xmlns:p0=\"urn:u\"><p0:b></p0:b></p0:a><p0:c xmlns:p0=\"urn:u\"></p0:c></r>\n"},
        {"attributes in a namespace use a declared prefix; xml: needs none",
         [] {
             // The element takes p0 and urn:v takes p1 in the same start tag; y finds p0 already
             // bound to urn:u and reuses it.
             Document d(defaults());
             return d.se("urn:u", "r").at("urn:v", "x").str("1").at(XML_NS, "lang").str("en").at("urn:u", "y").str("2")
                 .ee().finish();
         },
         "<p0:r xmlns:p0=\"urn:u\" xmlns:p1=\"urn:v\" p1:x=\"1\" xml:lang=\"en\" p0:y=\"2\"></p0:r>\n"},
        {"an element without content",
         [] {
             Document d(defaults());
             return d.se("", "r").ee().finish();
         },
         "<r></r>\n"},
        {"a list's items are joined with spaces; xsi:type's value has a declared prefix",
         [] {
             Document d(builtInTypes());
             return d.se("", "r").type(XSD, "NMTOKENS").list(VALUE_TYPE_STRING_CLASS, 3).str("a").str("b&").str("c")
                 .ee().finish();
         },
         "<r xmlns:p0=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:p1=\"http://www.w3.org/2001/XMLSchema\""
         " p0:type=\"p1:NMTOKENS\">a b&amp; c</r>\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = c.write();
        const Printed p = print(bytes, c.builtInTypes ? builtInTypes() : defaults(), OUT_XML);
        EXPECT_EQ(p.err, VORX_OK);
        EXPECT_EQ(p.out, DECLARATION + c.xml);
        std::vector<TraceEvent> events;
        std::string why;
        // The comparison above pins the exact text; parsing it also shows that the expected text
        // itself is well formed.
        EXPECT_TRUE(xmlToTrace(p.out, events, &why)) << why;
    }
}

/* Markup characters in values come back unchanged through an XML parser. */
TEST(DecodeDriver, XmlValuesReadBackAsDecoded)
{
    const std::string attr = "<&\"\t\n\r'> x";
    const std::string text = "a\r\nb <&> \"'\t";
    Document d(defaults());
    const Printed p = print(d.se("", "r").at("", "a").str(attr).str(text).ee().finish(), defaults(), OUT_XML);
    std::vector<TraceEvent> events;
    std::string why;
    ASSERT_TRUE(xmlToTrace(p.out, events, &why)) << why;
    // Stops here on any other count, as the indexes below rely on these positions.
    ASSERT_EQ(events.size(), 6u); // SD SE AT CH EE ED
    EXPECT_EQ(events[2].value, attr);
    EXPECT_EQ(events[3].value, text);
}

/* Prefixes p0 to p9 serve ten namespaces; the eleventh stops parsing. */
TEST(DecodeDriver, EleventhNamespaceStops)
{
    Document d(defaults());
    d.se("", "r");
    // The elements are siblings, so no two of these namespaces are in scope together, yet the
    // limit is still reached: urn:n0 to urn:n9 use up p0 to p9 and urn:n10 finds none left. The
    // root has no namespace and takes no prefix.
    for (int i = 0; i < 11; i++)
        d.se("urn:n" + std::to_string(i), "e").ee();
    const std::vector<unsigned char> bytes = d.ee().finish();
    testing::internal::CaptureStderr();
    EXPECT_EQ(print(bytes, defaults(), OUT_XML).err, VORX_HANDLER_STOP);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(print(bytes, defaults(), OUT_EXI).err, VORX_OK) << "the trace has no such limit";
}

/* Names come from the stream: one that is no XML name (XML 1.0 fifth
 * edition, within the Basic Multilingual Plane) stops the XML form. */
TEST(DecodeDriver, NamesThatAreNoXmlNamesAreRefused)
{
    // The flag says whether the XML form accepts the name. A digit may not come first, a middle
    // dot may stand later in a name, and a colon is refused because a parser would take what
    // precedes it for a prefix.
    const std::pair<std::string, bool> cases[] = {
        {"1a", false},          {"a<b", false},         {"a b", false},       {"a:b", false},
        {"\xE2\xA5\xB5", false}, // U+2975, a symbol
        {"r\xF0\x9F\x98\x80", false}, // beyond the BMP
        {"\xC3\xA9t\xC3\xA9", true}, {"_a-b.c\xC2\xB7", true}, {"\xE4\xB8\xAD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Document d(defaults());
        const std::vector<unsigned char> bytes = d.se("", c.first).ee().finish();
        testing::internal::CaptureStderr();
        const Printed p = print(bytes, defaults(), OUT_XML);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.second) {
            EXPECT_EQ(p.err, VORX_OK);
            std::vector<TraceEvent> events;
            std::string why;
            EXPECT_TRUE(xmlToTrace(p.out, events, &why)) << why;
        } else {
            EXPECT_EQ(p.err, VORX_HANDLER_STOP);
            EXPECT_NE(err.find("Not an XML name: " + c.first), std::string::npos) << err;
        }
    }
}

/* Typed values print in their XML Schema forms, but for floats and
 * decimals, which the trace gives as mantissa and exponent of ten; a
 * date-time only with the fields its type has. */
TEST(DecodeDriver, TypedValues)
{
    const int N = ABSENT;
    struct Case
    {
        const char* type;
        std::function<void(Document&)> value;
        std::string text;
        std::string xmlText; // when the XML form differs
    };
    // A fraction has one digit more than its first number, padded with zeros on the left: (5, 839)
    // gives .000839 and (2, 25) gives .025. A zone is hours times 64 plus minutes, with one sign
    // for both, so -(5 * 64 + 30) is -05:30. Month and day go together: the one a type lacks is 0
    // when the other is present, and both are N when neither is.
    const Case cases[] = {
        {"dateTime", [](Document& d) { d.dateTime(withFraction(makeDateTime(2012, 7, 31, 13, 33, 55), 5, 839)); },
         "2012-07-31T13:33:55.000839", ""},
        {"dateTime", [](Document& d) { d.dateTime(withZone(makeDateTime(2012, 7, 31, 13, 33, 55), -(5 * 64 + 30))); },
         "2012-07-31T13:33:55-05:30", ""},
        {"dateTime", [](Document& d) { d.dateTime(withFraction(makeDateTime(2012, 7, 31, 1, 2, 3), 0, 5)); },
         "2012-07-31T01:02:03.5", ""},
        {"date", [=](Document& d) { d.dateTime(withZone(makeDateTime(2012, 7, 31, N, N, N), 0)); }, "2012-07-31+00:00", ""},
        {"gYear", [=](Document& d) { d.dateTime(makeDateTime(-44, N, N, N, N, N)); }, "-0044", ""},
        {"gYearMonth", [=](Document& d) { d.dateTime(makeDateTime(2012, 7, 0, N, N, N)); }, "2012-07", ""},
        {"gMonthDay", [=](Document& d) { d.dateTime(makeDateTime(N, 7, 31, N, N, N)); }, "--07-31", ""},
        {"gMonth", [=](Document& d) { d.dateTime(makeDateTime(N, 7, 0, N, N, N)); }, "--07", ""},
        {"gDay", [=](Document& d) { d.dateTime(makeDateTime(N, 0, 31, N, N, N)); }, "---31", ""},
        {"time", [=](Document& d) { d.dateTime(withFraction(makeDateTime(N, N, N, 13, 33, 55), 2, 25)); }, "13:33:55.025", ""},
        {"decimal", [](Document& d) { d.dec(-1234, -2); }, "-1234E-2", "-12.34"},
        {"decimal", [](Document& d) { d.dec(7, 0); }, "7E0", "7.0"},
        {"double", [](Document& d) { d.flt(15, -1); }, "15E-1", ""},
        {"double", [](Document& d) { d.flt(-1, -16384); }, "-1E-16384", "-INF"},
        {"boolean", [](Document& d) { d.boolean_(FALSE); }, "false", ""},
        {"long", [](Document& d) { d.integer(-9000000000LL); }, "-9000000000", ""},
        {"base64Binary", [](Document& d) { d.binary({0x02, 0x6D, 0x2F, 0xA5}); }, "[binary: 4 bytes]", "Am0vpQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        Document d(builtInTypes());
        d.se("", "v").type(XSD, c.type);
        c.value(d);
        const std::vector<unsigned char> bytes = d.ee().finish();

        const Printed trace = print(bytes, builtInTypes(), OUT_EXI);
        EXPECT_EQ(trace.err, VORX_OK);
        // The leading quote closes the xsi:type attribute's line, so the match requires the value
        // to follow at once and to fill its CH line completely.
        EXPECT_NE(trace.out.find("\"\nCH " + c.text + "\nEE\n"), std::string::npos) << trace.out;

        const Printed xml = print(bytes, builtInTypes(), OUT_XML);
        EXPECT_EQ(xml.err, VORX_OK);
        std::vector<TraceEvent> events;
        std::string why;
        ASSERT_TRUE(xmlToTrace(xml.out, events, &why)) << why << xml.out;
        ASSERT_GE(events.size(), 5u);
        // Counted from the end, where CH, EE and ED stand, so the number of events before the text
        // does not matter. The size check above keeps the index in range.
        EXPECT_EQ(events[events.size() - 3].value, c.xmlText.empty() ? c.text : c.xmlText) << xml.out;
    }
}

/* In the trace, a list value is one line, in an attribute too. */
TEST(DecodeDriver, TraceJoinsListItems)
{
    Document d(builtInTypes());
    const std::vector<unsigned char> bytes =
        d.se("", "r").type(XSD, "NMTOKENS").list(VALUE_TYPE_STRING_CLASS, 2).str("a").str("b").ee().finish();
    const Printed p = print(bytes, builtInTypes(), OUT_EXI);
    EXPECT_EQ(p.err, VORX_OK);
    // The type name is printed with its full namespace here, where the XML form uses a prefix. The
    // two spaces in the SE line enclose the root's empty namespace.
    EXPECT_EQ(p.out, "SD\nSE  r\nAT http://www.w3.org/2001/XMLSchema-instance type=\"http://www.w3.org/2001/"
                     "XMLSchema:NMTOKENS\"\nCH a b\nEE\nED\n");
}

} // namespace
