/*
 * Checks the XML fixture reader at two levels. Real schema documents are encoded and compared byte
 * for byte with streams stored beside them, while small inline documents are compared as formatted
 * trace text, refused with a given reason, or encoded under different options. The stored streams
 * come from a shared data directory, and the test that needs them skips when no documents are
 * found; the others carry their input in the source.
 */
#include "xmlFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string sharedDir()
{
    return VORX_SHARED_DIR;
}

/* Every XML Schema document of the shared data that also exists as an EXI
 * stream written by an independent processor (Preserve.prefixes, options
 * out of band): the W3C schema documents and the conformance schema sets. */
std::vector<std::string> schemaDocumentsWithStreams()
{
    std::vector<std::string> paths;
    const fs::path data = fs::path(sharedDir()) / "data" / "xsd";
    for (const char* name : {"XMLSchema.xsd", "xml.xsd", "EXIOptions.xsd"})
        if (fs::exists(data / "exi" / (std::string(name) + ".oob.exi")))
            paths.push_back((data / name).string());
    const fs::path sets = fs::path(sharedDir()) / "conformance" / "schema-informed" / "schemas";
    // The sets are listed without looking for their streams, unlike the three documents above. An
    // .xsd file here that has no stream makes the comparing test fail rather than pass over it.
    if (fs::is_directory(sets))
        for (const auto& set : fs::directory_iterator(sets))
            for (const auto& f : fs::directory_iterator(set.path()))
                if (f.path().extension() == ".xsd")
                    paths.push_back(f.path().string());
    // Directory iteration has no defined order; sorting makes the runs repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The parent directory decides the layout: xsd/xml.xsd maps to xsd/exi/xml.xsd.oob.exi, whereas a
// document in a conformance set has its stream next to it, a.xsd beside a.xsd.oob.exi. A set
// directory that was itself named "xsd" would be taken for the first layout.
std::string streamPathOf(const std::string& xsdPath)
{
    const fs::path p(xsdPath);
    if (p.parent_path().filename() == "xsd")
        return (p.parent_path() / "exi" / (p.filename().string() + ".oob.exi")).string();
    return xsdPath + ".oob.exi";
}

// Where char is signed, the byte 0xC3 is negative and would compare below 0x80, so it is cast
// first.
bool hasNonAscii(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

/* Whether the document's text, character references expanded, goes beyond
 * ASCII. */
bool readsBeyondAscii(const std::string& xml)
{
    // The events are searched instead of the raw text because a reference such as &#233; is pure
    // ASCII in the file but yields a character beyond it.
    std::vector<TraceEvent> events;
    std::string error;
    if (!xmlToTrace(xml, events, &error))
        return false;
    return std::any_of(events.begin(), events.end(), [](const TraceEvent& ev) {
        return hasNonAscii(ev.uri) || hasNonAscii(ev.local) || hasNonAscii(ev.prefix) || hasNonAscii(ev.value);
    });
}

TEST(XmlFixture, SchemaDocumentsEncodeToTheIndependentProcessorsBytes)
{
    const std::vector<std::string> paths = schemaDocumentsWithStreams();
    if (paths.empty())
        GTEST_SKIP() << "shared data absent";
    size_t compared = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string xml, expected;
        ASSERT_TRUE(readFileBytes(path, xml));
        ASSERT_TRUE(readFileBytes(streamPathOf(path), expected));
        std::vector<unsigned char> out;
        std::string message;
        // Every document must encode, including those whose bytes are not compared below.
        ASSERT_EQ(encodeXmlFixture(xml, schemaDocumentOptions(), out, &message), VORX_OK) << message;
        if (readsBeyondAscii(xml))
            continue; // characters beyond ASCII wait for UTF-8 strings in the codec
        EXPECT_EQ(std::string(out.begin(), out.end()), expected);
        compared++;
    }
    // Guards against a run that passes because nearly all documents were left out of the
    // comparison.
    EXPECT_GT(compared, 20u);
}

} // namespace

namespace {

TEST(XmlFixture, EventsOfSmallDocuments)
{
    struct Case
    {
        const char* what;
        const char* xml;
        // One event per line, fields separated by tabs: SE has URI, local name and prefix; NS has
        // URI, prefix and the local-element-ns flag; AT has URI, local name, prefix and value; CH
        // has the text alone. Empty fields keep their tabs, so "SE\t\tr\t" is an element r with
        // neither URI nor prefix.
        const char* trace;
    };
    const Case cases[] = {
        {"prefixes as written; the element's own declaration is local-element-ns",
         "<a:r xmlns:b='urn:b' xmlns:a='urn:a' b:x='1' y='2'><s xmlns='urn:c'/></a:r>",
         "SD\nSE\turn:a\tr\ta\nNS\turn:b\tb\t0\nNS\turn:a\ta\t1\nAT\turn:b\tx\tb\t1\nAT\t\ty\t\t2\n"
         "SE\turn:c\ts\t\nNS\turn:c\t\t1\nEE\nEE\nED\n"},
        {"undeclaring the default namespace",
         "<r xmlns='urn:a'><s xmlns=''/></r>",
         "SD\nSE\turn:a\tr\t\nNS\turn:a\t\t1\nSE\t\ts\t\nNS\t\t\t1\nEE\nEE\nED\n"},
        {"white space between tags dropped, as whole content kept, mixed text kept",
         "<r>\n  <s>  </s>\n  <t>x <u/> y</t>\n</r>",
         "SD\nSE\t\tr\t\nSE\t\ts\t\nCH\t  \nEE\nSE\t\tt\t\nCH\tx \nSE\t\tu\t\nEE\nCH\t y\nEE\nEE\nED\n"},
        {"xsi:type first, then xsi:nil, then document order",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' a='1' xsi:nil='true' xsi:type='t'/>",
         "SD\nSE\t\tr\t\nNS\thttp://www.w3.org/2001/XMLSchema-instance\txsi\t0\n"
         "AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\txsi\tt\n"
         "AT\thttp://www.w3.org/2001/XMLSchema-instance\tnil\txsi\ttrue\nAT\t\ta\t\t1\nEE\nED\n"},
        {"internal entities, character references and CDATA are text; comments and PIs are not",
         "<!DOCTYPE r [<!ENTITY e 'E'>]><r><!--c--><?p d?>&e;&#65;<![CDATA[<]]></r>",
         "SD\nSE\t\tr\t\nCH\tEA<\nEE\nED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TraceEvent> events;
        std::string error;
        ASSERT_TRUE(xmlToTrace(c.xml, events, &error)) << error;
        EXPECT_EQ(formatTrace(events), c.trace);
    }
}

// The reasons come from three places. The external entity handler names the system identifier; the
// skipped entity handler names `e` in the next two cases, where an unread DTD part might have
// declared it; the last two are expat's own error texts.
TEST(XmlFixture, RefusesWhatItWouldHaveToFetchOrGuess)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* inError;
    };
    const Case cases[] = {
        {"external general entity",
         "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>",
         "external entity 'file:///etc/passwd' is not fetched"},
        {"entity of an external DTD subset that is never read",
         "<!DOCTYPE r SYSTEM 'http://example.invalid/r.dtd'><r>&e;</r>", "entity 'e'"},
        {"external parameter entity",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file:///etc/passwd'> %p;]><r>&e;</r>", "entity 'e'"},
        {"not well-formed", "<r><s></r>", "mismatched tag"},
        {"undeclared prefix", "<a:r/>", "unbound prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TraceEvent> events;
        std::string error;
        EXPECT_FALSE(xmlToTrace(c.xml, events, &error));
        // Only part of the message is compared, since expat's errors are preceded by a line number
        // and encodeXmlFixture puts its own words in front.
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
        std::vector<unsigned char> out;
        std::string message;
        EXPECT_EQ(encodeXmlFixture(c.xml, schemaDocumentOptions(), out, &message), VORX_INVALID_EXI_INPUT);
        EXPECT_NE(message.find(c.inError), std::string::npos) << message;
    }
}

TEST(XmlFixture, EncodesWithTheOptionsGiven)
{
    // Without Preserve.prefixes the encoder refuses NS events: the fixture
    // passes them only when asked for.
    EXIOptions plain;
    makeDefaultOpts(&plain);
    std::vector<unsigned char> withPrefixes, without;
    // ASSERT rather than EXPECT, because the first byte is read further down and a failed encoding
    // may leave no bytes.
    ASSERT_EQ(encodeXmlFixture("<r xmlns:a='urn:a'/>", schemaDocumentOptions(), withPrefixes), VORX_OK);
    EXPECT_EQ(encodeXmlFixture("<r xmlns:a='urn:a'/>", plain, without), VORX_INVALID_EXI_INPUT);
    // The same options accept a document without declarations, which shows that the refusal above
    // was due to the NS event. The vector can be used again because encodeXmlFixture clears it
    // first.
    ASSERT_EQ(encodeXmlFixture("<r/>", plain, without), VORX_OK);
    EXPECT_EQ(withPrefixes.at(0), 0x80);
    EXPECT_EQ(without.at(0), 0x80);
}

} // namespace
