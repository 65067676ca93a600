/* Independent streams on separate threads share only the library's static
 * tables (the options document's and the XML Schema language's), which no
 * stream writes. `make tsan` runs this test under ThreadSanitizer; in the
 * other builds it checks the same work on one thread and that the static
 * records come out unchanged. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EXIParser.h"
#include "grammarGenerator.h"
#include "schemaReading.h"
#include "staticEXIOptions.h"
#include "staticXmlSchema.h"
#include "traceReplayer.h"
#include "traceWriter.h"
#include "xmlFixture.h"

namespace {

const char* const XSD_NS = "http://www.w3.org/2001/XMLSchema";

/* The bytes of a static record and of every table a stream could add to. */
std::vector<unsigned char> snapshot(const VORXSchema& s)
{
    std::vector<unsigned char> out;
    auto take = [&](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        if (b != nullptr)
            out.insert(out.end(), b, b + n);
    };
    take(&s, sizeof s);
    take(s.uriTable.uri, s.uriTable.count * sizeof(UriEntry));
    for (SmallIndex u = 0; u < s.uriTable.count; u++) {
        const UriEntry& e = s.uriTable.uri[u];
        take(e.lnTable.ln, e.lnTable.count * sizeof(LnEntry));
        take(e.pfxTable.pfx, e.pfxTable.count * sizeof(String));
    }
    take(s.grammarTable.grammar, s.grammarTable.count * sizeof(EXIGrammar));
    return out;
}

/* Decodes a whole stream into trace events; the header carries the options
 * when opts is null. whileOpen runs after the last event, before the parser
 * is destroyed. */
errorCode decodeTrace(std::vector<unsigned char> bytes, const EXIOptions* opts, VORXSchema* schema,
                      std::vector<TraceEvent>& events, const std::function<void()>& whileOpen = nullptr)
{
    TraceWriter writer;
    Parser parser;
    BinaryBuffer b{reinterpret_cast<char*>(bytes.data()), bytes.size(), bytes.size(), {nullptr, nullptr}};
    errorCode err = parse.initParser(&parser, b, &writer);
    if (err == VORX_OK) {
        TraceWriter::fillHandler(&parser.handler);
        if (opts != nullptr)
            parser.strm.header.opts = *opts;
        err = parse.parseHeader(&parser, opts != nullptr ? TRUE : FALSE);
        writer.setPrefixesPreserved(IS_PRESERVED(parser.strm.header.opts.preserve, PRESERVE_PREFIXES));
    }
    if (err == VORX_OK)
        err = parse.setSchema(&parser, schema);
    while (err == VORX_OK)
        err = parse.parseNext(&parser);
    if (whileOpen)
        whileOpen();
    parse.destroyParser(&parser);
    events = writer.events();
    return err == VORX_PARSING_COMPLETE ? VORX_OK : err;
}

std::vector<TraceEvent> traceOf(const std::string& xml)
{
    std::vector<TraceEvent> events;
    std::string error;
    EXPECT_TRUE(xmlToTrace(xml, events, &error)) << error;
    return events;
}

/* An XML document encoded with its options in the header and decoded by
 * them: the options document's static record serves both. */
void roundTripWithOptionsDocument(const std::string& xml, EXIOptions opts, VORXSchema* schema)
{
    const std::vector<TraceEvent> events = traceOf(xml);
    std::vector<unsigned char> bytes;
    std::string message;
    ReplayHeader header;
    header.optionsDocument = true;
    ASSERT_EQ(VORX_OK, replayTrace(events, opts, schema, BinaryForm::BASE64, bytes, false, &message, header))
        << message;
    std::vector<TraceEvent> decoded;
    ASSERT_EQ(VORX_OK, decodeTrace(bytes, nullptr, schema, decoded));
    EXPECT_EQ(formatTrace(events), formatTrace(decoded));
}

std::string schemaText(int n)
{
    const std::string tns = "urn:t" + std::to_string(n);
    std::string x = "<xs:schema xmlns:xs='" + std::string(XSD_NS) + "' targetNamespace='" + tns +
                    "' xmlns:t='" + tns + "' elementFormDefault='qualified'>";
    /* Names that sort differently for each n, so that every generation sorts
     * its own. */
    for (int i = 0; i < 6; i++)
        x += "<xs:element name='e" + std::to_string((i * 7 + n) % 10) + "' type='xs:int'/>";
    x += "<xs:element name='root'><xs:complexType><xs:sequence>"
         "<xs:element ref='t:e" + std::to_string(n % 10) + "' maxOccurs='3'/>"
         "</xs:sequence><xs:attribute name='b" + std::to_string(n) + "' type='xs:string'/>"
         "<xs:attribute name='a' type='xs:string'/></xs:complexType></xs:element></xs:schema>";
    return x;
}

EXIOptions languageOptions()
{
    EXIOptions opts = schemaDocumentOptions();
    opts.schemaIDMode = SCHEMA_ID_SET;
    opts.schemaID = String{const_cast<CharType*>(XSD_NS), (Index)std::strlen(XSD_NS)};
    return opts;
}

/* Generates a schema of its own from a document read with the grammars of
 * the XML Schema language (their static record), codes a document with it
 * and with its options in the header (naming the schema), and decodes it. */
void generateAndUse(int n)
{
    EXIOptions docOpts = languageOptions();
    std::vector<unsigned char> doc;
    std::string message;
    ASSERT_EQ(VORX_OK, replayTrace(traceOf(schemaText(n)), docOpts, &xmlscm_schema, BinaryForm::BASE64, doc, false,
                                   &message))
        << message;
    /* Read back with the same grammars. */
    std::vector<TraceEvent> read;
    ASSERT_EQ(VORX_OK, decodeTrace(doc, &docOpts, &xmlscm_schema, read));
    EXPECT_EQ(formatTrace(traceOf(schemaText(n))), formatTrace(read));

    BinaryBuffer buffer{reinterpret_cast<char*>(doc.data()), doc.size(), doc.size(), {nullptr, nullptr}};
    VORXSchema schema;
    ASSERT_EQ(VORX_OK, generateSchemaInformedGrammars(&buffer, 1, SCHEMA_FORMAT_XSD_EXI, &docOpts, &schema, nullptr));
    const std::string tns = "urn:t" + std::to_string(n);
    /* Its names sorted as its own generation sorts them. */
    std::vector<std::string> names{"root"};
    for (int i = 0; i < 6; i++)
        names.push_back("e" + std::to_string((i * 7 + n) % 10));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, localNamesOf(schema, tns));

    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.schemaIDMode = SCHEMA_ID_SET;
    opts.schemaID = String{const_cast<CharType*>(tns.c_str()), (Index)tns.size()};
    opts.preserve = PRESERVE_PREFIXES;
    const std::string e = "e" + std::to_string(n % 10);
    roundTripWithOptionsDocument("<root xmlns='" + tns + "' a='x' b" + std::to_string(n) + "='y'><" + e + ">" +
                                     std::to_string(n) + "</" + e + "><" + e + ">7</" + e + "></root>",
                                 opts, &schema);
    destroySchema(&schema);
}

/* The work of one thread: streams with options documents, schema-less and
 * with the built-in types, and a generation of its own. */
void streamWork(int n)
{
    for (int round = 0; round < 3; round++) {
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.valueMaxLength = 16 + n;
        roundTripWithOptionsDocument("<a x='1'><b>text " + std::to_string(n) + "</b><c/></a>", opts, nullptr);
        opts.schemaIDMode = SCHEMA_ID_EMPTY;
        opts.preserve = PRESERVE_PREFIXES;
        roundTripWithOptionsDocument("<p:a xmlns:p='urn:p" + std::to_string(n) + "'><p:b>v</p:b></p:a>", opts,
                                     nullptr);
        generateAndUse(n);
    }
}

TEST(StreamThreads, LibraryTablesAreNotWrittenByStreams)
{
    const std::vector<unsigned char> options = snapshot(ops_schema);
    const std::vector<unsigned char> language = snapshot(xmlscm_schema);
    /* A stream that has met names, values and elements the language's
     * grammars do not know has put them in tables of its own. */
    EXIOptions opts = languageOptions();
    std::vector<unsigned char> doc;
    const std::string text = "<xs:schema xmlns:xs='" + std::string(XSD_NS) +
                             "' xmlns:o='urn:other' o:extra='1'><xs:annotation><xs:appinfo><o:note o:k='v'/>"
                             "</xs:appinfo></xs:annotation><xs:element name='e' type='xs:string'/></xs:schema>";
    ASSERT_EQ(VORX_OK, replayTrace(traceOf(text), opts, &xmlscm_schema, BinaryForm::BASE64, doc, false));
    std::vector<TraceEvent> read;
    ASSERT_EQ(VORX_OK, decodeTrace(doc, &opts, &xmlscm_schema, read, [&] {
                  EXPECT_TRUE(language == snapshot(xmlscm_schema)) << "written while the stream is open";
              }));
    EXPECT_EQ(formatTrace(traceOf(text)), formatTrace(read));
    streamWork(1);
    EXPECT_TRUE(options == snapshot(ops_schema)) << "the options document's record changed";
    EXPECT_TRUE(language == snapshot(xmlscm_schema)) << "the XML Schema language's record changed";
}

TEST(StreamThreads, IndependentStreamsOnSeveralThreads)
{
    const std::vector<unsigned char> options = snapshot(ops_schema);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; n++)
        threads.emplace_back(streamWork, n);
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(options == snapshot(ops_schema));
}

} // namespace
