/*
 * Pins the text that the schema listing writes for the small record of buildFixtureSchema. The
 * fixture builds a fresh record before a test and releases it afterwards, so a test may damage its
 * copy without touching the others. The writers print into a FILE, which captured turns into a
 * string to compare: one grammar block alone, the start of the full listing, and the output left
 * behind by an error. The value type tags are checked apart, without a schema.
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

struct ListingFixture : testing::Test
{
    VORXSchema schema;
    void SetUp() override { ASSERT_EQ(buildFixtureSchema(&schema), VORX_OK); }
    void TearDown() override { releaseSchema(&schema); }
};

const char* const ROOT_BLOCK = "Grammar 46 [4:0] urn:t:root\n"
                               "NT-0: \n"
                               "\tAT ([0:0]:a) [int] \tNT-1\t0\n"
                               "\tAT ([0:1]:e) [str] \tNT-1\t1\n"
                               "\tSE ([4:0]urn:t:root) \tNT-2\t2\n"
                               "\tEE 3\n"
                               "\n"
                               "NT-1: \n"
                               "\tSE ([4:0]urn:t:root) \tNT-2\t0\n"
                               "\tCH [str] \tNT-2\t1\n"
                               "\tEE 2\n"
                               "\n"
                               "NT-2: \n"
                               "\tEE 0\n"
                               "\n";

TEST_F(ListingFixture, GrammarBlockListsEveryRuleInEventCodeOrder)
{
    // URI 4 is urn:t, the first one added after the four built-in URIs, and name 0 is root, its
    // first name. Grammar 46 likewise follows the built-in grammars 0 to 45.
    QNameID id = {4, 0};
    const std::string text =
        captured([&](FILE* f) { textGrammarOutput(id, 46, &schema.grammarTable.grammar[46], &schema, f); });
    EXPECT_EQ(text, ROOT_BLOCK);
}

TEST_F(ListingFixture, ListingDescendsOncePerPathThroughARecursiveContentModel)
{
    std::string text;
    errorCode err = VORX_OK;
    text = captured([&](FILE* f) { err = toText(&schema, f); });
    EXPECT_EQ(err, VORX_OK);
    const std::string elements = "\n/** GLOBAL ELEMENT GRAMMARS **/\n\n";
    const std::string types = "\n/** GLOBAL TYPE GRAMMARS **/\n\n";
    ASSERT_EQ(text.find(elements), 0u);
    // root reaches itself: its block is written once, not without end.
    EXPECT_EQ(text.substr(elements.size(), std::string(ROOT_BLOCK).size() + types.size()),
              std::string(ROOT_BLOCK) + types);
    // The built-in type grammars under the XML Schema namespace's names.
    EXPECT_NE(text.find("Grammar 0 [3:0] http://www.w3.org/2001/XMLSchema:ENTITIES\n"), std::string::npos);
    // The root block has [int] on an AT line but no CH [int] line, so this match has to come from
    // a built-in type grammar.
    EXPECT_NE(text.find("\tCH [int] \tNT-1\t0\n"), std::string::npos);
}

TEST_F(ListingFixture, AnUnknownEventTypeFailsTheListing)
{
    // Rule 2 holds one production, so index 0 is its EE. The rule's heading is written before its
    // productions, which is why NT-2 is still expected beside the error.
    schema.grammarTable.grammar[46].rule[2].production[0].content = MAKE_PROD_CONTENT(77, GR_VOID_NON_TERMINAL);
    errorCode err = VORX_OK;
    const std::string text = captured([&](FILE* f) { err = toText(&schema, f); });
    EXPECT_EQ(err, VORX_UNEXPECTED_ERROR);
    EXPECT_NE(text.find("NT-2: \n"), std::string::npos);
}

TEST(ValueTypeTags, EachValueTypeHasItsTag)
{
    // The last pair casts a number without a tag, for which nothing may be written.
    const std::pair<EXIType, const char*> tags[] = {
        {VALUE_TYPE_NONE, "[N/A] "},         {VALUE_TYPE_STRING, "[str] "},    {VALUE_TYPE_FLOAT, "[float] "},
        {VALUE_TYPE_DECIMAL, "[dec] "},      {VALUE_TYPE_TIME, "[dateTime] "}, {VALUE_TYPE_BOOLEAN, "[bool] "},
        {VALUE_TYPE_BINARY, "[bin] "},       {VALUE_TYPE_LIST, "[list] "},     {VALUE_TYPE_QNAME, "[qname] "},
        {VALUE_TYPE_INTEGER, "[int] "},      {VALUE_TYPE_SMALL_INTEGER, "[short] "},
        {VALUE_TYPE_NON_NEGATIVE_INT, "[uint] "}, {VALUE_TYPE_UNTYPED, "[untyped] "}, {(EXIType)33, ""}};
    for (const auto& t : tags) {
        SCOPED_TRACE(int(t.first));
        EXPECT_EQ(captured([&](FILE* f) { writeValueTypeString(f, t.first); }), t.second);
    }
}

} // namespace
