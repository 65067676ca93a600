/*
 * Checks the string tables for URIs, prefixes, local names and values, from their initial entries
 * to a full encode and decode. The first fixture builds a URI table and checks ids, look-ups and
 * additions. ValueStream sets up a stream with a bounded value table: a value gets a global slot,
 * reused in turn once the capacity is reached, and a local id in its name's partition, which goes
 * on counting. The last test writes documents that keep wrapping the table, compares them with
 * recorded bytes and decodes them again, so that both sides must number their values alike.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "documentWriter.h"
#include "dynamicArray.h"
#include "hashtable.h"
#include "memManagement.h"
#include "sTables.h"
#include "schemaRelease.h"
#include "schemaSetUp.h"
#include "staticEXIOptions.h"
#include "stringManipulate.h"

namespace {

// The length is tested first so that the pointer of an empty String is not used.
std::string text(const String& s)
{
    return s.length == 0 ? std::string() : std::string(s.str, s.length);
}

/* The 46 local names of the XML Schema namespace, EXI 1.0 Appendix D.3. */
const char* const XSD_NAMES[46] = {
    "ENTITIES", "ENTITY", "ID", "IDREF", "IDREFS", "NCName", "NMTOKEN", "NMTOKENS", "NOTATION", "Name",
    "QName", "anySimpleType", "anyType", "anyURI", "base64Binary", "boolean", "byte", "date", "dateTime",
    "decimal", "double", "duration", "float", "gDay", "gMonth", "gMonthDay", "gYear", "gYearMonth",
    "hexBinary", "int", "integer", "language", "long", "negativeInteger", "nonNegativeInteger",
    "nonPositiveInteger", "normalizedString", "positiveInteger", "short", "string", "time", "token",
    "unsignedByte", "unsignedInt", "unsignedLong", "unsignedShort"};

// A test calls build first, since the table has no entries before it. TearDown then gives the
// tables back through the schema that holds them.
struct UriTableFixture : ::testing::Test
{
    VORXSchema schema{};
    UriTable& uriTable = schema.uriTable;

    void build(boolean withSchema)
    {
        // The array has to exist before createUriTableEntries can put entries into it.
        ASSERT_EQ(createDynArray(&uriTable.dynArray, sizeof(UriEntry), 4), VORX_OK);
        ASSERT_EQ(createUriTableEntries(&uriTable, withSchema), VORX_OK);
    }
    void TearDown() override { releaseSchema(&schema); }
};

TEST(SharedStrings, PointAtTheOptionsDocumentCharacters)
{
    struct Case
    {
        // A reference, so the check below sees the shared constant itself and not a copy of it.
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
        // Equal text is not enough: the pointers must be the same, which shows that the characters
        // exist once and are shared with the options document.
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
    // The position of a name is its id, so this order is part of the expectation: "space" is local
    // name 3 of URI 1.
    const std::vector<std::vector<std::string>> names = {{}, {"base", "id", "lang", "space"}, {"nil", "type"}};
    for (SmallIndex u = 0; u < 3; u++) {
        SCOPED_TRACE(u);
        const UriEntry& e = uriTable.uri[u];
        EXPECT_EQ(text(e.uriStr), uris[u]);
        ASSERT_EQ(e.pfxTable.count, 1u);
        EXPECT_EQ(text(e.pfxTable.pfx[0]), prefixes[u]);
        // The growth steps differ: prefix tables grow by one entry and local-name tables by ten.
        EXPECT_EQ(e.pfxTable.dynArray.chunkEntries, 1u);
        EXPECT_EQ(e.lnTable.dynArray.chunkEntries, 10u);
        ASSERT_EQ(e.lnTable.count, names[u].size());
        for (Index l = 0; l < e.lnTable.count; l++) {
            EXPECT_EQ(text(e.lnTable.ln[l].lnStr), names[u][l]);
            // A name starts without a value partition, and INDEX_MAX marks that it has no element
            // or type grammar.
            EXPECT_EQ(e.lnTable.ln[l].vxTable, nullptr);
            EXPECT_EQ(e.lnTable.ln[l].elemGrammar, INDEX_MAX);
            EXPECT_EQ(e.lnTable.ln[l].typeGrammar, INDEX_MAX);
        }
    }
    SmallIndex id;
    // Without a schema the XML Schema namespace must be missing, so the next URI added gets id 3.
    EXPECT_FALSE(lookupUri(&uriTable, XML_SCHEMA_NAMESPACE, &id));
}

TEST_F(UriTableFixture, XmlSchemaNamesInTheStandardsOrder)
{
    build(TRUE);
    ASSERT_EQ(uriTable.count, 4u);
    const UriEntry& xsd = uriTable.uri[3];
    EXPECT_TRUE(stringEqual(xsd.uriStr, XML_SCHEMA_NAMESPACE));
    // The XML Schema URI comes without a prefix, unlike the three before it.
    EXPECT_EQ(xsd.pfxTable.count, 0u);
    ASSERT_EQ(xsd.lnTable.count, 46u);
    for (Index i = 0; i < 46; i++) {
        SCOPED_TRACE(XSD_NAMES[i]);
        EXPECT_EQ(text(xsd.lnTable.ln[i].lnStr), XSD_NAMES[i]);
        Index id = INDEX_MAX;
        // Looks the name up again, so a name that is stored but cannot be found, or is found under
        // another id, fails here.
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
    // The empty string is a real entry, both as URI 0 and as that URI's prefix 0, so look-ups have
    // to accept it.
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

    // "nill" begins with the stored "nil", so a comparison that stops at the shorter length would
    // wrongly find it.
    EXPECT_FALSE(lookupLn(&uriTable.uri[2].lnTable, view("nill"), &lnId));
    // "base" belongs to URI 1. A look-up must stay within the table it is given.
    EXPECT_FALSE(lookupLn(&uriTable.uri[0].lnTable, view("base"), &lnId));
    EXPECT_FALSE(lookupPfx(&uriTable.uri[3].pfxTable, view("xsd"), &pfxId));
    EXPECT_FALSE(lookupUri(&uriTable, view("urn:x"), &uriId));
    // A null table counts as one without entries.
    EXPECT_FALSE(lookupUri(nullptr, empty, &uriId));
    EXPECT_FALSE(lookupLn(nullptr, empty, &lnId));
}

TEST_F(UriTableFixture, AddedEntriesTakeTheNextIds)
{
    build(FALSE);
    // These strings have to outlive the table entries, which point at their characters.
    const std::string uri = "urn:example", ln = "item", pfx = "ex";
    SmallIndex uriId;
    // The id is known before the entry is added, and the addition must then hand out that same
    // number.
    EXPECT_EQ(nextEntryId(&uriTable.dynArray), 3u);
    ASSERT_EQ(addUriEntry(&uriTable, view(uri), &uriId), VORX_OK);
    EXPECT_EQ(uriId, 3u);
    // Refers into the table's array, so it is read before anything else is added.
    UriEntry& e = uriTable.uri[uriId];
    EXPECT_EQ(e.uriStr.str, uri.data()); /* borrowed, not copied */
    EXPECT_EQ(e.pfxTable.count, 0u);
    EXPECT_EQ(e.lnTable.count, 0u);

    Index lnId;
    SmallIndex pfxId;
    // URI 1 starts with four names, ids 0 to 3.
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
    // An empty table still has to know the size of an entry, because its first addition allocates
    // by it.
    names.dynArray.entrySize = sizeof(LnEntry);
    EXPECT_EQ(nextEntryId(&names.dynArray), 0u);
    std::string first = "first", second = "second";
    Index id = INDEX_MAX;
    ASSERT_EQ(addLnEntry(&names, view(first), &id), VORX_OK);
    EXPECT_EQ(id, 0u);
    EXPECT_NE(names.ln, nullptr);
    // The header still says 0 although entries were added, so the number that was static can be
    // read from it.
    EXPECT_EQ(names.dynArray.chunkEntries, 0u);
    EXPECT_EQ(nextEntryId(&names.dynArray), 1u);
    ASSERT_EQ(addLnEntry(&names, view(second), &id), VORX_OK);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(text(names.ln[1].lnStr), "second");
    // No schema owns this table, so the test frees its storage itself.
    destroyDynArray(&names.dynArray);

    /* Static storage is never replaced. */
    LnTable fixed{};
    fixed.dynArray.entrySize = sizeof(LnEntry);
    // Marks the storage as not replaceable. With no room in it, the addition fails and ln stays
    // null.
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

    // The capacity has to be in the options before the table is created and before the hash is
    // decided on. A failed ASSERT returns from open alone, so the test body would still run on.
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
            strm.valueTable.hashTbl = createValueHash(&strm.valueTable, 6151);
            ASSERT_NE(strm.valueTable.hashTbl, nullptr);
        }
    }
    void TearDown() override
    {
        releaseValueTable(&strm.valueTable);
        releaseSchema(&schema);
        freeAllocList(&strm.memList);
    }

    void add(const std::string& value, QNameID q) { ASSERT_EQ(addValueEntry(&strm, view(value), q), VORX_OK); }
    // Null until the name has been given its first value, so callers have to check it.
    VxTable* partition(QNameID q) { return schema.uriTable.uri[q.uriId].lnTable.ln[q.lnId].vxTable; }
    // Lists the global slot for each local id in order, with INDEX_MAX where the value has been
    // replaced. A partition that does not exist gives an empty list.
    std::vector<Index> slots(QNameID q)
    {
        std::vector<Index> out;
        VxTable* vx = partition(q);
        for (Index i = 0; vx != nullptr && i < vx->count; i++)
            out.push_back(localValueGlobalId(vx, i));
        return out;
    }
    bool findValue(const std::string& value, Index* id) { return lookupValue(&strm.valueTable, view(value), id); }
};

// Pairs of URI id and local-name id from the initial entries: name 0 of URI 1 is xml:base, and
// name 1 of URI 2 is xsi:type.
const QNameID XML_BASE{1, 0};
const QNameID XSI_TYPE{2, 1};

TEST_F(ValueStream, WrapLeavesAHoleInTheLocalPartition)
{
    open(2);
    add("A", XML_BASE);
    add("B", XML_BASE);
    // Both slots are taken, so C replaces A in global slot 0. It still gets a new local id, 2, and
    // local id 0 becomes a hole.
    add("C", XML_BASE);

    ASSERT_EQ(strm.valueTable.count, 2u);
    EXPECT_EQ(text(strm.valueTable.value[0].valueStr), "C");
    EXPECT_EQ(text(strm.valueTable.value[1].valueStr), "B");
    // Slot 0 was just reused, so slot 1, holding B, is the next to go.
    EXPECT_EQ(strm.valueTable.globalId, 1u);
    EXPECT_EQ(slots(XML_BASE), (std::vector<Index>{INDEX_MAX, 1, 0}));
    // The global entry remembers its local id, which is what lets a later replacement find the
    // local slot to empty.
    EXPECT_EQ(strm.valueTable.value[0].locValuePartition.vxEntryId, 2u);

    Index id = INDEX_MAX;
    EXPECT_FALSE(lookupVx(&strm.valueTable, partition(XML_BASE), view("A"), &id));
    EXPECT_TRUE(lookupVx(&strm.valueTable, partition(XML_BASE), view("C"), &id));
    EXPECT_EQ(id, 2u);
    EXPECT_FALSE(findValue("A", &id));
    EXPECT_TRUE(findValue("B", &id));
    EXPECT_EQ(id, 1u);
    // B is in the global table but was added under xml:base, so it is no local hit for xsi:type.
    EXPECT_FALSE(lookupVx(&strm.valueTable, partition(XSI_TYPE), view("B"), &id));
}

TEST_F(ValueStream, CapacityOneReplacesEntryZeroEachTime)
{
    open(1);
    // The three values take global slot 0 in turn. x and z get local ids 0 and 1 of xml:base, y
    // gets local id 0 of xsi:type, and z is the sole survivor.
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
    // One value more than fits: v51 replaces v0 in slot 0. Even numbers go to xml:base and odd
    // ones to xsi:type, so v51 is the 26th there and gets local id 25.
    for (int i = 0; i < 52; i++)
        add("v" + std::to_string(i), i % 2 == 0 ? XML_BASE : XSI_TYPE);

    ASSERT_EQ(strm.valueTable.count, 51u);
    EXPECT_EQ(strm.valueTable.globalId, 1u);
    Index id = INDEX_MAX;
    // The hash must have lost v0 when its slot was reused, or this would lead to the slot that now
    // holds v51.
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

/* A value added as one the hash does not hold goes in under the hash it
 * was given, and a wrapped table still takes out the value it replaces:
 * the hash keeps exactly the table's values. */
TEST_F(ValueStream, UnseenValuesAreHashedLikeAnyOther)
{
    open(51);
    for (int i = 0; i < 60; i++) {
        const std::string v = "u" + std::to_string(i);
        // The caller passes the hash in, and it has to be the one a look-up computes for the same
        // text, or the value could not be found again.
        ASSERT_EQ(addUnseenValueEntry(&strm, view(v), XML_BASE, textHash(view(v))), VORX_OK);
    }
    EXPECT_EQ(hashtable_count(strm.valueTable.hashTbl), 51u);
    Index id = INDEX_MAX;
    for (int i = 0; i < 60; i++) {
        SCOPED_TRACE(i);
        // The last nine values, u51 to u59, replaced u0 to u8, so the live ones start at 9. A
        // value's slot is its number modulo 51: u55 is in slot 4.
        EXPECT_EQ(findValue("u" + std::to_string(i), &id), i >= 9);
        if (i >= 9) {
            EXPECT_EQ(id, (Index)(i % 51));
        }
    }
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
    // With two equal values the look-up gives the newer one.
    EXPECT_EQ(id, 1u);

    add("n0", XML_BASE); /* replaces the older "dup" */
    ASSERT_TRUE(findValue("dup", &id));
    // Removing the older value must not take the newer one's hash entry with it, although their
    // texts are equal.
    EXPECT_EQ(id, 1u);
    add("n1", XML_BASE); /* replaces the newer one */
    // Both copies are gone now, so an entry left over from either would be a false hit.
    EXPECT_FALSE(findValue("dup", &id));

    // Slot 2 holds "f2" itself. The old entry leaves the hash and the new one goes in under the
    // same text, which must end with the new one present.
    add("f2", XSI_TYPE); /* an equal string replaces its own entry 2 */
    ASSERT_TRUE(findValue("f2", &id));
    EXPECT_EQ(id, 2u);
    EXPECT_TRUE(findValue("n0", &id));
    EXPECT_EQ(id, 0u);
}

/* A bounded table keeps only each partition's live window: a long run of
 * values leaves the storage of its partitions at their live values, while
 * their local ids go on counting every value they were given. */
TEST_F(ValueStream, PartitionsStoreOnlyTheirLiveWindow)
{
    const Index capacity = 5;
    open(capacity);
    for (int i = 0; i < 10000; i++) {
        // Three values in four go to xml:base, which gives 7500 there and 2500 under xsi:type.
        const QNameID q = i % 4 == 3 ? XSI_TYPE : XML_BASE;
        add("v" + std::to_string(i), q);
    }
    VxTable* base = partition(XML_BASE);
    ASSERT_EQ(base->count, 7500u);
    EXPECT_EQ(partition(XSI_TYPE)->count, 2500u);
    // The count goes on growing but the storage must not: with capacity 5 the limit is 20 entries
    // for 7500 local ids.
    EXPECT_LE(base->dynArray.arrayEntries, 2 * capacity + 10);
    EXPECT_LE(partition(XSI_TYPE)->dynArray.arrayEntries, 2 * capacity + 10);

    /* Values 9995 to 9999 are live: 9996, 9997 and 9998 under xml:base with
     * local ids 7497 to 7499. */
    Index id = INDEX_MAX;
    ASSERT_TRUE(lookupVx(&strm.valueTable, base, view("v9997"), &id));
    // Of the values before v9997, 2499 went to xsi:type, so its local id is 9997 - 2499 = 7498.
    EXPECT_EQ(id, 7498u);
    // Global slots are reused in turn, so the slot is 9997 modulo 5, or 2.
    EXPECT_EQ(localValueGlobalId(base, 7498), 9997 % capacity);
    EXPECT_FALSE(lookupVx(&strm.valueTable, base, view("v9994"), &id));
    EXPECT_EQ(localValueGlobalId(base, 7496), INDEX_MAX); /* v9994, replaced */
    EXPECT_EQ(localValueGlobalId(base, 0), INDEX_MAX);
    EXPECT_EQ(localValueGlobalId(base, 7500), INDEX_MAX); /* not given yet */
    ASSERT_TRUE(lookupVx(&strm.valueTable, partition(XSI_TYPE), view("v9995"), &id));
    // xsi:type gets each fourth value, starting with v3, so v9995 is number 9995 / 4 = 2498 there.
    EXPECT_EQ(id, 2498u);
}

TEST_F(ValueStream, NoPartitionRefusesTheValue)
{
    open(0);
    // Capacity 0 leaves no slot to replace. The refusal must come before anything is set up, so
    // not even the name's partition may exist afterwards.
    EXPECT_EQ(addValueEntry(&strm, view("kept"), XML_BASE), VORX_INCONSISTENT_PROC_STATE);
    EXPECT_EQ(strm.valueTable.count, 0u);
    EXPECT_EQ(partition(XML_BASE), nullptr);
}

/* Local and global hits long after the global table has wrapped, at
 * small capacities where every partition keeps losing its oldest values
 * and at one above the encoder's hashing threshold. The element texts of
 * a, b and c and the attribute x they share are four partitions; each
 * value is drawn from a pool, or repeats the last value of its own
 * partition (a local hit while it lives) or of another one (a global hit).
 * The bytes are the stream as it was first written, so any change to how
 * local ids are numbered after a wrap shows here. */
struct WrappedPartitionsCase
{
    const char* name;
    Index capacity;
    unsigned values;
    unsigned pool; /* distinct strings the new values are drawn from */
    unsigned char enumOpt;
    const char* hex;
};

// Draws the values from a fixed generator, so a run gives the same document on any platform. The
// recorded bytes depend on the seed, on how the bits of r are used and on the order of the draws;
// a change to one of them makes the recorded hex useless.
void writeRepeatingValues(Document& d, unsigned values, unsigned pool)
{
    const char* const elements[] = {"a", "b", "c"};
    std::string last[4];
    uint32_t seed = 12345;
    d.se("", "root");
    for (unsigned i = 0; i < values; i++) {
        // Unsigned arithmetic wraps and the mask keeps 31 bits. The first step gives 1406932606,
        // so r is 21468: partition 0, kind 0 and pool index 335. With a pool of 4 that is "v3",
        // with a pool of 5 "v0".
        seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
        const uint32_t r = seed >> 16;
        // Adding 1, 2 or 3 modulo 4 makes sure that the other partition differs from the value's
        // own.
        const unsigned partition = r % 4, kind = (r >> 2) % 3, other = (partition + 1 + (r >> 4) % 3) % 4;
        std::string value = "v" + std::to_string((r >> 6) % pool);
        // Until a partition has had a value there is nothing to repeat, so the new value from the
        // pool is used instead.
        if (kind == 1 && !last[partition].empty())
            value = last[partition];
        else if (kind == 2 && !last[other].empty())
            value = last[other];
        last[partition] = value;
        // Partition 3 is the attribute x. It sits on a, b or c in turn, yet its values share one
        // partition because that belongs to the attribute's name.
        if (partition == 3)
            d.se("", elements[(r >> 8) % 3]).at("", "x").str(value).ee();
        else
            d.se("", elements[partition]).str(value).ee();
    }
    d.ee();
}

// High digit first and in lower case, to match the recorded strings.
std::string hexOf(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(WrappedValuePartitions, KeepTheirBytesAndRoundTrip)
{
    const WrappedPartitionsCase cases[] = {
        {"capacity 1", 1, 40, 4, 0,
             "80415c9bdbdd24098704763348040088131608ec62c8131e08ec64550278047630820476321023b180011d8c4008ec60"
             "2012811d8cc6a01011d8c20004504763105402023b1842811d8cc60476312811d8c0601280314043008a0228031804a0"
             "0ca00ca00c601080450104025006280820108041047633020101023b180a08ec6630"},
        {"capacity 2", 2, 40, 5, 0,
             "80415c9bdbdd24098704763048040088131602c8131e08ec6855027801c1008408ec6600000008065023b180d402023b"
             "1a40023b190a000a8040085023b180c08ec68500c60094010a030c021411d8c85008604763028045008a010c02080428"
             "041008a010a01040208040823b19810081023b190a010c"},
        {"capacity 2, byte-aligned", 2, 40, 5, ENUM_OPT_BYTE_ALIGNMENT,
             "800105726f6f740201026103047630000100010001000000020001026203010003000102630304763400020101010278"
             "010102000100010000010004763300000000000000000001000101000202047630000101010100040476340200000004"
             "763200010100000001010100040002000202047630000102047634000202010100010200010002020002000101010100"
             "010201000001010476320002020100000102047630000202010000020201000002020100000102010000000201000001"
             "010001000002010000020201000001010001000002010000000201000000010476330000010002000002047632000101"
             "00020003"},
        {"capacity 3", 3, 50, 6, 0,
             "80415c9bdbdd24098704763548040088131608ec66c8131e08ec6055027801a0811d8d0408ec6400476330023b180804"
             "2811d8d46a010048004763214050540200d0a008c08ec62500c300c500c280c1811d8c05018500c30042806280628061"
             "80608031406040194030a030200c200c104763502000811d8c850014020c020c020408ec62300a500c0800a018604763"
             "41802980"},
        {"capacity 7", 7, 60, 12, 0,
             "80415c9bdbdd2409870576313148040088131608ec72c8131e08ec6c55027804763082057631301023b1c00048005880"
             "5940035008010003450476350540200d85000c08ec62500d180228068a034300b14068a01a300b280694034a01a30041"
             "00d14068201a500d14068201a100d0415d8c4c4080408068a010a01a300430041023b1b8c028a012080428048c008c00"
             "940246014300a180204050201a100908068408ec68480a18"},
        {"capacity 60, hashed", 60, 360, 200, 0,
             "80415c9bdbdd24098706763133354804008813160cec62686ac8131e0aec6a685502780576363482057635301033b189"
             "81c0019d8c4e0e4002c402ca001a804008006763135321419d8c4c8e41500808ec690a001811d8e4a01918064a067631"
             "323014020c0cec626c60280b8a01718021402e500b9402e300b84010a02e08022805c5017040104010208ec660403040"
             "10a018a0171805c60170819d8c4e4e4601e28074100c500e8c0cec626a70300528074601e1807860476380405c0815d8"
             "d4d82016840300815d8dcd890170a057633361815d8d0cc60170c0aec6a72280b850090a0120400c6057633322804850"
             "0b8901702006100308019202e0202e040aec7262300b8a067631373828031805c302bb191b040391802890170a017040"
             "aec626a080e4500e4a01c940aec64604833b1899198200e102bb1c180c014500428078300f4205763833280783023b18"
             "8408ec6e10051402e12010482bb19980200a2805c08028200a1802c60170506763130370a022090081805c0802820170"
             "2016ca0170201702017010082819d8c4c4cca01702017020676313934140202017010080815d8d0d0a0170a017060676"
             "3138332815d8d8c4900828031203282057632332803040aec706e10080502bb1b98940330a032890198500cc4833b189"
             "99c020100a000502bb1c9b040200c0358a0cec626c642419d8c4c4c8300d8500414037020aec72722806e0815d8d8cc9"
             "00a0401e300d85033b189b9c8c0388c0cec6260643008610086080006067631323204000100e630070a0000807308073"
             "180712805a080732805a240710c01c500b4500e6280e60815d8d8d4600e18038601c02005940320c038140320400b280"
             "730815d8dcdc60576333428020a06763139311819d8c4dcdc10030c032040cec6268705002040aec6870080006010c10"
             "00140370c02184013280430406a0c035040350a0350a0070806a2815d8cce4a0072819d8c4d4c0201002010010676313"
             "930020200201001010030080102bb1b190a02005010028084080285008408028900504020140211200a240400c020040"
             "20120200601005010030080502bb1c99920cec626e6a280186010020110100c12018080440801428060a006180602815"
             "d8c4e42005140300c022040aec686e0808c18044280442819d8c4d0d860058c00b2405f0a02386005940230202f82017"
             "c5017c502bb1b1c8a02f82017ca006140380c00b2815d8c8c82017ca008940112819d8c4d0cc60058202f86012820128"
             "a009040250c02504025040251402f8a02f8a017c2012820128206763138301800c1033b18999a940cec627072480be18"
             "00c280be0805f2805f2805f18016480be1405f0c00b2819d8c4e0d050090402a1403704037020122806e1806e2806e18"
             "06e1806e1806e0806e0806e0419d8c4c8e450096100dc100dc100dc100dc300dc100dc500dc100dc500dc50030a04763"
             "514024100dc08048a057631342802c300dc1033b189b9b04037040cec62686a302bb199a8c032940aec6a6e100805033"
             "b1899188c02b0202c8c0"},
    };
    for (const WrappedPartitionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoder and both decoders get these same options. Capacity and alignment have to
        // agree, or the decoder would read the bytes differently.
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.valuePartitionCapacity = c.capacity;
        opts.enumOpt = c.enumOpt;
        Document d(opts);
        writeRepeatingValues(d, c.values, c.pool);
        std::string encoderTables;
        // Besides the bytes, this takes down the encoder's tables at the end of the document for
        // the comparison below.
        const std::vector<unsigned char> bytes = d.finish(&encoderTables);
        EXPECT_EQ(hexOf(bytes), c.hex);

        // Fed byte by byte, the decoder has to refill in the middle of values and codes, and the
        // result must not depend on that.
        for (Feed feed : {Feed::WHOLE, Feed::BYTE_BY_BYTE}) {
            DecodeSetup setup(opts);
            setup.feed = feed;
            std::string decoderTables;
            // The lambda fills decoderTables by reference while decodeStream runs, so the tables
            // are described before the parser is gone.
            setup.inspect = [&](Parser& p) { decoderTables = describeStreamTables(&p.strm); };
            const DecodeOutcome out = decodeStream(bytes, setup);
            EXPECT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
            EXPECT_EQ(out.calls, d.calls());
            // Equal tables show more than equal events: both sides replaced the same values and
            // left the same holes in their partitions.
            EXPECT_EQ(decoderTables, encoderTables);
        }
    }
}

} // namespace

