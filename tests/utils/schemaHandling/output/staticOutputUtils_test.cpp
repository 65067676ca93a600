/*
 * Checks the C source text that toStaticSrc and its helpers write for a compiled schema. Most
 * tests build a small fixture schema, capture the output as a string and search it for exact
 * fragments, so a change in spacing or line breaks fails them as surely as a wrong number. The
 * deviation settings passed to the writer decide how much spare room the tables get. The remaining
 * tests call the string and production helpers directly, or write out the tables of the options
 * schema.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "createGrammars.h"
#include "schemaFixture.h"
#include "schemaOutputUtils.h"
#include "schemaRelease.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct StaticFixture : testing::Test
{
    // Built afresh for each test, so a test may alter it without affecting the others.
    VORXSchema schema;
    void SetUp() override { ASSERT_EQ(buildFixtureSchema(&schema), VORX_OK); }
    void TearDown() override { releaseSchema(&schema); }

    std::string source(Deviations d)
    {
        return captured([&](FILE* f) { EXPECT_EQ(toStaticSrc(&schema, "fx_", f, d), VORX_OK); });
    }
};

TEST_F(StaticFixture, WithoutDeviationsEveryCapacityIsTheStaticCount)
{
    const std::string src = source({0, 0, 0, 0});
    // rfind with position 0 can match only at the start, so this tests how the text begins without
    // searching the rest.
    EXPECT_EQ(src.rfind("/** AUTO-GENERATED: ", 0), 0u);
    EXPECT_NE(src.find("\n  * $Id$ */\n\n/** Compilation parameters:\n  * Compiled for no deviations from the schema! "
                       "(lower memory usage) */\n\n#include \"procTypes.h\"\n\n#define CONST\n\n"),
              std::string::npos);
    EXPECT_NE(src.find("static CONST UriEntry fx_uriEntry[5] =\n"), std::string::npos);
    EXPECT_NE(src.find("    {{sizeof(UriEntry), 5, 5, TRUE}, fx_uriEntry, 5},\n"), std::string::npos);
    // The fixture has 47 grammars, numbered 0 to 46. With no deviations the count, the capacity
    // and the array size all agree.
    EXPECT_NE(src.find("    {{sizeof(EXIGrammar), 47, 47, TRUE}, fx_grammarTable, 47},\n    47,\n"), std::string::npos);
    EXPECT_EQ(occurrences(src, "   {NULL, 0, 0},\n"), 0u);
    // The empty URI has no characters of its own; URI 4 has.
    EXPECT_EQ(src.find("fx_URI_0"), std::string::npos);
    EXPECT_NE(src.find("CONST CharType fx_URI_4[] = {0x75, 0x72, 0x6e, 0x3a, 0x74}; /* urn:t */\n"), std::string::npos);
    EXPECT_NE(src.find("        {fx_URI_4, 5}\n    }\n};\n\n"), std::string::npos);
}

TEST_F(StaticFixture, DeviationsAddSpareRows)
{
    const std::string src = source({2, 5, 10, 1}); // url, ln, grammar, pfx
    // Each deviation is added to a static count: 5 URIs + 2 = 7, 47 grammars + 10 = 57, 1 local
    // name + 5 = 6, and 1 prefix + 1 = 2. The fragments below check these sums.
    EXPECT_NE(src.find("  * Compiled for possible deviations from the schema:\n  * URLs: 2\n  * Local names: 5\n"
                       "  * Prefixes: 1\n  * Built-in grammars: 10 */\n\n"),
              std::string::npos);
    EXPECT_EQ(occurrences(src, "   {NULL, 0, 0},\n"), 10u);
    EXPECT_NE(src.find("static CONST EXIGrammar fx_grammarTable[57] =\n"), std::string::npos);
    // Only the capacity grows to 7; the last field still says that 5 entries are in use.
    EXPECT_NE(src.find("    {{sizeof(UriEntry), 5, 7, TRUE}, fx_uriEntry, 5},\n"), std::string::npos);
    // Two spare URI rows whose local-name tables have the spare capacity.
    EXPECT_EQ(occurrences(src, "    {\n        {{sizeof(LnEntry), 5, 5, FALSE}, NULL, 0},\n"), 2u);
    // URI 4 has one local name: 1 + 5 rows; its prefix table has none.
    EXPECT_NE(src.find("static CONST LnEntry fx_LnEntry_4[6] =\n"), std::string::npos);
    EXPECT_NE(src.find("        {{sizeof(LnEntry), 1, 6, TRUE}, fx_LnEntry_4, 1},\n"), std::string::npos);
    // A table with no entries gets no array of its own, even though one spare prefix is allowed.
    EXPECT_EQ(src.find("fx_PfxEntry_4"), std::string::npos);
    // URI 1 (xml) has one prefix and gets one spare.
    EXPECT_NE(src.find("static CONST String fx_PfxEntry_1[2] =\n{\n    {fx_PFX_1_0, 3},\n    {NULL, 0}\n};\n\n"),
              std::string::npos);
}

TEST_F(StaticFixture, ProductionsRulesTypesAndEnumerations)
{
    const std::string src = source({0, 0, 0, 0});
    // Rule 2 of grammar 46: EE, no target, written in decimal.
    EXPECT_NE(src.find("static CONST Production fx_prod_46_2[1] =\n{\n    {\n        687865855, INDEX_MAX,\n"
                       "        {URI_MAX, LN_MAX}}\n};\n\n"),
              std::string::npos);
    EXPECT_NE(src.find("static CONST GrammarRule fx_rule_46[3] =\n{\n    {fx_prod_46_0, 4, 5},\n    {fx_prod_46_1, 3, 1},"
                       "\n    {fx_prod_46_2, 1, 1}\n};\n\n"),
              std::string::npos);
    // The closing 3 is the size of fx_rule_46, so the two must change together.
    EXPECT_NE(src.find("   {fx_rule_46, 33554433, 3},\n"), std::string::npos);
    // The local name a of the empty URI, with no grammars.
    EXPECT_NE(src.find("        {fx_LN_0_0, 1},\n        INDEX_MAX, INDEX_MAX\n"), std::string::npos);
    // The name has 4 characters and refers to grammar 46, the fixture's last; INDEX_MAX marks the
    // reference it lacks.
    EXPECT_NE(src.find("        {fx_LN_4_0, 4},\n        46, INDEX_MAX\n"), std::string::npos);
    // Simple type 46 and its enumeration.
    EXPECT_NE(src.find("    {167772176, 0, (int64_t)0x0000000000000000, (int64_t)0x0000000000000000, NULL, 0}\n};\n\n"),
              std::string::npos);
    // The value arrays are numbered by enumeration, not by type: enumeration 0 belongs to simple
    // type 46, and the row in fx_enumTable joins the two and repeats the value count of 2.
    EXPECT_NE(src.find("\nstatic CONST String fx_enumValues_0[2] = { \n   {fx_ENUM_0_0, 1},\n   {fx_ENUM_0_1, 1}\n};\n\n"),
              std::string::npos);
    EXPECT_NE(src.find("static CONST EnumDefinition fx_enumTable[1] = { \n   {46, fx_enumValues_0, 2}\n};\n\n"),
              std::string::npos);
    // The document grammar's productions have fixed names instead of the grammar and rule numbers
    // used for the others.
    EXPECT_NE(src.find("static CONST GrammarRule fx_docGrammarRule[2] =\n{\n    {fx_prod_doc_content, 2, 0},\n"
                       "    {fx_prod_doc_end, 1, 0}\n};\n\n"),
              std::string::npos);
}

TEST(StaticStrings, BytesCompileBackAndCommentsCannotEndEarly)
{
    // Five bytes: the letter a, the two characters that would close a C comment, and one character
    // that takes two bytes in UTF-8. The output needs a blank between * and / in the comment, and
    // a cast on 0xc3 and 0xa9, which do not fit a signed char.
    std::string text = "a*/\xC3\xA9";
    const String s{&text[0], text.size()};
    EXPECT_EQ(captured([&](FILE* f) { staticStringDefOutput(&s, "v", f); }),
              "CONST CharType v[] = {0x61, 0x2a, 0x2f, (CharType)0xc3, (CharType)0xa9}; /* a* /\xC3\xA9 */\n");
    // Nothing at all is written for an empty string, as C has no arrays of length zero. This is
    // also why fx_URI_0 does not appear in the fixture's source.
    const String empty{nullptr, 0};
    EXPECT_EQ(captured([&](FILE* f) { staticStringDefOutput(&empty, "v", f); }), "");
    std::string longText(300, 'x');
    const String l{&longText[0], longText.size()};
    const std::string out = captured([&](FILE* f) { staticStringDefOutput(&l, "v", f); });
    // The comment delimiters on both sides make this exact: of 300 characters, 199 are shown in
    // the comment.
    EXPECT_NE(out.find("/* " + std::string(199, 'x') + " */\n"), std::string::npos);
}

TEST(StaticProductions, AbsentIndexesAreWrittenByName)
{
    IndexStrings s;
    // The three values that mean "absent" must come out as macro names, so the written source does
    // not depend on their numeric values.
    const Production p = {MAKE_PROD_CONTENT(EVENT_AT_ALL, 2), INDEX_MAX, {URI_MAX, LN_MAX}};
    setProdStrings(&s, &p);
    EXPECT_STREQ(s.typeIdStr, "INDEX_MAX");
    EXPECT_STREQ(s.uriIdStr, "URI_MAX");
    EXPECT_STREQ(s.lnIdStr, "LN_MAX");
    const Production q = {MAKE_PROD_CONTENT(EVENT_SE_QNAME, 1), 50, {4, 7}};
    // The same IndexStrings is filled again, so this also shows that the names from the first call
    // are replaced by numbers.
    setProdStrings(&s, &q);
    EXPECT_STREQ(s.typeIdStr, "50");
    EXPECT_STREQ(s.uriIdStr, "4");
    EXPECT_STREQ(s.lnIdStr, "7");
}

} // namespace

namespace {

/* The options-document tables as described compile as a static source of
 * the expected size. */
TEST(OptionsTables, TheDescribedRecordHasTheDescribedCounts)
{
    VORXSchema schema;
    ASSERT_EQ(buildOptionsSchemaFromTables(&schema), VORX_OK);
    EXPECT_EQ(schema.uriTable.count, 5u);
    EXPECT_EQ(schema.uriTable.uri[4].lnTable.count, 39u);
    EXPECT_EQ(schema.simpleTypeTable.count, 67u);
    EXPECT_EQ(schema.grammarTable.count, 75u);
    // Equal to the table count above, so every grammar in the table counts as static.
    EXPECT_EQ(schema.staticGrCount, 75u);
    EXPECT_EQ(schema.enumTable.count, 0u);
    const std::string src = captured([&](FILE* f) { toStaticSrc(&schema, "ops_", f, {0, 0, 0, 0}); });
    EXPECT_NE(src.find("    {{sizeof(UriEntry), 5, 5, TRUE}, ops_uriEntry, 5},\n"), std::string::npos);
    EXPECT_NE(src.find("    {{sizeof(EXIGrammar), 75, 75, TRUE}, ops_grammarTable, 75},\n"), std::string::npos);
    releaseSchema(&schema);
}

} // namespace

/* A restricted character set is written beside its type, so that a
 * compiled-in schema codes the type's strings as a generated one does. */
TEST_F(StaticFixture, RestrictedCharacterSetsGoWithTheirType)
{
    // Thirteen entries, one more than the writer puts on a line, so the expected text breaks
    // before 0xFFFD. The array is static and only lent to the schema.
    static const uint16_t chars[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x3095, 0xFFFD};
    // The fixture's enumerated type, whose unchanged record ProductionsRulesTypesAndEnumerations
    // checks.
    SimpleType* t = &schema.simpleTypeTable.sType[46];
    t->content |= TYPE_FACET_RESTRICTED_CHARSET;
    t->charSet = chars;
    t->charSetSize = 13;
    const std::string src = source({0, 0, 0, 0});
    EXPECT_NE(src.find("static CONST uint16_t fx_charSet_46[13] = {0x002D, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, "
                       "0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x3095,\n    0xFFFD};\n\n"),
              std::string::npos);
    // Setting the facet bit raises the content from 167772176 to 167780368, a difference of 8192.
    // The record then names the array and its length where it had NULL and 0.
    EXPECT_NE(src.find("    {167780368, 0, (int64_t)0x0000000000000000, (int64_t)0x0000000000000000, fx_charSet_46, 13}"
                       "\n};\n\n"),
              std::string::npos);
    // The empty set is a set too: every character escaped.
    t->charSetSize = 0;
    // The facet bit and the pointer are still set, so an array must be written although the set
    // has no members. It gets one filler element, since C allows no empty array, while the length
    // in the type's record stays 0.
    const std::string empty = source({0, 0, 0, 0});
    EXPECT_NE(empty.find("static CONST uint16_t fx_charSet_46[1] = {0};\n\n"), std::string::npos);
    EXPECT_NE(empty.find(", fx_charSet_46, 0}\n};\n\n"), std::string::npos);
    // Takes the borrowed array out of the schema before TearDown passes it to releaseSchema, since
    // that memory does not belong to the schema.
    t->charSet = nullptr;
}
