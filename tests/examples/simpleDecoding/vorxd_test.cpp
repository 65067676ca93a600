#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "documentWriter.h"
#include "generatedSchema.h"
#include "knownGaps.h"
#include "programRunner.h"
#include "sampleDocument.h"
#include "traceFormat.h"
#include "traceReplayer.h"
#include "traceWriter.h"
#include "xmlFixture.h"

namespace {

const std::string VORXD = VORXD_PATH;

std::string corpusFile(const std::string& relative)
{
    return conformanceDir() + "/" + relative;
}

#define SKIP_WITHOUT_CORPUS()                                          \
    do {                                                               \
        if (!conformanceCorpusPresent())                               \
            GTEST_SKIP() << "conformance corpus not found beside the checkout"; \
    } while (0)

/* The mask that gives vorxd a corpus row's options. */
std::string rowMask(const ConformanceRow& row)
{
    std::string preserve = (row.preserve & PRESERVE_PREFIXES) ? "x" : "-";
    std::string other;
    if (row.enumOpt & ENUM_OPT_STRICT)
        other += "v";
    if (row.enumOpt & ENUM_OPT_FRAGMENT)
        other += "f";
    if (row.enumOpt & ENUM_OPT_BYTE_ALIGNMENT)
        other += "a";
    auto number = [](Index n) { return n == INDEX_MAX ? std::string("-") : std::to_string(n); };
    return "-ops=" + preserve + "%" + (other.empty() ? "-" : other) + "%" + number(row.valuePartitionCapacity) + "%" +
           number(row.valueMaxLength) + "%-";
}

TEST(Vorxd, UsageCases)
{
    for (const char* arg : {"-help", "-exi", "-xml"}) {
        SCOPED_TRACE(arg);
        const ProgramRun run = runProgram({VORXD, arg});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("  Usage:   vorxd [options] [exi_in]\n\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("                       The format is: <1>%<2>%<3>%<4>%<5> where:\n"),
                  std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}

/* Failures before decoding: the message on standard error, status 1. */
TEST(Vorxd, CommandLineFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(writeFile(dir.file("doc.xsd.exi"), std::string(1, '\xA0')));
    std::string tenDocuments;
    for (int i = 0; i < 10; i++)
        tenDocuments += dir.file("doc.xsd.exi") + ",";
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"six mask fields", {"-ops=a%b%c%d%e%f"}, "Wrong options mask: =a%b%c%d%e%f"},
        {"a number beyond blockSize's 32 bits", {"-ops=-%-%-%-%4294967296"}, "Wrong options mask: =-%-%-%-%4294967296"},
        {"a negative number", {"-exi", "-ops=-%-%-5%-%-"}, "Wrong options mask: =-%-%-5%-%-"},
        {"input cannot be opened", {"-xml", dir.file("missing.exi")}, "Unable to open file " + dir.file("missing.exi") + "\n"},
        {"a schema document cannot be opened", {"-ops=-%-%-%-%-", "-schema=" + dir.file("missing.xsd.exi")},
         "Unable to open file " + dir.file("missing.xsd.exi")},
        {"eleven schema documents", {"-xml", "-schema=" + tenDocuments + dir.file("missing.xsd.exi")},
         "Too many xsd files given as an input: 11"},
        {"a directory as schema document", {"-schema=" + dir.path()}, "Unable to read file " + dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {VORXD};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

/* An option name without its "=<value>" is refused before anything is read
 * or opened, wherever it stands; it is never the input file's name. */
TEST(Vorxd, OptionNamesWithoutValuesAreUsageErrors)
{
    ScratchDir dir;
    const std::string file = dir.file("sample.exi");
    ASSERT_EQ(runProgram({VORXE_PATH, file}).status, 0);
    const std::string missingSchema = "-schema=" + dir.file("missing.xsd.exi");
    struct Case
    {
        std::vector<std::string> args;
        std::string option;
    };
    const Case cases[] = {
        {{"-ops", file}, "-ops"},
        {{"-schema", file}, "-schema"},
        {{"-xml", "-ops", file}, "-ops"},
        {{"-exi", "-ops=-%-%-%-%-", "-schema", file}, "-schema"},
        {{missingSchema, "-ops"}, "-ops"}, // in the input file's place
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {VORXD};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1] + " " + args[2]);
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("The option " + c.option + " needs a value: " + c.option + "=...\n", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("  Usage:   vorxd [options] [exi_in]\n"), std::string::npos);
        EXPECT_EQ(run.err.find("Unable to open file"), std::string::npos) << run.err;
    }
}

/* Output that does not reach standard output (a full device) is a failure
 * in both forms and for the usage text: status 1, a line on standard error,
 * and no result line that claims success. */
TEST(Vorxd, LostOutputEndsWithStatusOne)
{
    const std::string full = fullDevice();
    if (full.empty())
        GTEST_SKIP() << "no /dev/full device here";
    ScratchDir dir;
    const std::string file = dir.file("sample.exi");
    ASSERT_EQ(runProgram({VORXE_PATH, file}).status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{VORXD, file},
                                                 std::vector<std::string>{VORXD, "-xml", file},
                                                 std::vector<std::string>{VORXD, "-help"}}) {
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(runProgram(args).status, 0) << "the same command with room for its output";
        const ProgramRun run = runProgram(args, "/dev/null", full);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("\nUnable to write to standard output"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Successful"), std::string::npos) << run.err;
    }
}

/* Floats and decimals print as mantissa and exponent of ten in the trace,
 * the special floats too; the XML form writes XML Schema's lexical forms. */
TEST(Vorxd, FloatsAndDecimalsInBothForms)
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.schemaIDMode = SCHEMA_ID_EMPTY; // the built-in types, named by xsi:type
    struct Case
    {
        const char* type;
        Integer mantissa;
        int16_t exponent;
        std::string trace;
        std::string xml;
    };
    const Case cases[] = {
        {"decimal", -1234, -2, "-1234E-2", "-12.34"},
        {"decimal", 7, 0, "7E0", "7.0"},
        {"decimal", 5, 3, "5000E0", "5000.0"}, // a decimal is integral and fraction digits
        {"double", 15, -1, "15E-1", "15E-1"},
        {"double", 1, -16384, "1E-16384", "INF"},
        {"double", -1, -16384, "-1E-16384", "-INF"},
        {"double", 0, -16384, "0E-16384", "NaN"},
    };
    ScratchDir dir;
    const std::string file = dir.file("values.exi");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.trace);
        Document d(opts, true);
        d.se("", "v").type(XSD, c.type);
        if (std::string(c.type) == "decimal")
            d.dec(c.mantissa, c.exponent);
        else
            d.flt(c.mantissa, c.exponent);
        const std::vector<unsigned char> bytes = d.ee().finish();
        ASSERT_TRUE(writeFile(file, std::string(bytes.begin(), bytes.end())));

        const ProgramRun trace = runProgram({VORXD, file});
        EXPECT_EQ(trace.status, 0) << trace.err;
        EXPECT_NE(trace.out.find("\"\nCH " + c.trace + "\nEE\n"), std::string::npos) << trace.out;
        const ProgramRun xml = runProgram({VORXD, "-xml", file});
        EXPECT_EQ(xml.status, 0) << xml.err;
        EXPECT_NE(xml.out.find("\">" + c.xml + "</v>\n"), std::string::npos) << xml.out;
    }
}

/* Attributes that a schema-less stream may hold but XML text cannot: the
 * XML form stops with a line that names the attribute, and no success; the
 * trace prints them. Elements and attributes in the XML namespace print
 * with the prefix xml, and an element may be named xmlns. */
TEST(Vorxd, AttributesThatXmlCannotCarryStopTheXmlForm)
{
    const std::string XMLNS = "http://www.w3.org/2000/xmlns/";
    const std::string XML = "http://www.w3.org/XML/1998/namespace";
    struct Case
    {
        const char* name;
        std::function<void(Document&)> body;
        std::string refusal; // "" when the XML form prints the document
    };
    const Case cases[] = {
        {"an attribute twice", [](Document& d) { d.se("", "a").at("", "x").str("1").at("", "x").str("2").ee(); },
         "\nAn attribute given twice in one start tag: x"},
        {"a qualified attribute twice",
         [](Document& d) { d.se("", "a").at("urn:u", "x").str("1").at("urn:u", "x").str("2").ee(); },
         "\nAn attribute given twice in one start tag: urn:u:x"},
        {"an attribute named xmlns",
         [](Document& d) { d.se("", "a").at("", "xmlns").str("urn:other").se("", "b").ee().ee(); },
         "\nAn attribute that XML reads as a namespace declaration: xmlns"},
        {"an attribute in the xmlns namespace",
         [&](Document& d) { d.se("", "a").at(XMLNS, "p").str("urn:other").ee(); },
         "\nA name in the namespace of namespace declarations: p"},
        {"an element in the xmlns namespace", [&](Document& d) { d.se(XMLNS, "a").ee(); },
         "\nA name in the namespace of namespace declarations: a"},
        {"one name in two namespaces, and in the XML namespace",
         [&](Document& d) { d.se(XML, "a").at("urn:u", "x").str("1").at("", "x").str("2").at(XML, "x").str("3").ee(); },
         ""},
        {"an element named xmlns, the same attribute on two elements",
         [](Document& d) { d.se("", "xmlns").at("", "x").str("1").se("", "b").at("", "x").str("2").ee().ee(); }, ""},
        // No prefix is bound to the xmlns namespace for a QName value.
        {"a type name in the xmlns namespace", [&](Document& d) { d.se("", "a").type(XMLNS, "t").ee(); }, ""},
    };
    EXIOptions opts;
    makeDefaultOpts(&opts);
    ScratchDir dir;
    const std::string file = dir.file("attributes.exi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d(opts, true);
        c.body(d);
        const std::vector<unsigned char> bytes = d.finish();
        ASSERT_TRUE(writeFile(file, std::string(bytes.begin(), bytes.end())));

        EXPECT_EQ(runProgram({VORXD, file}).status, 0) << "the trace prints what the stream holds";
        const ProgramRun xml = runProgram({VORXD, "-xml", file});
        if (c.refusal.empty()) {
            EXPECT_EQ(xml.status, 0) << xml.err;
            std::vector<TraceEvent> events;
            std::string why;
            EXPECT_TRUE(xmlToTrace(xml.out, events, &why)) << why << "\n" << xml.out;
            EXPECT_EQ(xml.out.find("=\"" + XMLNS + "\""), std::string::npos) << xml.out;
            continue;
        }
        EXPECT_EQ(xml.status, 1);
        EXPECT_NE(xml.err.find(c.refusal + "\n"), std::string::npos) << xml.err;
        EXPECT_NE(xml.err.find("\nError (code: 16) during parsing of the EXI stream: " + file), std::string::npos)
            << xml.err;
        EXPECT_EQ(xml.err.find("Successful"), std::string::npos) << xml.err;
    }
}

/* The result line: standard output after a trace, standard error after
 * XML, where it would follow the root element. A header that states no
 * options, none given: the code stays, and standard error says what to
 * do. */
TEST(Vorxd, ResultLines)
{
    ScratchDir dir;
    const std::string noOptions = dir.file("no-options.exi");
    ASSERT_TRUE(writeFile(noOptions, std::string("\x80\x40", 2))); // header without options
    const std::string fail = "\nError (code: 15) during parsing of the EXI stream: ";
    const std::string advice = "\nThe EXI stream's header states no options: give them with -ops=<ops_mask> "
                               "(-ops=-%-%-%-%- for the defaults)";

    ProgramRun run = runProgram({VORXD}, noOptions);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, fail + "stdin\n") << "no options given: the header must carry them";
    // The library's trail first, then the advice, last on standard error.
    EXPECT_NE(run.err.find("\n>Error VORX_HEADER_OPTIONS_MISMATCH:15 at "), std::string::npos) << run.err;
    ASSERT_GE(run.err.size(), advice.size());
    EXPECT_EQ(run.err.substr(run.err.size() - advice.size()), advice) << run.err;

    run = runProgram({VORXD, "-xml", noOptions});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(run.err.size() - (fail.size() + noOptions.size() + 1)), fail + noOptions + "\n");
    EXPECT_NE(run.err.find(advice + fail), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n>Error VORX_HEADER_OPTIONS_MISMATCH:15 at "), std::string::npos) << run.err;

    // As the advice says: the defaults given out of band read a document
    // whose header states none.
    EXIOptions opts;
    makeDefaultOpts(&opts);
    Document d(opts);
    const std::vector<unsigned char> bytes = d.se("", "a").ee().finish();
    const std::string document = dir.file("document.exi");
    ASSERT_TRUE(writeFile(document, std::string(bytes.begin(), bytes.end())));
    run = runProgram({VORXD, document});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(advice), std::string::npos) << run.err;
    run = runProgram({VORXD, "-ops=-%-%-%-%-", document});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "SD\nSE  a\nEE\nED\n\nSuccessful parsing of the EXI stream: " + document + "\n");
    EXPECT_EQ(run.err, "");

    // Options given that cannot go together are refused with the same code,
    // and no advice to give options.
    run = runProgram({VORXD, "-ops=x%v%-%-%-", document});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find(advice), std::string::npos) << run.err;
}

/* A schema document as vorxd reads it: Preserve.prefixes stated in the
 * header. */
std::vector<unsigned char> schemaDocumentWithOptions(const std::string& xsd)
{
    std::vector<TraceEvent> events;
    std::string why;
    EXPECT_TRUE(xmlToTrace(xsd, events, &why)) << why;
    ReplayHeader header;
    header.optionsDocument = true;
    std::vector<unsigned char> exi;
    EXPECT_EQ(replayTrace(events, schemaDocumentOptions(), exi, false, &why, nullptr, header), VORX_OK) << why;
    return exi;
}

/* Binary values print in their type's lexical form in the XML form: hex
 * (upper case, canonical) for xs:hexBinary and every type derived from it,
 * through restrictions, enumerations and lists; base64 for xs:base64Binary
 * and its derivations. The trace gives byte counts, as before. */
TEST(Vorxd, BinaryValuesInTheirTypesForms)
{
    const std::string xsd =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:bin' xmlns='urn:bin'"
        " elementFormDefault='qualified'>"
        "<xs:simpleType name='sessionId'><xs:restriction base='xs:hexBinary'><xs:maxLength value='8'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:simpleType name='shortId'><xs:restriction base='sessionId'><xs:length value='4'/></xs:restriction>"
        "</xs:simpleType>"
        "<xs:simpleType name='code'><xs:restriction base='xs:hexBinary'><xs:enumeration value='0aff'/>"
        "<xs:enumeration value='BEEF'/></xs:restriction></xs:simpleType>"
        "<xs:simpleType name='hexes'><xs:list itemType='xs:hexBinary'/></xs:simpleType>"
        "<xs:simpleType name='digest'><xs:restriction base='xs:base64Binary'><xs:length value='3'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:element name='m'><xs:complexType><xs:sequence>"
        "<xs:element name='hex' type='xs:hexBinary' minOccurs='0'/>"
        "<xs:element name='b64' type='xs:base64Binary' minOccurs='0'/>"
        "<xs:element name='sid' type='shortId' minOccurs='0'/><xs:element name='code' type='code' minOccurs='0'/>"
        "<xs:element name='hexes' type='hexes' minOccurs='0'/>"
        "<xs:element name='empty' type='xs:hexBinary' minOccurs='0'/>"
        "<xs:element name='digest' type='digest' minOccurs='0'/>"
        "</xs:sequence><xs:attribute name='key' type='xs:base64Binary'/>"
        "<xs:attribute name='session' type='sessionId'/></xs:complexType></xs:element>"
        "</xs:schema>";
    // The test's encoder reads a derived binary type in the one form it is
    // given: the hex derivations in one document, the base64 one in another.
    const struct
    {
        const char* document;
        BinaryForm derivedForm;
        const char* printed;
    } documents[] = {
        {"<m xmlns='urn:bin' key='3q2+7w==' session='0ebe5b8d693ee379'><hex>0ebe5b8d693ee379</hex>"
         "<b64>Dr5bjWk+43k=</b64><sid>0EBE5B8D</sid><code>0aff</code><hexes>0a ff 00</hexes><empty></empty></m>",
         BinaryForm::HEX,
         "<p0:m xmlns:p0=\"urn:bin\" key=\"3q2+7w==\" session=\"0EBE5B8D693EE379\"><p0:hex>0EBE5B8D693EE379</p0:hex>"
         "<p0:b64>Dr5bjWk+43k=</p0:b64><p0:sid>0EBE5B8D</p0:sid><p0:code>0AFF</p0:code><p0:hexes>0A FF 00</p0:hexes>"
         "<p0:empty></p0:empty></p0:m>"},
        {"<m xmlns='urn:bin'><digest>AQID</digest></m>", BinaryForm::BASE64,
         "<p0:m xmlns:p0=\"urn:bin\"><p0:digest>AQID</p0:digest></p0:m>"},
    };

    ScratchDir dir;
    const std::vector<unsigned char> schemaDocument = schemaDocumentWithOptions(xsd);
    ASSERT_TRUE(writeFile(dir.file("bin.xsd.exi"), std::string(schemaDocument.begin(), schemaDocument.end())));
    GeneratedSchema schema;
    ASSERT_EQ(schema.generateFromXsd({xsd}), VORX_OK);
    EXIOptions opts;
    makeDefaultOpts(&opts);
    const std::string file = dir.file("bin.exi");
    for (const auto& d : documents) {
        SCOPED_TRACE(d.document);
        std::vector<TraceEvent> events;
        std::string why;
        ASSERT_TRUE(xmlToTrace(d.document, events, &why)) << why;
        // Prefixes are not preserved: no namespace declarations.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const TraceEvent& ev) { return ev.kind == TraceKind::NS; }),
                     events.end());
        for (const bool aligned : {false, true}) {
            SCOPED_TRACE(aligned ? "byte-aligned" : "bit-packed");
            opts.enumOpt = aligned ? ENUM_OPT_BYTE_ALIGNMENT : 0;
            std::vector<unsigned char> exi;
            ASSERT_EQ(replayTrace(events, opts, schema.get(), d.derivedForm, exi, false, &why), VORX_OK) << why;
            ASSERT_TRUE(writeFile(file, std::string(exi.begin(), exi.end())));
            const std::string mask = aligned ? "-ops=-%a%-%-%-" : "-ops=-%-%-%-%-";

            const ProgramRun xml = runProgram({VORXD, "-xml", mask, "-schema=" + dir.file("bin.xsd.exi"), file});
            EXPECT_EQ(xml.status, 0) << xml.err;
            EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(d.printed) + "\n");
            EXPECT_EQ(xml.err, "\nSuccessful parsing of the EXI stream: " + file + "\n");

            // The trace form is as it was: byte counts.
            const ProgramRun trace = runProgram({VORXD, mask, "-schema=" + dir.file("bin.xsd.exi"), file});
            EXPECT_EQ(trace.status, 0) << trace.err;
            EXPECT_EQ(trace.out.find("AT  session="), trace.out.find("AT  session=\"[binary: 8 bytes]\"\n"));
            EXPECT_EQ(trace.out.find("SE urn:bin hexes\n"),
                      trace.out.find("SE urn:bin hexes\nCH [binary: 1 bytes] [binary: 1 bytes] [binary: 1 bytes]\n"));
            EXPECT_NE(trace.out.find("CH [binary: "), std::string::npos) << trace.out;
            EXPECT_EQ(trace.out.find("0EBE"), std::string::npos) << trace.out;
            EXPECT_EQ(trace.out.find("AQID"), std::string::npos) << trace.out;
            EXPECT_EQ(trace.err, "");
        }
    }
}

/* Masks, recognised by their prefix, give the options of the stream. */
TEST(Vorxd, OptionsMasks)
{
    SKIP_WITHOUT_CORPUS();
    ScratchDir dir;
    const std::string caseDir = corpusFile("schemaless/builtInGrammar_attribute_attr-01");
    const std::string alignedPrefixes = caseDir + "/bytealigned-prefixes.exi";
    const std::string fileNamedLikeAMask = dir.file("my-ops.exi");
    std::filesystem::copy_file(caseDir + "/bytealigned.exi", fileNamedLikeAMask);

    const ProgramRun expected = runProgram({VORXD, "-ops=x%a%-%-%-", alignedPrefixes});
    ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"an empty piece between two '%' is skipped", {"-ops=x%%a", alignedPrefixes}, 0},
        {"letters anywhere in their field", {"-exi", "-ops=?x%-a-%-%-%-", alignedPrefixes}, 0},
        {"'p' is pre-compression, refused, and 'a' beside it is ignored", {"-ops=x%pa%-%-%-", alignedPrefixes}, 1},
        {"a file whose name contains -ops is a file", {fileNamedLikeAMask}, 1},
        {"and it is read with a mask", {"-ops=-%a%-%-%-", fileNamedLikeAMask}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {VORXD};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.status == 0 && c.args.back() == alignedPrefixes) {
            EXPECT_EQ(run.out, expected.out);
        }
    }
}

/* The events of a stream as vorxd's XML text gives them to an XML parser,
 * in the corpus's form without prefixes and namespace events. */
std::vector<TraceEvent> comparable(std::vector<TraceEvent> events)
{
    // An empty text is no text in XML.
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const TraceEvent& ev) {
                                    return ev.kind == TraceKind::NS || (ev.kind == TraceKind::CH && ev.value.empty());
                                }),
                 events.end());
    for (TraceEvent& ev : events) {
        ev.prefix.clear();
        // xsi:type names its type through a prefix of its own in each form:
        // the local name is compared.
        if (ev.kind == TraceKind::AT && ev.uri == "http://www.w3.org/2001/XMLSchema-instance" && ev.local == "type")
            ev.value = ev.value.substr(ev.value.find_last_of(":}") + 1);
    }
    return events;
}

/* A fragment is well-formed content rather than a document: it is read
 * inside an element of the test's own. */
bool readXmlOutput(const std::string& xml, bool fragment, std::vector<TraceEvent>& events, std::string* why)
{
    if (!fragment)
        return xmlToTrace(xml, events, why);
    const size_t body = xml.find('\n') + 1;
    if (!xmlToTrace("<fragment>" + xml.substr(body) + "</fragment>", events, why))
        return false;
    events.erase(events.begin() + 1); // the wrapper's SE
    events.erase(events.end() - 2);   // and its EE
    return true;
}

/* Every schema-less stream of the corpus: vorxd prints it as well-formed XML
 * whose names, attribute values and texts are the decoded events, and as a
 * trace from SD to ED. */
TEST(VorxdCorpus, SchemaLessStreamsPrintAsWellFormedXml)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<ConformanceRow> rows;
    std::string why;
    ASSERT_TRUE(loadManifest(corpusFile("manifest.tsv"), rows, &why)) << why;
    ASSERT_FALSE(rows.empty());
    for (const ConformanceRow& row : rows) {
        SCOPED_TRACE(row.caseName + " " + row.optionSet);
        const std::string mask = rowMask(row);
        const ProgramRun xml = runProgram({VORXD, "-xml", mask, row.exiPath});
        ASSERT_EQ(xml.status, 0) << xml.err;
        EXPECT_EQ(xml.err, "\nSuccessful parsing of the EXI stream: " + row.exiPath + "\n");
        std::vector<TraceEvent> printed;
        ASSERT_TRUE(readXmlOutput(xml.out, (row.enumOpt & ENUM_OPT_FRAGMENT) != 0, printed, &why))
            << why << "\n" << xml.out;
        std::vector<TraceEvent> decoded;
        ASSERT_TRUE(loadTrace(row.eventsPath, decoded, &why)) << why;
        EXPECT_EQ(comparable(printed), comparable(decoded));

        const ProgramRun trace = runProgram({VORXD, mask, row.exiPath});
        EXPECT_EQ(trace.status, 0);
        EXPECT_EQ(trace.out.rfind("SD\n", 0), 0u);
        EXPECT_NE(trace.out.find("ED\n\nSuccessful parsing of the EXI stream: "), std::string::npos);
    }
}

/* Streams whose header carries their options need no mask; a mask given
 * beside them is replaced by the header's options. */
TEST(VorxdCorpus, HeaderOptionStreamsPrintAsWellFormedXml)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<ConformanceRow> rows;
    std::string why;
    ASSERT_TRUE(loadManifest(corpusFile("header/manifest.tsv"), rows, &why)) << why;
    ASSERT_FALSE(rows.empty());
    for (const ConformanceRow& row : rows) {
        SCOPED_TRACE(row.caseName + " " + row.optionSet);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{VORXD, "-xml", row.exiPath},
              std::vector<std::string>{VORXD, "-xml", "-ops=x%va%1%1%-", row.exiPath}}) {
            const ProgramRun xml = runProgram(args);
            ASSERT_EQ(xml.status, 0) << xml.err;
            std::vector<TraceEvent> printed, decoded;
            ASSERT_TRUE(readXmlOutput(xml.out, (row.enumOpt & ENUM_OPT_FRAGMENT) != 0, printed, &why)) << why;
            ASSERT_TRUE(loadTrace(row.eventsPath, decoded, &why)) << why;
            EXPECT_EQ(comparable(printed), comparable(decoded));
        }
    }
}

/* A typed value as vorxd writes it and as the corpus does: UTC may be
 * "+00:00" or "Z", and binary values are base64 in vorxd's XML (the
 * decoder does not say whether a type is hexBinary). */
bool sameValue(const std::string& printed, std::string decoded)
{
    if (printed == decoded)
        return true;
    if (decoded.size() > 1 && decoded.back() == 'Z') {
        decoded.replace(decoded.size() - 1, 1, "+00:00");
        return printed == decoded;
    }
    if (decoded.size() % 2 != 0 || decoded.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < decoded.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(decoded.substr(i, 2), nullptr, 16)));
    return printed == formatBinaryValue(bytes.data(), bytes.size(), BinaryForm::BASE64);
}

/* Schema-informed streams of the corpus, with their schema sets given as
 * vorxd's schema list: well-formed XML with the decoded names and values. */
TEST(VorxdCorpus, SchemaInformedStreamsPrintAsWellFormedXml)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<ConformanceRow> rows;
    std::string why;
    ASSERT_TRUE(loadManifest(corpusFile("schema-informed/schema-informed.tsv"), rows, &why)) << why;
    size_t checked = 0;
    for (const ConformanceRow& row : rows) {
        if (row.schemaSet == "-")
            continue; // built-in types only: no schema list gives those
        SCOPED_TRACE(row.caseName + " " + row.optionSet);
        // Rows the library cannot read yet fail in vorxd too; the corpus
        // test of the library holds them to that.
        if (!knownGap(row.caseName, row.optionSet).empty())
            continue;
        const std::string setDir = corpusFile("schema-informed/schemas/" + row.schemaSet);
        std::ifstream order(setDir + "/order.txt");
        std::string list, line;
        while (std::getline(order, line))
            if (!line.empty())
                list += (list.empty() ? "" : ",") + setDir + "/" + line;
        const ProgramRun xml = runProgram({VORXD, "-xml", rowMask(row), "-schema=" + list, row.exiPath});
        ASSERT_EQ(xml.status, 0) << xml.err;
        std::vector<TraceEvent> printed, decoded;
        ASSERT_TRUE(readXmlOutput(xml.out, false, printed, &why)) << why << "\n" << xml.out;
        ASSERT_TRUE(loadTrace(row.eventsPath, decoded, &why)) << why;
        printed = comparable(printed);
        decoded = comparable(decoded);
        ASSERT_EQ(printed.size(), decoded.size());
        for (size_t i = 0; i < printed.size(); i++) {
            EXPECT_EQ(printed[i].kind, decoded[i].kind) << i;
            EXPECT_EQ(printed[i].uri, decoded[i].uri) << i;
            EXPECT_EQ(printed[i].local, decoded[i].local) << i;
            EXPECT_TRUE(sameValue(printed[i].value, decoded[i].value))
                << i << ": " << printed[i].value << " for " << decoded[i].value;
        }
        checked++;
    }
}

/* The sample written with the example schemas prints typed; a mask after
 * the schema list is no mask but the input file's name. */
TEST(Vorxd, SchemaListAndItsPlace)
{
    SKIP_UNLESS_SCHEMA_GENERATED();
    ScratchDir dir;
    const std::string schema = "-schema=" + exampleSchemaList();
    const std::string file = dir.file("sample.exi");
    ASSERT_EQ(runProgram({VORXE_PATH, schema, file}).status, 0);
    const ProgramRun trace = runProgram({VORXD, "-exi", schema, file});
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(trace.out, sampleTrace(true) + "\nSuccessful parsing of the EXI stream: " + file + "\n");

    const ProgramRun late = runProgram({VORXD, schema, "-ops=-%-%-%-%-", file});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err, "Unable to open file -ops=-%-%-%-%-\n");
}

} // namespace
