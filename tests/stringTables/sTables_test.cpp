#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dynamicArray.h"
#include "hashtable.h"
#include "memManagement.h"
#include "sTables.h"
#include "schemaRelease.h"
#include "schemaSetUp.h"
#include "staticEXIOptions.h"
#include "stringManipulate.h"

namespace {

std::string text(const String& s)
{
    return s.length == 0 ? std::string() : std::string(s.str, s.length);
}

/* A String over the test's own characters, for look-ups. */
String view(const std::string& s)
{
    return String{const_cast<CharType*>(s.data()), s.size()};
}

/* A heap copy of its own, as the value table wants it. */
String heapString(const std::string& s)
{
    CharType* chars = static_cast<CharType*>(malloc(s.size()));
    memcpy(chars, s.data(), s.size());
    return String{chars, s.size()};
}

/* The 46 local names of the XML Schema namespace, EXI 1.0 Appendix D.3. */
const char* const XSD_NAMES[46] = {
    "ENTITIES", "ENTITY", "ID", "IDREF", "IDREFS", "NCName", "NMTOKEN", "NMTOKENS", "NOTATION", "Name",
    "QName", "anySimpleType", "anyType", "anyURI", "base64Binary", "boolean", "byte", "date", "dateTime",
    "decimal", "double", "duration", "float", "gDay", "gMonth", "gMonthDay", "gYear", "gYearMonth",
    "hexBinary", "int", "integer", "language", "long", "negativeInteger", "nonNegativeInteger",
    "nonPositiveInteger", "normalizedString", "positiveInteger", "short", "string", "time", "token",
    "unsignedByte", "unsignedInt", "unsignedLong", "unsignedShort"};

struct UriTableFixture : ::testing::Test
{
    VORXSchema schema{};
    UriTable& uriTable = schema.uriTable;

    void build(boolean withSchema)
    {
        ASSERT_EQ(createDynArray(&uriTable.dynArray, sizeof(UriEntry), 4), VORX_OK);
        ASSERT_EQ(createUriTableEntries(&uriTable, withSchema), VORX_OK);
    }
    void TearDown() override { releaseSchema(&schema); }
};

TEST(SharedStrings, PointAtTheOptionsDocumentCharacters)
{
    struct Case
    {
        const String& str;
        const CharType* chars;
        const char* expected;
    } cases[] = {
        {XML_NAMESPACE, ops_URI_1, "http://www.w3.org/XML/1998/namespace"},
        {XML_SCHEMA_INSTANCE, ops_URI_2, "http://www.w3.org/2001/XMLSchema-instance"},
        {XML_SCHEMA_NAMESPACE, ops_URI_3, "http://www.w3.org/2001/XMLSchema"},
        {URI_1_PFX, ops_PFX_1_0, "xml"},
        {URI_2_PFX, ops_PFX_2_0, "xsi"},
        {URI_1_LN[3], ops_LN_1_3, "space"},
        {URI_2_LN[1], ops_LN_2_1, "type"},
        {URI_3_LN[45], ops_LN_3_45, "unsignedShort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(c.str), c.expected);
        EXPECT_EQ(c.str.str, c.chars);
    }
    EXPECT_EQ(XML_NAMESPACE.length, 36u);
    EXPECT_EQ(XML_SCHEMA_INSTANCE.length, 41u);
    EXPECT_EQ(XML_SCHEMA_NAMESPACE.length, 32u);
}

TEST_F(UriTableFixture, SchemaLessInitialEntries)
{
    build(FALSE);
    ASSERT_EQ(uriTable.count, 3u);
    const char* uris[3] = {"", "http://www.w3.org/XML/1998/namespace", "http://www.w3.org/2001/XMLSchema-instance"};
    const char* prefixes[3] = {"", "xml", "xsi"};
    const std::vector<std::vector<std::string>> names = {{}, {"base", "id", "lang", "space"}, {"nil", "type"}};
    for (SmallIndex u = 0; u < 3; u++) {
        SCOPED_TRACE(u);
        const UriEntry& e = uriTable.uri[u];
        EXPECT_EQ(text(e.uriStr), uris[u]);
        ASSERT_EQ(e.pfxTable.count, 1u);
        EXPECT_EQ(text(e.pfxTable.pfx[0]), prefixes[u]);
        EXPECT_EQ(e.pfxTable.dynArray.chunkEntries, 1u);
        EXPECT_EQ(e.lnTable.dynArray.chunkEntries, 10u);
        ASSERT_EQ(e.lnTable.count, names[u].size());
        for (Index l = 0; l < e.lnTable.count; l++) {
            EXPECT_EQ(text(e.lnTable.ln[l].lnStr), names[u][l]);
            EXPECT_EQ(e.lnTable.ln[l].vxTable, nullptr);
            EXPECT_EQ(e.lnTable.ln[l].elemGrammar, INDEX_MAX);
            EXPECT_EQ(e.lnTable.ln[l].typeGrammar, INDEX_MAX);
        }
    }
    SmallIndex id;
    EXPECT_FALSE(lookupUri(&uriTable, XML_SCHEMA_NAMESPACE, &id));
}

TEST_F(UriTableFixture, XmlSchemaNamesInTheStandardsOrder)
{
    build(TRUE);
    ASSERT_EQ(uriTable.count, 4u);
    const UriEntry& xsd = uriTable.uri[3];
    EXPECT_TRUE(stringEqual(xsd.uriStr, XML_SCHEMA_NAMESPACE));
    EXPECT_EQ(xsd.pfxTable.count, 0u);
    ASSERT_EQ(xsd.lnTable.count, 46u);
    for (Index i = 0; i < 46; i++) {
        SCOPED_TRACE(XSD_NAMES[i]);
        EXPECT_EQ(text(xsd.lnTable.ln[i].lnStr), XSD_NAMES[i]);
        Index id = INDEX_MAX;
        EXPECT_TRUE(lookupLn(&uriTable.uri[3].lnTable, view(XSD_NAMES[i]), &id));
        EXPECT_EQ(id, i);
    }
}

TEST_F(UriTableFixture, LookUps)
{
    build(TRUE);
    SmallIndex uriId = INDEX_MAX;
    Index lnId = INDEX_MAX;
    SmallIndex pfxId = INDEX_MAX;
    String empty;
    getEmptyString(&empty);

    EXPECT_TRUE(lookupLn(&uriTable.uri[3].lnTable, view("anyType"), &lnId));
    EXPECT_EQ(lnId, 12u);
    EXPECT_TRUE(lookupLn(&uriTable.uri[2].lnTable, view("nil"), &lnId));
    EXPECT_EQ(lnId, 0u);
    EXPECT_TRUE(lookupUri(&uriTable, empty, &uriId));
    EXPECT_EQ(uriId, 0u);
    EXPECT_TRUE(lookupUri(&uriTable, view("http://www.w3.org/2001/XMLSchema"), &uriId));
    EXPECT_EQ(uriId, 3u);
    EXPECT_TRUE(lookupPfx(&uriTable.uri[2].pfxTable, view("xsi"), &pfxId));
    EXPECT_EQ(pfxId, 0u);
    EXPECT_TRUE(lookupPfx(&uriTable.uri[0].pfxTable, empty, &pfxId));
    EXPECT_EQ(pfxId, 0u);

    EXPECT_FALSE(lookupLn(&uriTable.uri[2].lnTable, view("nill"), &lnId));
    EXPECT_FALSE(lookupLn(&uriTable.uri[0].lnTable, view("base"), &lnId));
    EXPECT_FALSE(lookupPfx(&uriTable.uri[3].pfxTable, view("xsd"), &pfxId));
    EXPECT_FALSE(lookupUri(&uriTable, view("urn:x"), &uriId));
    EXPECT_FALSE(lookupUri(nullptr, empty, &uriId));
    EXPECT_FALSE(lookupLn(nullptr, empty, &lnId));
}

TEST_F(UriTableFixture, AddedEntriesTakeTheNextIds)
{
    build(FALSE);
    const std::string uri = "urn:example", ln = "item", pfx = "ex";
    SmallIndex uriId;
    EXPECT_EQ(nextEntryId(&uriTable.dynArray), 3u);
    ASSERT_EQ(addUriEntry(&uriTable, view(uri), &uriId), VORX_OK);
    EXPECT_EQ(uriId, 3u);
    UriEntry& e = uriTable.uri[uriId];
    EXPECT_EQ(e.uriStr.str, uri.data()); /* borrowed, not copied */
    EXPECT_EQ(e.pfxTable.count, 0u);
    EXPECT_EQ(e.lnTable.count, 0u);

    Index lnId;
    SmallIndex pfxId;
    EXPECT_EQ(nextEntryId(&uriTable.uri[1].lnTable.dynArray), 4u);
    ASSERT_EQ(addLnEntry(&uriTable.uri[1].lnTable, view(ln), &lnId), VORX_OK);
    EXPECT_EQ(lnId, 4u);
    EXPECT_EQ(nextEntryId(&uriTable.uri[uriId].pfxTable.dynArray), 0u);
    ASSERT_EQ(addPfxEntry(&uriTable.uri[uriId].pfxTable, view(pfx), &pfxId), VORX_OK);
    EXPECT_EQ(pfxId, 0u);
    Index found;
    EXPECT_TRUE(lookupLn(&uriTable.uri[1].lnTable, view("item"), &found));
    EXPECT_EQ(found, 4u);
}

/* A URI of a borrowed schema may have no local-name storage at all: its
 * first name gets id 0 and storage of the table's own, and the header keeps
 * the static count (0) that teardown cuts the table back to. */
TEST(LnTableWithoutStorage, FirstAdditionTakesIdZero)
{
    LnTable names{};
    names.dynArray.entrySize = sizeof(LnEntry);
    EXPECT_EQ(nextEntryId(&names.dynArray), 0u);
    std::string first = "first", second = "second";
    Index id = INDEX_MAX;
    ASSERT_EQ(addLnEntry(&names, view(first), &id), VORX_OK);
    EXPECT_EQ(id, 0u);
    EXPECT_NE(names.ln, nullptr);
    EXPECT_EQ(names.dynArray.chunkEntries, 0u);
    EXPECT_EQ(nextEntryId(&names.dynArray), 1u);
    ASSERT_EQ(addLnEntry(&names, view(second), &id), VORX_OK);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(text(names.ln[1].lnStr), "second");
    destroyDynArray(&names.dynArray);

    /* Static storage is never replaced. */
    LnTable fixed{};
    fixed.dynArray.entrySize = sizeof(LnEntry);
    fixed.dynArray.staticStorage = TRUE;
    EXPECT_EQ(addLnEntry(&fixed, view(first), &id), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(fixed.ln, nullptr);
}

/* A stream with just what the value table needs: a schema-less schema, the
 * default options and an allocation list. */
struct ValueStream : ::testing::Test
{
    VORXSchema schema{};
    EXIStream strm{};

    void open(Index capacity)
    {
        ASSERT_EQ(setUpTestSchema(&schema, false), VORX_OK);
        makeDefaultOpts(&strm.header.opts);
        strm.header.opts.valuePartitionCapacity = capacity;
        ASSERT_EQ(initAllocList(&strm.memList), VORX_OK);
        strm.schema = &schema;
        ASSERT_EQ(createValueTable(&strm.valueTable), VORX_OK);
        /* As stream set-up does for large partitions. */
        if (capacity > 50 && strm.header.opts.valueMaxLength != 0) {
            strm.valueTable.hashTbl = create_hashtable(6151, djbHash, stringEqual);
            ASSERT_NE(strm.valueTable.hashTbl, nullptr);
        }
    }
    void TearDown() override
    {
        releaseValueTable(&strm.valueTable);
        releaseSchema(&schema);
        freeAllocList(&strm.memList);
    }

    void add(const std::string& value, QNameID q) { ASSERT_EQ(addValueEntry(&strm, heapString(value), q), VORX_OK); }
    VxTable* partition(QNameID q) { return schema.uriTable.uri[q.uriId].lnTable.ln[q.lnId].vxTable; }
    std::vector<Index> slots(QNameID q)
    {
        std::vector<Index> out;
        VxTable* vx = partition(q);
        for (Index i = 0; vx != nullptr && i < vx->count; i++)
            out.push_back(vx->vx[i].globalId);
        return out;
    }
    bool findValue(const std::string& value, Index* id) { return lookupValue(&strm.valueTable, view(value), id); }
};

const QNameID XML_BASE{1, 0};
const QNameID XSI_TYPE{2, 1};

TEST_F(ValueStream, WrapLeavesAHoleInTheLocalPartition)
{
    open(2);
    add("A", XML_BASE);
    add("B", XML_BASE);
    add("C", XML_BASE);

    ASSERT_EQ(strm.valueTable.count, 2u);
    EXPECT_EQ(text(strm.valueTable.value[0].valueStr), "C");
    EXPECT_EQ(text(strm.valueTable.value[1].valueStr), "B");
    EXPECT_EQ(strm.valueTable.globalId, 1u);
    EXPECT_EQ(slots(XML_BASE), (std::vector<Index>{INDEX_MAX, 1, 0}));
    EXPECT_EQ(strm.valueTable.value[0].locValuePartition.vxEntryId, 2u);

    Index id = INDEX_MAX;
    EXPECT_FALSE(lookupVx(&strm.valueTable, partition(XML_BASE), view("A"), &id));
    EXPECT_TRUE(lookupVx(&strm.valueTable, partition(XML_BASE), view("C"), &id));
    EXPECT_EQ(id, 2u);
    EXPECT_FALSE(findValue("A", &id));
    EXPECT_TRUE(findValue("B", &id));
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(lookupVx(&strm.valueTable, partition(XSI_TYPE), view("B"), &id));
}

TEST_F(ValueStream, CapacityOneReplacesEntryZeroEachTime)
{
    open(1);
    add("x", XML_BASE);
    add("y", XSI_TYPE);
    add("z", XML_BASE);
    ASSERT_EQ(strm.valueTable.count, 1u);
    EXPECT_EQ(strm.valueTable.globalId, 0u);
    EXPECT_EQ(text(strm.valueTable.value[0].valueStr), "z");
    EXPECT_EQ(slots(XML_BASE), (std::vector<Index>{INDEX_MAX, 0}));
    EXPECT_EQ(slots(XSI_TYPE), (std::vector<Index>{INDEX_MAX}));
}

TEST_F(ValueStream, HashedLookUpsNeverHitAReplacedValue)
{
    open(51);
    ASSERT_NE(strm.valueTable.hashTbl, nullptr);
    for (int i = 0; i < 52; i++)
        add("v" + std::to_string(i), i % 2 == 0 ? XML_BASE : XSI_TYPE);

    ASSERT_EQ(strm.valueTable.count, 51u);
    EXPECT_EQ(strm.valueTable.globalId, 1u);
    Index id = INDEX_MAX;
    EXPECT_FALSE(findValue("v0", &id));
    ASSERT_TRUE(findValue("v51", &id));
    EXPECT_EQ(id, 0u);
    for (Index i = 1; i < 51; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(findValue("v" + std::to_string(i), &id));
        EXPECT_EQ(id, i);
    }
    /* v0 was slot 0 of xml:base; v51 took slot 25 of xsi:type. */
    EXPECT_EQ(slots(XML_BASE)[0], INDEX_MAX);
    EXPECT_EQ(slots(XSI_TYPE)[25], 0u);
    EXPECT_TRUE(lookupVx(&strm.valueTable, partition(XSI_TYPE), view("v51"), &id));
    EXPECT_EQ(id, 25u);
}

/* Equal strings in the table must not leave a hash key behind that points
 * at the characters of a replaced value. */
TEST_F(ValueStream, HashedEqualValuesSurviveReplacement)
{
    open(51);
    add("dup", XML_BASE); /* 0 */
    add("dup", XSI_TYPE); /* 1 */
    for (int i = 2; i < 51; i++)
        add("f" + std::to_string(i), XML_BASE);
    Index id = INDEX_MAX;
    ASSERT_TRUE(findValue("dup", &id));
    EXPECT_EQ(id, 1u);

    add("n0", XML_BASE); /* replaces the older "dup" */
    ASSERT_TRUE(findValue("dup", &id));
    EXPECT_EQ(id, 1u);
    add("n1", XML_BASE); /* replaces the newer one */
    EXPECT_FALSE(findValue("dup", &id));

    add("f2", XSI_TYPE); /* an equal string replaces its own entry 2 */
    ASSERT_TRUE(findValue("f2", &id));
    EXPECT_EQ(id, 2u);
    EXPECT_TRUE(findValue("n0", &id));
    EXPECT_EQ(id, 0u);
}

TEST_F(ValueStream, NoPartitionRefusesWithoutTakingTheCharacters)
{
    open(0);
    String value = heapString("kept");
    EXPECT_EQ(addValueEntry(&strm, value, XML_BASE), VORX_INCONSISTENT_PROC_STATE);
    EXPECT_EQ(strm.valueTable.count, 0u);
    EXPECT_EQ(partition(XML_BASE), nullptr);
    free(value.str);
}

} // namespace
