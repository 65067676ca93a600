/*
 * Checks what initSchema builds in each of its three modes: table sizes, the 46 built-in simple
 * types and the grammar of each one. One index runs through all of it: name i of URI 3, simple
 * type i, grammar i and row i of BUILT_IN belong to the same type. The fixture holds the schema,
 * and a test must initialise it before reading any table. The grammar tests read productions by
 * event code through a helper, because the rules store them in reverse.
 */
#include <gtest/gtest.h>

#include <string>

#include "initSchemaInstance.h"
#include "sTables.h"
#include "schemaRelease.h"

namespace {

// The flag live is true only while the schema holds something to release. TearDown also runs after
// a failed ASSERT, so a test that stops early still gives its tables back.
struct SchemaFixture : ::testing::Test
{
    VORXSchema schema{};
    bool live = false;

    void init(InitSchemaType mode)
    {
        // A failed ASSERT_EQ returns from init before live is set, so TearDown does not release a
        // schema that was never completed.
        ASSERT_EQ(initSchema(&schema, mode), VORX_OK);
        live = true;
    }
    void TearDown() override
    {
        if (live)
            releaseSchema(&schema);
    }
};

TEST_F(SchemaFixture, ThreeModes)
{
    struct Case
    {
        const char* name;
        InitSchemaType mode;
        SmallIndex uris;
        Index types;
        Index grammars;
        bool enumTable;
    } cases[] = {
        {"schema-less", INIT_SCHEMA_SCHEMA_LESS_MODE, 3, 0, 0, false},
        {"built-in types", INIT_SCHEMA_BUILD_IN_TYPES, 4, 46, 46, false},
        {"schema enabled", INIT_SCHEMA_SCHEMA_ENABLED, 4, 46, 46, true},
    };
    // The same schema object serves all three modes, so each pass has to release it before the
    // next init.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init(c.mode);
        EXPECT_EQ(schema.uriTable.count, c.uris);
        EXPECT_EQ(schema.uriTable.dynArray.chunkEntries, 4u);
        EXPECT_EQ(schema.staticGrCount, c.grammars);
        EXPECT_FALSE(schema.ownedByStream);

        EXPECT_EQ(schema.docGrammar.rule, nullptr);
        EXPECT_EQ(schema.docGrammar.props, 0u);
        EXPECT_EQ(schema.docGrammar.count, 0u);

        // Right after init the table holds the static grammars and nothing else, hence the same
        // expected number as staticGrCount.
        EXPECT_EQ(schema.grammarTable.count, c.grammars);
        // The capacity is 300 in schema-less mode too, where the count is 0: the grammar table is
        // allocated in every mode, unlike the type table below.
        EXPECT_EQ(schema.grammarTable.dynArray.arrayEntries, 300u);
        EXPECT_EQ(schema.simpleTypeTable.count, c.types);
        if (c.types == 0) {
            EXPECT_EQ(schema.simpleTypeTable.sType, nullptr);
        } else {
            EXPECT_EQ(schema.simpleTypeTable.dynArray.arrayEntries, 75u);
        }
        EXPECT_EQ(schema.enumTable.count, 0u);
        // The count is 0 in all three modes; what differs is whether storage exists. Only the
        // schema-enabled mode allocates it, so the chunk size is checked there alone.
        EXPECT_EQ(schema.enumTable.enumDef != nullptr, c.enumTable);
        if (c.enumTable) {
            EXPECT_EQ(schema.enumTable.dynArray.chunkEntries, 5u);
        }

        // URI 3 exists only when the count is 4, so schema-less mode must not index it.
        if (c.uris > 3) {
            const LnTable& xsd = schema.uriTable.uri[3].lnTable;
            ASSERT_EQ(xsd.count, 46u);
            for (Index i = 0; i < xsd.count; i++) {
                // Local name i names type i, and its grammar has the same index. INDEX_MAX in
                // elemGrammar means that the name has no element grammar.
                EXPECT_EQ(xsd.ln[i].typeGrammar, i);
                EXPECT_EQ(xsd.ln[i].elemGrammar, INDEX_MAX);
            }
        }
        releaseSchema(&schema);
        // Without this TearDown would release the last schema a second time. If the ASSERT above
        // leaves the loop early, live is still true and TearDown does the release.
        live = false;
    }
}

// One expected row. The facets are the low 24 bits of SimpleType.content. For a list type, length
// holds the index of the item type: IDREFS has 3, and row 3 is IDREF.
struct ExpectedType
{
    const char* name;
    EXIType valueType;
    uint32_t facets;
    uint32_t length;
    int64_t max;
    int64_t min;
};

// Rows are in byte order of the names, capitals first, so NOTATION precedes Name. The position is
// the type's index, so a row out of place breaks the checks of names, types and grammars. A
// nonzero max occurs only in rows with bit 0x040 and a nonzero min only with 0x200: byte has 0x240
// and both bounds.
const ExpectedType BUILT_IN[46] = {
    {"ENTITIES", VALUE_TYPE_LIST, 0, 1, 0, 0},
    {"ENTITY", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"ID", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"IDREF", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"IDREFS", VALUE_TYPE_LIST, 0, 3, 0, 0},
    {"NCName", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"NMTOKEN", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"NMTOKENS", VALUE_TYPE_LIST, 0, 6, 0, 0},
    {"NOTATION", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"Name", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"QName", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"anySimpleType", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"anyType", VALUE_TYPE_NONE, 0x1000, 0, 0, 0},
    {"anyURI", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"base64Binary", VALUE_TYPE_BINARY, 0, 0, 0, 0},
    {"boolean", VALUE_TYPE_BOOLEAN, 0, 0, 0, 0},
    {"byte", VALUE_TYPE_SMALL_INTEGER, 0x240, 0, 127, -128},
    {"date", VALUE_TYPE_DATE, 0, 0, 0, 0},
    {"dateTime", VALUE_TYPE_DATE_TIME, 0, 0, 0, 0},
    {"decimal", VALUE_TYPE_DECIMAL, 0x1000, 0, 0, 0},
    {"double", VALUE_TYPE_FLOAT, 0, 0, 0, 0},
    {"duration", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"float", VALUE_TYPE_FLOAT, 0, 0, 0, 0},
    {"gDay", VALUE_TYPE_MONTH, 0, 0, 0, 0},
    {"gMonth", VALUE_TYPE_MONTH, 0, 0, 0, 0},
    {"gMonthDay", VALUE_TYPE_MONTH, 0, 0, 0, 0},
    {"gYear", VALUE_TYPE_YEAR, 0, 0, 0, 0},
    {"gYearMonth", VALUE_TYPE_DATE, 0, 0, 0, 0},
    {"hexBinary", VALUE_TYPE_BINARY, 0x4000, 0, 0, 0}, // its lexical form: hex
    {"int", VALUE_TYPE_INTEGER, 0x1000, 0, 0, 0},
    {"integer", VALUE_TYPE_INTEGER, 0x1000, 0, 0, 0},
    {"language", VALUE_TYPE_STRING, 0, 0, 0, 0},
    {"long", VALUE_TYPE_INTEGER, 0x1000, 0, 0, 0},
    {"negativeInteger", VALUE_TYPE_INTEGER, 0x040, 0, -1, 0},
    {"nonNegativeInteger", VALUE_TYPE_NON_NEGATIVE_INT, 0x1200, 0, 0, 0},
    {"nonPositiveInteger", VALUE_TYPE_INTEGER, 0x1040, 0, 0, 0},
    {"normalizedString", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"positiveInteger", VALUE_TYPE_NON_NEGATIVE_INT, 0x200, 0, 0, 1},
    {"short", VALUE_TYPE_INTEGER, 0x1240, 0, 32767, -32768},
    {"string", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"time", VALUE_TYPE_TIME, 0, 0, 0, 0},
    {"token", VALUE_TYPE_STRING, 0x1000, 0, 0, 0},
    {"unsignedByte", VALUE_TYPE_SMALL_INTEGER, 0x240, 0, 255, 0},
    {"unsignedInt", VALUE_TYPE_NON_NEGATIVE_INT, 0x1200, 0, 0, 0},
    {"unsignedLong", VALUE_TYPE_NON_NEGATIVE_INT, 0x1200, 0, 0, 0},
    {"unsignedShort", VALUE_TYPE_NON_NEGATIVE_INT, 0x1240, 0, 65535, 0},
};

TEST_F(SchemaFixture, BuiltInSimpleTypes)
{
    init(INIT_SCHEMA_BUILD_IN_TYPES);
    ASSERT_EQ(schema.simpleTypeTable.count, 46u);
    for (Index i = 0; i < 46; i++) {
        const ExpectedType& e = BUILT_IN[i];
        SCOPED_TRACE(e.name);
        const LnEntry& name = schema.uriTable.uri[3].lnTable.ln[i];
        // The string is built from pointer and length, so the check does not depend on a
        // terminating null.
        EXPECT_EQ(std::string(name.lnStr.str, name.lnStr.length), e.name);
        const SimpleType& t = schema.simpleTypeTable.sType[i];
        EXPECT_EQ(GET_EXI_TYPE(t.content), e.valueType);
        // The mask drops the top 8 bits, so the value type checked on the line above does not
        // disturb the facet comparison.
        EXPECT_EQ(t.content & 0xFFFFFF, e.facets);
        EXPECT_EQ(t.length, e.length);
        EXPECT_EQ(t.max, e.max);
        EXPECT_EQ(t.min, e.min);
    }
}

// Checks one production in full. The qname is expected to be unset in each case, since CH, EE and
// the wildcards AT(*) and SE(*) name no particular element or attribute.
void expectProduction(const Production& p, EventType event, Index target, Index typeId)
{
    EXPECT_EQ(GET_PROD_EXI_EVENT(p.content), event);
    EXPECT_EQ(GET_PROD_NON_TERM(p.content), target);
    EXPECT_EQ(p.typeId, typeId);
    EXPECT_EQ(p.qnameId.uriId, URI_MAX);
    EXPECT_EQ(p.qnameId.lnId, LN_MAX);
}

// Productions are stored in descending order of event code. With pCount 4, code 0 is production[3]
// and code 3 is production[0]. The code must be below pCount or the index wraps, so callers assert
// pCount first.
const Production& codeOf(const GrammarRule& rule, Index code)
{
    return rule.production[rule.pCount - 1 - code];
}

TEST_F(SchemaFixture, SimpleTypeGrammars)
{
    init(INIT_SCHEMA_BUILD_IN_TYPES);
    for (Index i = 0; i < 46; i++) {
        // Index 12 is anyType, which has mixed content instead of a single typed value;
        // AnyTypeGrammar covers it.
        if (i == 12)
            continue;
        SCOPED_TRACE(BUILT_IN[i].name);
        const EXIGrammar& g = schema.grammarTable.grammar[i];
        // Facet bit 0x1000 of the type must reappear as a property of its grammar: ENTITY has it,
        // ID does not.
        const uint32_t subtype = (BUILT_IN[i].facets & 0x1000) ? GR_PROP_NAMED_SUBTYPE_OR_UNION : 0;
        EXPECT_EQ(g.props, GR_PROP_SCHEMA_INFORMED | subtype); /* content index 0 */
        ASSERT_EQ(g.count, 2u);
        ASSERT_EQ(g.rule[0].pCount, 1u);
        // Rule 0 takes exactly one value, typed with the grammar's own index, and moves on to rule
        // 1, which can only end the element.
        expectProduction(codeOf(g.rule[0], 0), EVENT_CH, 1, i);
        EXPECT_EQ(g.rule[0].meta, 0u);
        ASSERT_EQ(g.rule[1].pCount, 1u);
        expectProduction(codeOf(g.rule[1], 0), EVENT_EE, GR_VOID_NON_TERMINAL, INDEX_MAX);
        EXPECT_EQ(g.rule[1].meta, RULE_CONTAIN_EE);
    }
}

TEST_F(SchemaFixture, AnyTypeGrammar)
{
    init(INIT_SCHEMA_BUILD_IN_TYPES);
    const EXIGrammar& g = schema.grammarTable.grammar[12];
    // The 1 in the low bits is the content index: rule 1 is where content starts, after the
    // attributes of rule 0. The simple types have 0 there.
    EXPECT_EQ(g.props, GR_PROP_SCHEMA_INFORMED | GR_PROP_NAMED_SUBTYPE_OR_UNION | 1u);
    ASSERT_EQ(g.count, 2u);

    const GrammarRule& startTag = g.rule[0];
    ASSERT_EQ(startTag.pCount, 4u);
    // AT(*) stays in rule 0, so attributes can repeat. SE(*) and CH lead to rule 1, after which no
    // attribute is accepted.
    expectProduction(codeOf(startTag, 0), EVENT_AT_ALL, 0, INDEX_MAX);
    expectProduction(codeOf(startTag, 1), EVENT_SE_ALL, 1, INDEX_MAX);
    expectProduction(codeOf(startTag, 2), EVENT_EE, GR_VOID_NON_TERMINAL, INDEX_MAX);
    expectProduction(codeOf(startTag, 3), EVENT_CH, 1, INDEX_MAX);
    /* AT(*) counts as the rule's attribute production, so nil mode does not
     * give EE the code of AT(*). */
    EXPECT_TRUE(startTag.meta & RULE_CONTAIN_EE);
    EXPECT_EQ(RULE_GET_AT_COUNT(startTag.meta), 1u);

    const GrammarRule& content = g.rule[1];
    ASSERT_EQ(content.pCount, 3u);
    expectProduction(codeOf(content, 0), EVENT_SE_ALL, 1, INDEX_MAX);
    expectProduction(codeOf(content, 1), EVENT_EE, GR_VOID_NON_TERMINAL, INDEX_MAX);
    expectProduction(codeOf(content, 2), EVENT_CH, 1, INDEX_MAX);
    // Equality, not a bit test: the attribute count kept in meta must be 0 here, as this rule has
    // no AT production.
    EXPECT_EQ(content.meta, RULE_CONTAIN_EE);
}

// Schema-less mode leaves no type names and no simple types to build from. The generator must
// report that and add no grammar, not even a partial one.
TEST_F(SchemaFixture, GrammarsNeedTheNamesAndTypes)
{
    init(INIT_SCHEMA_SCHEMA_LESS_MODE);
    EXPECT_EQ(generateBuiltInTypesGrammars(&schema), VORX_INCONSISTENT_PROC_STATE);
    EXPECT_EQ(schema.grammarTable.count, 0u);
}

} // namespace
