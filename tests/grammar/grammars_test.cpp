/*
 * Checks how grammars are built, extended, stacked and printed. Document, fragment and built-in
 * element grammars are created in a test schema, and their productions are read back by event code
 * through codeOf, which undoes the reversed storage. A shared fixture owns the schema and a
 * stream; tests push grammars on the stream's stack, from which the code-width and current-grammar
 * lookups work. Grammars are named by index rather than by pointer, since the table that holds
 * them can move as it grows. The last tests compare the printed form of rules and value types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamicArray.h"
#include "grammars.h"
#include "memManagement.h"
#include "schemaRelease.h"
#include "schemaSetUp.h"

namespace {

// What a production without a name of its own carries, such as SE(*), EE or ED. It also serves as
// the name of stack nodes that stand for no element.
const QNameID NO_QNAME{URI_MAX, LN_MAX};

/* The production of first-level code `code` (stored in reverse order). */
const Production& codeOf(const GrammarRule& rule, Index code)
{
    // With four productions, code 0 is at index 3 and code 3 at index 0. The code must be below
    // pCount, or the index falls outside the array.
    return rule.production[rule.pCount - 1 - code];
}
const Production& codeOf(const DynGrammarRule& rule, Index code)
{
    return rule.production[rule.pCount - 1 - code];
}

// Only for grammars that can learn, whose rules are stored as DynGrammarRule. Rules after the
// first must be indexed through this pointer, so that the step matches the stored element type.
DynGrammarRule* dynRules(EXIGrammar* grammar)
{
    return reinterpret_cast<DynGrammarRule*>(grammar->rule);
}

void expectProduction(const Production& p, EventType event, Index target, Index typeId, QNameID q)
{
    // Event and target rule are packed into the one content field, so each is unpacked before
    // comparison.
    EXPECT_EQ(GET_PROD_EXI_EVENT(p.content), event);
    EXPECT_EQ(GET_PROD_NON_TERM(p.content), target);
    EXPECT_EQ(p.typeId, typeId);
    EXPECT_EQ(p.qnameId.uriId, q.uriId);
    EXPECT_EQ(p.qnameId.lnId, q.lnId);
}

/* A stream over a schema of built-in types, which gives both schema-informed
 * grammars and room for built-in ones. */
struct GrammarStream : ::testing::Test
{
    // Value initialisation leaves the grammar stack null, which is what the pop loop in TearDown
    // relies on, even when SetUp stopped early.
    VORXSchema schema{};
    EXIStream strm{};

    void SetUp() override
    {
        ASSERT_EQ(setUpTestSchema(&schema, true), VORX_OK);
        makeDefaultOpts(&strm.header.opts);
        strm.schema = &schema;
    }
    void TearDown() override
    {
        // A failed assertion can leave a test with nodes still pushed, so the stack is emptied
        // whatever its depth before the schema goes.
        while (strm.gStack != nullptr)
            popGrammar(&strm.gStack);
        releaseSchema(&schema);
    }

    // Returns the grammar's index in the table. Callers keep this index and look the grammar up
    // again after later appends, because growth may move the storage and leave old pointers
    // dangling.
    Index appendGrammar(const EXIGrammar& grammar)
    {
        Index id = INDEX_MAX;
        EXPECT_EQ(addDynEntry(&schema.grammarTable.dynArray, const_cast<EXIGrammar*>(&grammar), &id), VORX_OK);
        return id;
    }
    Index appendBuiltInElementGrammar()
    {
        EXIGrammar grammar;
        EXPECT_EQ(createBuiltInElementGrammar(&grammar), VORX_OK);
        return appendGrammar(grammar);
    }
};

TEST_F(GrammarStream, SchemaLessDocumentGrammar)
{
    ASSERT_EQ(createDocGrammar(&schema, nullptr, 0), VORX_OK);
    const EXIGrammar& g = schema.docGrammar;
    EXPECT_EQ(g.props, (uint32_t)GR_PROP_DOCUMENT);
    ASSERT_EQ(g.count, 2u);
    ASSERT_EQ(g.rule[0].pCount, 1u);
    // With no global elements SE(*) is the sole way in. It leads to rule 1, which accepts just the
    // end of the document.
    expectProduction(codeOf(g.rule[0], 0), EVENT_SE_ALL, 1, INDEX_MAX, NO_QNAME);
    ASSERT_EQ(g.rule[1].pCount, 1u);
    expectProduction(codeOf(g.rule[1], 0), EVENT_ED, GR_VOID_NON_TERMINAL, INDEX_MAX, NO_QNAME);
    EXPECT_EQ(g.rule[0].meta, 0u);
    EXPECT_EQ(g.rule[1].meta, 0u);
}

TEST_F(GrammarStream, DocumentGrammarWithGlobalElements)
{
    LnTable& xsd = schema.uriTable.uri[3].lnTable;
    // Distinct grammar ids on three names let each production's typeId show which name it was
    // built from.
    xsd.ln[5].elemGrammar = 7;
    xsd.ln[1].elemGrammar = 8;
    xsd.ln[2].elemGrammar = 9;
    // Deliberately not in ascending order: the codes must follow the list, so local name 5 gets
    // code 0, name 1 gets code 1 and name 2 gets code 2.
    QNameID list[3] = {{3, 5}, {3, 1}, {3, 2}};
    ASSERT_EQ(createDocGrammar(&schema, list, 3), VORX_OK);

    const EXIGrammar& g = schema.docGrammar;
    EXPECT_EQ(g.props, (uint32_t)(GR_PROP_DOCUMENT | GR_PROP_SCHEMA_INFORMED));
    ASSERT_EQ(g.count, 2u);
    ASSERT_EQ(g.rule[0].pCount, 4u);
    const Index typeIds[3] = {7, 8, 9};
    for (Index k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        expectProduction(codeOf(g.rule[0], k), EVENT_SE_QNAME, 1, typeIds[k], list[k]);
    }
    // SE(*) comes after the named elements, so its code equals the number of elements, here 3.
    expectProduction(codeOf(g.rule[0], 3), EVENT_SE_ALL, 1, INDEX_MAX, NO_QNAME);
    ASSERT_EQ(g.rule[1].pCount, 1u);
    expectProduction(codeOf(g.rule[1], 0), EVENT_ED, GR_VOID_NON_TERMINAL, INDEX_MAX, NO_QNAME);
}

TEST_F(GrammarStream, FragmentGrammar)
{
    ASSERT_EQ(createFragmentGrammar(&schema, nullptr, 0), VORX_OK);
    const EXIGrammar& g = schema.docGrammar;
    EXPECT_EQ(g.props, (uint32_t)GR_PROP_FRAGMENT);
    ASSERT_EQ(g.count, 1u);
    ASSERT_EQ(g.rule[0].pCount, 2u);
    // The target is rule 0 itself, so any number of root elements may follow one another until ED.
    expectProduction(codeOf(g.rule[0], 0), EVENT_SE_ALL, 0, INDEX_MAX, NO_QNAME);
    expectProduction(codeOf(g.rule[0], 1), EVENT_ED, GR_VOID_NON_TERMINAL, INDEX_MAX, NO_QNAME);
    EXPECT_EQ(g.rule[0].meta, 0u);
    /* Growable for the codec's learning: the capacity is what it holds. */
    EXPECT_EQ(dynRules(&schema.docGrammar)->prodDim, 2u);
}

TEST_F(GrammarStream, LearnedProductionsTakeCodeZero)
{
    // This pointer stays valid because the test appends no further grammar after taking it.
    EXIGrammar* g = &schema.grammarTable.grammar[appendBuiltInElementGrammar()];
    EXPECT_EQ(g->props, (uint32_t)GR_PROP_BUILT_IN_ELEMENT);
    ASSERT_EQ(g->count, 2u);
    DynGrammarRule* rules = dynRules(g);
    EXPECT_EQ(rules[0].pCount, 0u);
    EXPECT_EQ(rules[0].prodDim, 10u);
    ASSERT_EQ(rules[1].pCount, 1u);
    expectProduction(codeOf(rules[1], 0), EVENT_EE, GR_VOID_NON_TERMINAL, INDEX_MAX, NO_QNAME);
    EXPECT_EQ(rules[0].meta, 0u);
    EXPECT_EQ(rules[1].meta, 0u);

    // Eleven insertions are one more than the initial capacity of 10, which forces one growth to
    // 20.
    for (Index i = 0; i < 11; i++) {
        QNameID q{0, i};
        ASSERT_EQ(insertZeroProduction(&rules[0], EVENT_AT_QNAME, 0, &q), VORX_OK);
    }
    EXPECT_EQ(rules[0].prodDim, 20u);
    ASSERT_EQ(rules[0].pCount, 11u);
    for (Index code = 0; code < 11; code++) {
        SCOPED_TRACE(code);
        // Each insertion takes code 0 and pushes the earlier ones up by one. The last name, 10,
        // therefore ends at code 0 and the first name, 0, at code 10.
        expectProduction(codeOf(rules[0], code), EVENT_AT_QNAME, 0, INDEX_MAX, QNameID{0, 10 - code});
    }

    // A null name is stored as NO_QNAME. The EE production, until now code 0, moves to code 1.
    ASSERT_EQ(insertZeroProduction(&rules[1], EVENT_CH, 1, nullptr), VORX_OK);
    ASSERT_EQ(rules[1].pCount, 2u);
    expectProduction(codeOf(rules[1], 0), EVENT_CH, 1, INDEX_MAX, NO_QNAME);
    expectProduction(codeOf(rules[1], 1), EVENT_EE, GR_VOID_NON_TERMINAL, INDEX_MAX, NO_QNAME);
}

TEST_F(GrammarStream, FirstPartWidth)
{
    enum Kind { DOCUMENT, FRAGMENT, BUILT_IN, TYPE_ID, TYPE_NCNAME, TYPE_ANY, NILLABLE };
    const Index builtIn = appendBuiltInElementGrammar();
    const Index nillable = appendGrammar(EXIGrammar{nullptr, GR_PROP_SCHEMA_INFORMED | GR_PROP_NILLABLE, 2});
    // Indexed by Kind, so the two orders must match. Document and fragment share one id because
    // both are built into schema.docGrammar.
    const Index grammarOf[] = {GRAMMAR_ID_DOCUMENT, GRAMMAR_ID_DOCUMENT, builtIn, 2, 5, 12, nillable};

    // The expected width is that of the smallest bit field that can tell prodCount codes apart,
    // plus one escape code where a second level exists. A fragment with 2 productions needs 1 bit;
    // preserving comments adds the escape, making 3 codes and 2 bits. Strict anyType has 4
    // productions and an escape, 5 codes, hence 3 bits. An empty built-in rule has the escape
    // alone and needs 0 bits.
    struct Case
    {
        const char* name;
        Kind kind;
        unsigned char enumOpt;
        unsigned char preserve;
        boolean nil;
        Index prodCount;
        SmallIndex rule;
        unsigned int bits;
    } cases[] = {
        {"fragment, nothing preserved", FRAGMENT, 0, 0, FALSE, 2, 0, 1},
        {"fragment, comments", FRAGMENT, 0, PRESERVE_COMMENTS, FALSE, 2, 0, 2},
        {"fragment, pis", FRAGMENT, 0, PRESERVE_PIS, FALSE, 2, 0, 2},
        {"fragment, dtd alone adds nothing", FRAGMENT, 0, PRESERVE_DTD, FALSE, 2, 0, 1},
        {"document rule 0, dtd", DOCUMENT, 0, PRESERVE_DTD, FALSE, 1, 0, 1},
        {"document rule 1, dtd", DOCUMENT, 0, PRESERVE_DTD, FALSE, 1, 1, 0},
        {"document rule 1, comments", DOCUMENT, 0, PRESERVE_COMMENTS, FALSE, 1, 1, 1},
        {"document, nothing preserved", DOCUMENT, 0, 0, FALSE, 1, 0, 0},
        {"built-in element, empty rule 0", BUILT_IN, 0, 0, FALSE, 0, 0, 0},
        {"built-in element, rule 1 with EE", BUILT_IN, 0, 0, FALSE, 1, 1, 1},
        {"built-in element ignores strict", BUILT_IN, ENUM_OPT_STRICT, 0, FALSE, 2, 0, 2},
        {"strict, no nillable or subtype", TYPE_ID, ENUM_OPT_STRICT, 0, FALSE, 1, 0, 0},
        {"strict, no nillable or subtype, 2", TYPE_ID, ENUM_OPT_STRICT, 0, FALSE, 2, 0, 1},
        {"strict, no productions, no escape", TYPE_ID, ENUM_OPT_STRICT, 0, FALSE, 0, 0, 0},
        {"strict, subtype rule 0", TYPE_NCNAME, ENUM_OPT_STRICT, 0, FALSE, 1, 0, 1},
        {"strict, subtype rule 1", TYPE_NCNAME, ENUM_OPT_STRICT, 0, FALSE, 1, 1, 0},
        {"strict, subtype in nil mode", TYPE_NCNAME, ENUM_OPT_STRICT, 0, TRUE, 1, 0, 0},
        {"strict, nillable rule 0", NILLABLE, ENUM_OPT_STRICT, 0, FALSE, 1, 0, 1},
        {"strict, anyType rule 0", TYPE_ANY, ENUM_OPT_STRICT, 0, FALSE, 4, 0, 3},
        {"non-strict, any rule", TYPE_ID, 0, 0, FALSE, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Document and fragment cases overwrite the same grammar, so it is rebuilt for each such
        // case rather than once before the loop.
        if (c.kind == DOCUMENT) {
            ASSERT_EQ(createDocGrammar(&schema, nullptr, 0), VORX_OK);
        } else if (c.kind == FRAGMENT) {
            ASSERT_EQ(createFragmentGrammar(&schema, nullptr, 0), VORX_OK);
        }
        strm.header.opts.enumOpt = c.enumOpt;
        strm.header.opts.preserve = c.preserve;
        strm.context.isNilType = c.nil;
        // The width function receives no grammar, only the stream, and finds the grammar at the
        // top of the stack. The production count comes from the case and not from the grammar.
        ASSERT_EQ(pushGrammar(&strm.gStack, NO_QNAME, grammarOf[c.kind]), VORX_OK);
        EXPECT_EQ(getBitsFirstPartCode(&strm, c.prodCount, c.rule), c.bits);
        popGrammar(&strm.gStack);
    }
}

// A pushed node starts at rule 0 and hides the one below. Popping brings back the earlier node
// with its own grammar and name, and the last pop leaves a null stack.
TEST(GrammarStack, PushAndPop)
{
    EXIGrammarStack* stack = nullptr;
    popGrammar(&stack); /* empty: nothing happens */
    EXPECT_EQ(stack, nullptr);

    ASSERT_EQ(pushGrammar(&stack, QNameID{1, 2}, GRAMMAR_ID_DOCUMENT), VORX_OK);
    ASSERT_EQ(pushGrammar(&stack, QNameID{3, 4}, 7), VORX_OK);
    EXPECT_EQ(stack->grammar, 7u);
    EXPECT_EQ(stack->currNonTermID, 0u);
    EXPECT_EQ(stack->currQNameID.lnId, 4u);
    popGrammar(&stack);
    EXPECT_EQ(stack->grammar, GRAMMAR_ID_DOCUMENT);
    EXPECT_EQ(stack->currQNameID.uriId, 1u);
    popGrammar(&stack);
    EXPECT_EQ(stack, nullptr);
}

/* Learning a grammar for every new element name moves the grammar table's
 * storage; the open ancestors must still find their own grammars. */
TEST_F(GrammarStream, StackSurvivesGrammarTableGrowth)
{
    ASSERT_EQ(createDocGrammar(&schema, nullptr, 0), VORX_OK);
    ASSERT_EQ(pushGrammar(&strm.gStack, NO_QNAME, GRAMMAR_ID_DOCUMENT), VORX_OK);

    const Index depth = 320; /* the table holds 300 before it grows */
    std::vector<std::string> names;
    // The table entries point into these strings. If the vector reallocated, short strings stored
    // inside the string objects would move and leave the entries dangling, so all the room is
    // taken beforehand.
    names.reserve(depth);
    LnTable* lnTable = &schema.uriTable.uri[0].lnTable;
    for (Index i = 0; i < depth; i++) {
        names.push_back("e" + std::to_string(i));
        LnEntry entry{nullptr, String{names.back().data(), names.back().size()}, INDEX_MAX, INDEX_MAX};
        Index lnId;
        ASSERT_EQ(addDynEntry(&lnTable->dynArray, &entry, &lnId), VORX_OK);
        QNameID q{0, lnId};

        /* The parent learns SE(qname) of its child before the child's
         * grammar is appended. */
        EXIGrammar* parent = currentGrammar(&strm);
        // On the first pass the parent is the document grammar, which is not a built-in element
        // grammar and learns nothing here.
        if (HAS_GRAMMAR_PROP(parent->props, GR_PROP_BUILT_IN_ELEMENT)) {
            ASSERT_EQ(insertZeroProduction(&dynRules(parent)[0], EVENT_SE_QNAME, 1, &q), VORX_OK);
        }

        const Index gId = appendBuiltInElementGrammar();
        // Goes through lnTable->ln afresh each time, because adding entries can move that array
        // while the LnTable itself stays in place.
        lnTable->ln[lnId].elemGrammar = gId;
        /* Marks each grammar with its own name. */
        ASSERT_EQ(insertZeroProduction(&dynRules(&schema.grammarTable.grammar[gId])[1], EVENT_CH, 1, &q), VORX_OK);
        ASSERT_EQ(pushGrammar(&strm.gStack, q, gId), VORX_OK);
    }
    EXPECT_GT(schema.grammarTable.dynArray.arrayEntries, 300u + SIMPLE_TYPE_COUNT);

    Index seen = 0;
    // Stops at the bottom node, the document, whose nextInStack is null. So seen counts the
    // element nodes alone and must reach 320.
    for (EXIGrammarStack* node = strm.gStack; node->nextInStack != nullptr; node = node->nextInStack) {
        const QNameID q = node->currQNameID;
        SCOPED_TRACE(q.lnId);
        ASSERT_EQ(node->grammar, lnTable->ln[q.lnId].elemGrammar);
        EXIGrammar* g = getGrammarByIndex(&schema, node->grammar);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g, &schema.grammarTable.grammar[node->grammar]);
        const DynGrammarRule& content = dynRules(g)[1];
        // The CH production inserted last into rule 1 carries the element's own name, so a lookup
        // that landed on a neighbour's grammar would show here.
        EXPECT_EQ(codeOf(content, 0).qnameId.lnId, q.lnId);
        // Local name ids equal the loop counter, so the child of element 5 is 6. The deepest
        // element, 319, has no child and its rule 0 stays empty.
        if (q.lnId + 1 < depth) { /* its child's SE(qname) */
            EXPECT_EQ(codeOf(dynRules(g)[0], 0).qnameId.lnId, q.lnId + 1);
        }
        seen++;
    }
    EXPECT_EQ(seen, depth);
    // The document id is no table index and is resolved separately. An index equal to the table's
    // count is already out of range and gives null.
    EXPECT_EQ(getGrammarByIndex(&schema, GRAMMAR_ID_DOCUMENT), &schema.docGrammar);
    EXPECT_EQ(getGrammarByIndex(&schema, schema.grammarTable.count), nullptr);
}

TEST_F(GrammarStream, PrintGrammarRule)
{
    /* Code order: AT(xsd:anyType) typed boolean, SE(xsi:nil), EE, CH. */
    Production prods[4] = {
        {MAKE_PROD_CONTENT(EVENT_CH, 1), INDEX_MAX, NO_QNAME},
        {MAKE_PROD_CONTENT(EVENT_EE, GR_VOID_NON_TERMINAL), INDEX_MAX, NO_QNAME},
        {MAKE_PROD_CONTENT(EVENT_SE_QNAME, 1), 40, QNameID{2, 0}},
        {MAKE_PROD_CONTENT(EVENT_AT_QNAME, 0), 15, QNameID{3, 12}},
    };
    GrammarRule rule{prods, 4, 0};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(printGrammarRule(3, &rule, &schema), VORX_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n>RULE\nNT-3:\n"
              "\tAT (qname 3:12) [bool]\tNT-0\t0\tanyType\n"
              "\tSE (qname: 2:0) \tNT-1\t1\tnil\n"
              "\tEE \t\t2\n"
              "\tCH [N/A]\tNT-1\t3\n");

    // Event value 33 has no printed form, so the function must report an error instead of success.
    // The output is captured just to keep it off the test log.
    Production bad{MAKE_PROD_CONTENT(33, 1), INDEX_MAX, NO_QNAME};
    GrammarRule badRule{&bad, 1, 0};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(printGrammarRule(0, &badRule, &schema), VORX_UNEXPECTED_ERROR);
    ::testing::internal::GetCapturedStdout();
}

TEST(ValueTypeString, Tags)
{
    // The last row holds a value with no tag: it must print nothing at all, rather than a
    // placeholder.
    const std::pair<EXIType, const char*> cases[] = {
        {VALUE_TYPE_NONE, "[N/A]"},
        {VALUE_TYPE_STRING, "[str]"},
        {VALUE_TYPE_FLOAT, "[float]"},
        {VALUE_TYPE_DECIMAL, "[dec]"},
        {VALUE_TYPE_DATE_TIME, "[dateTime]"},
        {VALUE_TYPE_YEAR, "[gYear]"},
        {VALUE_TYPE_DATE, "[date]"},
        {VALUE_TYPE_MONTH, "[month]"},
        {VALUE_TYPE_TIME, "[time]"},
        {VALUE_TYPE_BOOLEAN, "[bool]"},
        {VALUE_TYPE_BINARY, "[bin]"},
        {VALUE_TYPE_LIST, "[list]"},
        {VALUE_TYPE_QNAME, "[qname]"},
        {VALUE_TYPE_INTEGER, "[int]"},
        {VALUE_TYPE_SMALL_INTEGER, "[short]"},
        {VALUE_TYPE_NON_NEGATIVE_INT, "[uint]"},
        {VALUE_TYPE_UNTYPED, "[untyped]"},
        {93, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        ::testing::internal::CaptureStdout();
        writeValueTypeString(c.first);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.second);
    }
}

} // namespace
