#include "grammarGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "bitString.h"
#include "generatedSchema.h"
#include "parserHarness.h"
#include "schemaReading.h"
#include "stringManipulate.h"
#include "traceReplayer.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Has URI id 1 in the lists expected below, between the empty namespace at 0 and XSI at 2; XSD is
// 3.
const char* const XML_NS = "http://www.w3.org/XML/1998/namespace";

// Compares with stringCompare, the library's own order, and not with that of std::string. Equal
// neighbours count as sorted, so this does not rule out duplicates.
bool sorted(const Names& names)
{
    return std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return stringCompare(String{const_cast<char*>(a.data()), a.size()},
                             String{const_cast<char*>(b.data()), b.size()}) < 0;
    });
}

TEST(GrammarGenerator, UrisAndTargetNamespaceIdsAfterSorting)
{
    SchemaReading r(SchemaReading::encoded({xsd("targetNamespace='urn:b'", "<xs:element name='y'/>"),
                                            xsd("targetNamespace='urn:a'", "<xs:element name='x'/>"),
                                            xsd("", "<xs:element name='z'/><xs:element name='w'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    EXPECT_EQ(r.uris(), (Names{"", XML_NS, XSI, XSD, "urn:a", "urn:b"}));
    // Tables stay in document order while URIs are sorted. The first document's urn:b ends up
    // after urn:a, so its id must be 5; an id kept from the order of reading would be 4.
    EXPECT_EQ(r.table(0).globalDefs.targetNsId, 5u);
    EXPECT_EQ(r.table(1).globalDefs.targetNsId, 4u);
    EXPECT_EQ(r.table(2).globalDefs.targetNsId, 0u);
    // the empty namespace starts without names: all of them are sorted
    EXPECT_EQ(r.localNames(""), (Names{"w", "z"}));
}

TEST(GrammarGenerator, InitialLocalNamesKeepTheirIds)
{
    SchemaReading r(SchemaReading::encoded(
        {xsd("targetNamespace='http://www.w3.org/2001/XMLSchema'",
             "<xs:element name='zeta'/><xs:element name='alpha'/><xs:element name='Beta'/>"),
         xsd("targetNamespace='http://www.w3.org/XML/1998/namespace'",
             "<xs:attribute name='lang'/><xs:attributeGroup name='specialAttrs'/><xs:attribute name='a'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    const Names xsdNames = r.localNames(XSD);
    ASSERT_EQ(xsdNames.size(), SIMPLE_TYPE_COUNT + 3u);
    EXPECT_EQ(xsdNames[0], "ENTITIES");
    EXPECT_EQ(xsdNames[SIMPLE_TYPE_COUNT - 1], "unsignedShort");
    EXPECT_EQ(r.localNames(XSD, SIMPLE_TYPE_COUNT), (Names{"Beta", "alpha", "zeta"}));
    EXPECT_TRUE(sorted(r.localNames(XSD, SIMPLE_TYPE_COUNT)));
    // built-in type grammars still hang on names 0 to 45
    const LnTable& ln = r.schema.uriTable.uri[3].lnTable;
    for (Index i = 0; i < SIMPLE_TYPE_COUNT; i++)
        EXPECT_EQ(ln.ln[i].typeGrammar, i);
    EXPECT_EQ(ln.ln[SIMPLE_TYPE_COUNT].typeGrammar, INDEX_MAX);
    // an attribute group's name pre-populates nothing
    EXPECT_EQ(r.localNames(XML_NS), (Names{"base", "id", "lang", "space", "a"}));
    EXPECT_EQ(r.table(0).globalDefs.targetNsId, 3u);
    EXPECT_EQ(r.table(1).globalDefs.targetNsId, 1u);
}

/* EXI 1.0 §7.3.1 and D.3: only the names of attribute and element
 * declarations and of type definitions pre-populate the local-name
 * partitions. The names of a model group (agroup) and of attribute groups
 * (aattrs, specialAttrs) do not, so urn:t holds root, rootType, subType
 * (2-bit ids) and the XML namespace its 4 initial names (lang: 2 bits).
 * <t:root xsi:type="t:subType" b="true" xml:lang="en"><c>false</c></t:root>,
 * strict, against streams made by the standard's rules. */
TEST(GrammarGenerator, GroupNamesTakeNoStringTableIds)
{
    const std::string main = xsd(
        "xmlns:t='urn:t' targetNamespace='urn:t'",
        "<xs:import namespace='http://www.w3.org/XML/1998/namespace'/>"
        "<xs:attributeGroup name='aattrs'><xs:attribute name='b' type='xs:boolean'/></xs:attributeGroup>"
        "<xs:group name='agroup'><xs:sequence><xs:element name='c' type='xs:boolean'/></xs:sequence></xs:group>"
        "<xs:complexType name='rootType'><xs:group ref='t:agroup'/><xs:attributeGroup ref='t:aattrs'/>"
        "<xs:anyAttribute namespace='##any' processContents='lax'/></xs:complexType>"
        "<xs:complexType name='subType'><xs:complexContent><xs:extension base='t:rootType'/>"
        "</xs:complexContent></xs:complexType>"
        "<xs:element name='root' type='t:rootType'/>");
    // The XML namespace as xml.xsd declares it: attributes and an attribute group.
    const std::string xmlNs =
        xsd("targetNamespace='http://www.w3.org/XML/1998/namespace'",
            "<xs:attribute name='lang' type='xs:language'/><xs:attribute name='space' type='xs:NCName'/>"
            "<xs:attributeGroup name='specialAttrs'><xs:attribute ref='xml:lang'/>"
            "<xs:attribute ref='xml:space'/></xs:attributeGroup>");
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({main, xmlNs}), VORX_OK);
    EXPECT_EQ(localNamesOf(*gen.get(), "urn:t"), (Names{"root", "rootType", "subType"}));
    EXPECT_EQ(localNamesOf(*gen.get(), XML_NS), (Names{"base", "id", "lang", "space"}));
    EXPECT_EQ(localNamesOf(*gen.get(), ""), (Names{"b", "c"}));
    EXPECT_EQ(uriNames(*gen.get()).size(), 5u);

    std::vector<TraceEvent> events;
    std::string error;
    ASSERT_TRUE(parseTrace("SD\nSE\turn:t\troot\t\n"
                           "AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\t\t{urn:t}subType\n"
                           "AT\t\tb\t\ttrue\nAT\thttp://www.w3.org/XML/1998/namespace\tlang\t\ten\n"
                           "SE\t\tc\t\nCH\tfalse\nEE\nEE\nED\n",
                           events, &error))
        << error;
    /* rootType's first rule: AT(b) 0, AT(*) 1, SE(c) 2 and, strict, for a
     * type with a named sub-type, AT(xsi:type) 3.0: 2 bits. subType's:
     * the same without xsi:type, still 2 bits; after AT(b), AT(*) 0 and
     * SE(c) 1: 1 bit. A URI of the 5 takes 3 bits (id + 1); a local name
     * found is the Unsigned Integer 0 and its id. */
    const struct
    {
        const char* name;
        unsigned char enumOpt;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"bitpacked",
         ENUM_OPT_STRICT,
         bitsToBytes("10000000"                                        // header
                     "0"                                               // SE(root) of SE(root), SE(*)
                     "11 101 00000000 10"                              // AT(xsi:type) t:subType, id 2 of 3
                     "00 1"                                            // AT(b) true
                     "0 010 00000000 10 00000100 01100101 01101110"    // AT(*) xml:lang, id 2 of 4; "en"
                     "1 0")},                                          // SE(c) false; EE, EE, ED: 0 bits
        {"bytealigned",
         ENUM_OPT_STRICT | ENUM_OPT_BYTE_ALIGNMENT,
         {0x80, 0x00, 0x03, 0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x04, 0x65, 0x6E, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.enumOpt = c.enumOpt;
        std::vector<unsigned char> bytes;
        std::string message;
        ASSERT_EQ(replayTrace(events, opts, gen.get(), BinaryForm::BASE64, bytes, false, &message), VORX_OK)
            << message;
        EXPECT_EQ(bytes, c.bytes);
        DecodeSetup setup(opts);
        setup.schema = gen.get();
        const DecodeOutcome out = decodeStream(c.bytes, setup);
        ASSERT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
        EXPECT_EQ(out.events, events);
    }
}

TEST(GrammarGenerator, ADocumentThatDefinesNothing)
{
    // No child element: its namespace never enters the URI table, and
    // nothing refers to it.
    const std::string empty = xsd("targetNamespace='urn:empty'", "");
    {
        SchemaReading r(SchemaReading::encoded({empty}));
        ASSERT_EQ(r.result, VORX_OK);
        EXPECT_EQ(r.uris().size(), 4u);
        // URI_MAX stands for a target namespace without an entry in the URI table, so it must not
        // be used as an index.
        EXPECT_EQ(r.table(0).globalDefs.targetNsId, URI_MAX);
    }
    {
        // The second document brings the namespace in, and the empty one read before it must get
        // the same id. Its target therefore has to be settled after the later documents are read.
        SchemaReading r(SchemaReading::encoded({empty, xsd("targetNamespace='urn:empty'", "<xs:element name='e'/>")}));
        ASSERT_EQ(r.result, VORX_OK);
        EXPECT_EQ(r.table(0).globalDefs.targetNsId, 4u);
        EXPECT_EQ(r.table(1).globalDefs.targetNsId, 4u);
    }
    {
        // an annotation is a child: the namespace gets its entry
        SchemaReading r(SchemaReading::encoded({xsd("targetNamespace='urn:empty'", "<xs:annotation/>")}));
        ASSERT_EQ(r.result, VORX_OK);
        EXPECT_EQ(r.table(0).globalDefs.targetNsId, 4u);
    }
}

TEST(GrammarGenerator, TheSchemaForSchemasWithTheXmlNamespace)
{
    const std::vector<unsigned char> xmlSchema = sharedStream("data/xsd/exi/XMLSchema.xsd.oob.exi");
    const std::vector<unsigned char> xml = sharedStream("data/xsd/exi/xml.xsd.oob.exi");
    if (xmlSchema.empty() || xml.empty())
        GTEST_SKIP() << "shared data absent";
    SchemaReading r({xmlSchema, xml});
    ASSERT_EQ(r.result, VORX_OK);
    EXPECT_EQ(r.uris(), (Names{"", XML_NS, XSI, XSD}));
    const Names unqualified = r.localNames("");
    ASSERT_EQ(unqualified.size(), 34u); // the unqualified attributes of the schema for schemas
    EXPECT_EQ(unqualified.front(), "abstract");
    EXPECT_EQ(unqualified.back(), "xpath");
    // xml.xsd declares only the four initial names; its attribute group
    // specialAttrs, and the 14 groups and attribute groups of the schema for
    // schemas, pre-populate nothing
    EXPECT_EQ(r.localNames(XML_NS), (Names{"base", "id", "lang", "space"}));
    EXPECT_EQ(r.localNames(XSI).size(), 2u);
    const Names xsdNames = r.localNames(XSD);
    EXPECT_EQ(xsdNames.size(), 126u); // the 46 built-in names, then 80 in sorted order
    for (const char* group : {"allModel", "attrDecls", "occurs", "schemaTop", "simpleRestrictionModel"})
        EXPECT_EQ(std::count(xsdNames.begin(), xsdNames.end(), group), 0) << group;
    EXPECT_TRUE(sorted(r.localNames(XSD, SIMPLE_TYPE_COUNT)));
    EXPECT_EQ(r.table(0).globalDefs.targetNsId, 3u);
    EXPECT_EQ(r.table(1).globalDefs.targetNsId, 1u);
    // the import of the XML namespace is linked: attributeGroup ref xml:specialAttrs
    EXPECT_NE(r.global(1, &TreeTable::attrGroupTbl, "specialAttrs"), nullptr);
}

TEST(GrammarGenerator, TheOptionsSchema)
{
    const std::vector<unsigned char> options = sharedStream("data/xsd/exi/EXIOptions.xsd.oob.exi");
    if (options.empty())
        GTEST_SKIP() << "shared data absent";
    SchemaReading r({options});
    ASSERT_EQ(r.result, VORX_OK);
    EXPECT_EQ(r.uris(), (Names{"", XML_NS, XSI, XSD, "http://www.w3.org/2009/exi"}));
    // The options schema adds no unqualified names, so the empty namespace stays without any.
    EXPECT_EQ(r.localNames(""), Names{});
    const Names exi = r.localNames("http://www.w3.org/2009/exi");
    EXPECT_EQ(exi.size(), 39u);
    EXPECT_EQ(exi.front(), "alignment");
    EXPECT_TRUE(sorted(exi));
    // The document refers to built-in types but adds no names to their namespace. Adding 0u makes
    // the expression unsigned, to match size() in the comparison.
    EXPECT_EQ(r.localNames(XSD).size(), SIMPLE_TYPE_COUNT + 0u);
}

/* The conformance schema sets, each as its .oob.exi streams in the order
 * of its order.txt. */
struct SchemaSet
{
    std::string name;
    std::vector<std::vector<unsigned char>> streams;
};

// Returns an empty list when the corpus directory is absent, which the test takes as its reason to
// skip. Directories without a readable order.txt are not counted as sets.
std::vector<SchemaSet> conformanceSchemaSets()
{
    std::vector<SchemaSet> sets;
    const fs::path base = fs::path(VORX_SHARED_DIR) / "conformance" / "schema-informed" / "schemas";
    if (!fs::is_directory(base))
        return sets;
    for (const auto& dir : fs::directory_iterator(base)) {
        SchemaSet set;
        set.name = dir.path().filename().string();
        std::string order;
        if (!readFileBytes((dir.path() / "order.txt").string(), order))
            continue;
        std::istringstream lines(order);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty())
                continue;
            // The order file names the plain streams, and the out-of-band ones sit beside them:
            // 01-a.xsd.exi becomes 01-a.xsd.oob.exi.
            const std::string oob = line.substr(0, line.size() - std::string(".exi").size()) + ".oob.exi";
            std::string bytes;
            // A missing stream fails the test but does not end the loop, so the others that are
            // missing get reported too.
            if (!readFileBytes((dir.path() / oob).string(), bytes))
                ADD_FAILURE() << "missing " << oob << " in " << set.name;
            set.streams.emplace_back(bytes.begin(), bytes.end());
        }
        sets.push_back(std::move(set));
    }
    // A directory iterator gives its entries in no specified order; sorting makes runs comparable.
    std::sort(sets.begin(), sets.end(), [](const SchemaSet& a, const SchemaSet& b) { return a.name < b.name; });
    return sets;
}

TEST(GrammarGenerator, EveryConformanceSchemaSetReadsAndResolves)
{
    const std::vector<SchemaSet> sets = conformanceSchemaSets();
    if (sets.empty())
        GTEST_SKIP() << "conformance corpus absent";
    // An exact count, so a set that is lost or skipped does not go unnoticed. Adding a set to the
    // corpus means changing it.
    EXPECT_EQ(sets.size(), 26u);
    for (const SchemaSet& set : sets) {
        SCOPED_TRACE(set.name);
        SchemaReading r(set.streams);
        EXPECT_EQ(r.result, VORX_OK);
        // After success the documents must number exactly the streams given, with none added for
        // an import; after a failure none may be left.
        EXPECT_EQ(r.docs.count, r.result == VORX_OK ? set.streams.size() : 0u); // all satisfied by the set
    }
}

TEST(GrammarGenerator, PublicEntry)
{
    std::vector<unsigned char> doc = encodeSchemaFixture(xsd("targetNamespace='urn:a'", "<xs:element name='e'/>"));
    std::vector<unsigned char> importing =
        encodeSchemaFixture(xsd("", "<xs:import namespace='urn:missing'/><xs:element name='e'/>"));
    // The buffers lie over doc and importing, which must stay alive and unchanged until the last
    // case has run.
    BinaryBuffer buffers[] = {bufferOver(doc)};
    BinaryBuffer importBuffer[] = {bufferOver(importing)};
    EXIOptions opts = schemaDocumentOptions();
    struct Case
    {
        const char* what;
        BinaryBuffer* buffers;
        unsigned int count;
        SchemaFormat format;
        EXIOptions* opts;
        errorCode code;
    };
    // The array holds one buffer while one case passes a count of MAX_SCHEMA_DOCUMENTS + 1, so the
    // count has to be refused before the buffers are read. The last case has an import of
    // urn:missing that no document of the set satisfies.
    const Case cases[] = {
        {"a document", buffers, 1, SCHEMA_FORMAT_XSD_EXI, &opts, VORX_OK},
        {"no document", buffers, 0, SCHEMA_FORMAT_XSD_EXI, &opts, VORX_INVALID_VORX_CONFIGURATION},
        {"no buffers", nullptr, 1, SCHEMA_FORMAT_XSD_EXI, &opts, VORX_NULL_POINTER_REF},
        {"too many documents", buffers, MAX_SCHEMA_DOCUMENTS + 1, SCHEMA_FORMAT_XSD_EXI, &opts,
         VORX_OUT_OF_BOUND_BUFFER},
        {"a format that is not read", buffers, 1, SCHEMA_FORMAT_XSD_XML, &opts, VORX_NOT_IMPLEMENTED_YET},
        {"no options anywhere", buffers, 1, SCHEMA_FORMAT_XSD_EXI, nullptr, VORX_HEADER_OPTIONS_MISMATCH},
        {"a missing import without callback", importBuffer, 1, SCHEMA_FORMAT_XSD_EXI, &opts,
         VORX_INVALID_VORX_CONFIGURATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VORXSchema schema;
        // The garbage also gives the null checks below their force: a return on a bad argument
        // that left the record alone would show 0xA5 bytes there instead of null.
        std::memset(static_cast<void*>(&schema), 0xA5, sizeof schema); // not read on entry
        errorCode err;
        {
            // The inner block ends the quiet before the checks, so that their failure messages are
            // printed.
            QuietStdout quiet;
            err = generateSchemaInformedGrammars(c.buffers, c.count, c.format, c.opts, &schema, nullptr);
        }
        EXPECT_EQ(err, c.code);
        if (err != VORX_OK) {
            // a failed generation leaves an empty record: releasing it is harmless
            EXPECT_EQ(schema.uriTable.uri, nullptr);
            EXPECT_EQ(schema.memList.firstBlock, nullptr);
        }
        destroySchema(&schema);
    }
}

TEST(GrammarGenerator, TwoReadingsGiveIndependentRecords)
{
    // Both readings are alive together, so state shared between them would show: the second must
    // leave the first's names in place and have a URI table of its own.
    SchemaReading a(SchemaReading::encoded({xsd("targetNamespace='urn:a'", "<xs:element name='x'/>")}));
    SchemaReading b(SchemaReading::encoded({xsd("targetNamespace='urn:b'", "<xs:element name='y'/>")}));
    ASSERT_EQ(a.result, VORX_OK);
    ASSERT_EQ(b.result, VORX_OK);
    EXPECT_EQ(a.uris().back(), "urn:a");
    EXPECT_EQ(b.uris().back(), "urn:b");
    EXPECT_NE(a.schema.uriTable.uri, b.schema.uriTable.uri);
}

} // namespace
