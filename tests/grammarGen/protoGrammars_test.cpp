/*
 * Tests how proto-grammars are stored as EXIGrammar records, how their productions are ordered,
 * and whether grammars built from them read and write real streams. The small tests fill rules by
 * hand with addProduction, then convert them and look at the fields or the rendered states. The
 * corpus tests assemble whole schemas: names are entered, grammars are appended to the schema's
 * table, globals are declared, and finishSchema closes the schema before expectRows runs streams
 * against it.
 */
#include "grammarCaseSupport.h"

#include "dynamicArray.h"
#include "grammars.h"
#include "parserHarness.h"
#include "traceFormat.h"
#include "traceReplayer.h"

namespace {

// Fills the name of a production whose event carries none, such as CH or SE(*).
const QNameID NO_QNAME{URI_MAX, LN_MAX};

// Covers the records themselves: conversion, limits on targets and rule counts, cloning, and the
// shared constants for the empty grammar.
class ProtoRecords : public GrammarFixture
{
};

TEST_F(ProtoRecords, ConversionCountsAttributesAndEE)
{
    PG pg;
    ProtoRuleEntry* r = oneRule(pg, 3);
    ASSERT_EQ(addProduction(r, EVENT_AT_QNAME, 39, name("", "a"), 1), VORX_OK);
    // For a namespace wildcard only the URI id counts; LN_MAX says that there is no local name.
    ASSERT_EQ(addProduction(r, EVENT_AT_URI, INDEX_MAX, QNameID{4, LN_MAX}, 1), VORX_OK);
    ASSERT_EQ(addEEProduction(r), VORX_OK);
    // addProtoRule points r to the new rule, so the productions added from here on belong to the
    // second rule.
    ASSERT_EQ(addProtoRule(&pg.g, 2, &r), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_CH, INDEX_MAX, NO_QNAME, 1), VORX_OK);
    ASSERT_EQ(addEEProduction(r), VORX_OK);
    ASSERT_EQ(addProtoRule(&pg.g, 0, &r), VORX_OK);
    // The content index need not name an existing rule here; the test only follows the number into
    // the low bits of props.
    pg.g.contentIndex = 3;

    EXIGrammar g{};
    ASSERT_EQ(convertProtoGrammar(&schema.memList, &pg.g, &g), VORX_OK);
    EXPECT_EQ(g.props, GR_PROP_SCHEMA_INFORMED | 3u);
    ASSERT_EQ(g.count, 3u);
    // The lowest bit of meta records an EE production and the attribute count sits above it: two
    // attributes and EE give 2 * 2 + 1 = 5. The second rule has EE alone and gives 1, the empty
    // third rule 0.
    EXPECT_EQ(g.rule[0].meta, 5);
    EXPECT_EQ(g.rule[1].meta, 1);
    EXPECT_EQ(g.rule[2].meta, 0);
    EXPECT_EQ(g.rule[2].pCount, 0u);
    /* Productions are copied in list order, targets unchanged. */
    EXPECT_EQ(g.rule[0].production[1].content, MAKE_PROD_CONTENT(EVENT_AT_URI, 1));
    // Conversion copies and does not move: the proto-grammar still holds its productions
    // afterwards.
    EXPECT_EQ(pg.g.rule[0].count, 3u);
}

TEST_F(ProtoRecords, ConversionRefusesEmptyTransitions)
{
    PG a, seq;
    element(a, name("", "a"));
    sequence(seq, {&a});
    EXIGrammar g{};
    // The sequence goes to conversion without being normalized first, so it still has the empty
    // transitions that link its parts. A stored grammar has no form for them.
    EXPECT_EQ(convertProtoGrammar(&schema.memList, &seq.g, &g), VORX_INCONSISTENT_PROC_STATE);
}

TEST_F(ProtoRecords, TargetsFitTheir24BitFieldOrAreRefused)
{
    struct Case
    {
        // A target shares a 32-bit word with the event and has 24 bits of it. Cut down to that
        // width, 0x1000000 would turn into rule 0 and 0x1000001 into rule 1, so both must be
        // refused. SMALL_INDEX_MAX is the one larger value accepted, and it is stored as
        // GR_VOID_NON_TERMINAL.
        SmallIndex target;
        errorCode result;
        uint32_t stored;
    } cases[] = {
        {0, VORX_OK, 0},
        {0xFFFFFD, VORX_OK, 0xFFFFFD},
        {GR_VOID_NON_TERMINAL, VORX_OK, GR_VOID_NON_TERMINAL},
        {SMALL_INDEX_MAX, VORX_OK, GR_VOID_NON_TERMINAL},
        {GR_CONTENT2_NON_TERMINAL, VORX_OUT_OF_BOUND_BUFFER, 0},
        {0x1000000, VORX_OUT_OF_BOUND_BUFFER, 0},
        {0x1000001, VORX_OUT_OF_BOUND_BUFFER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        PG pg;
        ProtoRuleEntry* r = oneRule(pg, 1);
        EXPECT_EQ(addProduction(r, EVENT_SE_ALL, INDEX_MAX, NO_QNAME, c.target), c.result);
        // After a refusal the rule must still be empty; a half-added production would be converted
        // along with the others.
        if (c.result == VORX_OK)
            EXPECT_EQ(r->prod[0].content, MAKE_PROD_CONTENT(EVENT_SE_ALL, c.stored));
        else
            EXPECT_EQ(r->count, 0u);
    }
}

TEST_F(ProtoRecords, RuleCountIsBounded)
{
    PG pg;
    ProtoRuleEntry* r = nullptr;
    ASSERT_EQ(createProtoGrammar(0xFFFF, &pg.g), VORX_OK);
    for (Index i = 0; i < PROTO_GRAMMAR_MAX_RULES; i++)
        ASSERT_EQ(addProtoRule(&pg.g, 0, &r), VORX_OK);
    // The limit itself can be reached, only the rule after it is refused, and count must not move
    // with the refused call.
    EXPECT_EQ(addProtoRule(&pg.g, 0, &r), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(pg.g.count, PROTO_GRAMMAR_MAX_RULES);
}

TEST_F(ProtoRecords, CloneSharesNothing)
{
    PG a, b, seq, copy;
    element(a, name("", "a"), 0, 1);
    element(b, name("", "b"));
    sequence(seq, {&a, &b});
    ASSERT_EQ(cloneProtoGrammar(&seq.g, &copy.g), VORX_OK);
    const std::vector<std::string> before = render(build(seq));
    // The original is built and then destroyed before the copy is used, so any rule or production
    // storage the two had in common would change or be gone by the time the copy is built.
    destroyProtoGrammar(&seq.g);
    EXPECT_EQ(render(build(copy)), before);
}

TEST_F(ProtoRecords, SharedEmptyGrammar)
{
    EXPECT_EQ(static_grammar_empty.rule, &static_grammar_rule_empty);
    // The words are compared with plain numbers instead of the macros that compose them, so a
    // change of the bit layout fails here instead of shifting both sides alike.
    EXPECT_EQ(static_grammar_empty.props, 0x42000000u);
    EXPECT_EQ(static_grammar_empty.count, 1u);
    EXPECT_EQ(static_grammar_rule_empty.production, &static_grammar_prod_empty);
    EXPECT_EQ(static_grammar_rule_empty.pCount, 1u);
    EXPECT_EQ(static_grammar_rule_empty.meta, RULE_CONTAIN_EE);
    // The low 24 bits are the target field, here all ones, since nothing follows the end of the
    // element.
    EXPECT_EQ(static_grammar_prod_empty.content, 0x28FFFFFFu);
    EXPECT_EQ(static_grammar_prod_empty.typeId, INDEX_MAX);
    EXPECT_EQ(static_grammar_prod_empty.qnameId.uriId, URI_MAX);
    EXPECT_EQ(static_grammar_prod_empty.qnameId.lnId, LN_MAX);
}

// Covers the order in which productions get their event codes, the name comparison behind it, and
// the flags that depend on the rules of the finished grammar.
class EventCodeOrder : public GrammarFixture
{
};

TEST_F(EventCodeOrder, KindsThenNamesThenSchemaOrder)
{
    PG pg;
    ProtoRuleEntry* r = oneRule(pg, 6);
    /* A rule in reverse event-code order has its SE productions last to
     * first in schema order. */
    ASSERT_EQ(addEEProduction(r), VORX_OK);
    // Named attributes are added as b, a and must come out as a, b with codes 0 and 1.
    ASSERT_EQ(addProduction(r, EVENT_AT_QNAME, 39, name("urn:t", "b"), 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_AT_QNAME, 39, name("urn:t", "a"), 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_SE_QNAME, 1000, name("urn:t", "x"), 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_SE_QNAME, 1000, name("urn:t", "y"), 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_CH, INDEX_MAX, NO_QNAME, 0), VORX_OK);
    // The three wildcard namespaces are added as urn:b, a:z and id 1, the XML namespace. Their
    // codes 2 to 4 follow the URI text: a:z, XML namespace, urn:b.
    ASSERT_EQ(addProduction(r, EVENT_AT_URI, INDEX_MAX, QNameID{uri("urn:b"), LN_MAX}, 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_AT_URI, INDEX_MAX, QNameID{uri("a:z"), LN_MAX}, 0), VORX_OK);
    ASSERT_EQ(addProduction(r, EVENT_AT_URI, INDEX_MAX, QNameID{1, LN_MAX}, 0), VORX_OK);
    // The codes must be assigned before conversion, because conversion keeps the list order.
    // Afterwards the kinds stand as named attributes, attribute wildcards, SE, EE and CH.
    assignCodes(&pg.g, &schema.uriTable);
    EXIGrammar g{};
    ASSERT_EQ(convertProtoGrammar(&schema.memList, &pg.g, &g), VORX_OK);
    EXPECT_EQ(render(g), std::vector<std::string>{
                             "start: 0 AT(urn:t a)[string]->start | 1 AT(urn:t b)[string]->start | "
                             "2 AT(a:z *)->start | 3 AT(http://www.w3.org/XML/1998/namespace *)->start | "
                             "4 AT(urn:b *)->start | 5 SE(urn:t y)->start | 6 SE(urn:t x)->start | 7 EE | "
                             "8 CH[untyped]->start"});
    // The count of 5 takes in both kinds of attribute production, two named ones and three
    // wildcards.
    EXPECT_EQ(g.rule[0].meta, RULE_SET_AT_COUNT(RULE_CONTAIN_EE, 5));
    /* Sorting again changes nothing. */
    assignCodes(&pg.g, &schema.uriTable);
    EXIGrammar again{};
    ASSERT_EQ(convertProtoGrammar(&schema.memList, &pg.g, &again), VORX_OK);
    EXPECT_EQ(render(again), render(g));
}

TEST_F(EventCodeOrder, QNamesByLocalNameThenUriText)
{
    const QNameID aLocal = name("", "a"), aT = name("urn:t", "a"), bT = name("urn:t", "b");
    // Ids are given directly because the XML namespace and its local names have fixed places in
    // the table.
    const QNameID langXml{1, 2}; /* xml:lang */
    const QNameID langZ = name("a:z", "lang");
    struct Case
    {
        QNameID x, y;
        int sign;
    } cases[] = {
        {aLocal, aT, -1},  {aT, aLocal, 1}, {aT, bT, -1}, {bT, aLocal, 1},
        {langZ, langXml, -1}, /* by URI text, though xml has the smaller id */
        {aT, aT, 0},       {QNameID{99, 0}, aT, 1},
    };
    for (const Case& c : cases) {
        // The last case uses URI id 99, which lies outside the table and has no text to print, so
        // the trace shows another name in its place. The comparison has to cope with that id and
        // sorts it after known names.
        SCOPED_TRACE(qnameText(c.x.uriId < schema.uriTable.count ? c.x : aT) + " vs " + qnameText(c.y));
        const int got = compareQNameID(&c.x, &c.y, &schema.uriTable);
        // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((got > 0) - (got < 0), c.sign);
    }
}

/* The content2 flag: the content index is 0, or an attribute production
 * of a rule before it leads to it. */
TEST_F(EventCodeOrder, Content2AndNillableFlags)
{
    // Without attributes the start rule is itself the content rule, which gives content index 0
    // and sets the flag.
    PG noAttrs, a1, required, a2, wild;
    complexType(noAttrs, {}, nullptr, true);
    const EXIGrammar g0 = build(noAttrs, true);
    EXPECT_EQ(GET_CONTENT_INDEX(g0.props), 0u);
    EXPECT_TRUE(HAS_GRAMMAR_PROP(g0.props, GR_PROP_CONTENT2));
    EXPECT_TRUE(HAS_GRAMMAR_PROP(g0.props, GR_PROP_NILLABLE));

    // The required attribute leads from rule 0 straight to rule 1, the content rule, so an
    // attribute production reaches it and the flag is set.
    attribute(a1, name("", "a"), type("string"), true);
    complexType(required, {&a1}, nullptr, false);
    const EXIGrammar g1 = build(required);
    EXPECT_EQ(GET_CONTENT_INDEX(g1.props), 1u);
    EXPECT_TRUE(HAS_GRAMMAR_PROP(g1.props, GR_PROP_CONTENT2));
    EXPECT_FALSE(HAS_GRAMMAR_PROP(g1.props, GR_PROP_NILLABLE));

    /* With a wildcard every attribute rule loops on itself; the content rule
     * exists, reached by no declared production. */
    attribute(a2, name("", "a"), type("string"), true);
    complexType(wild, {&a2}, nullptr, false, true);
    const EXIGrammar g2 = build(wild);
    EXPECT_EQ(render(g2), (std::vector<std::string>{"start: 0 AT(a)[string]->s1 | 1 AT(*)->start",
                                                    "s1 (tag): 0 AT(*)->s1 | 1 EE"}));
    // Rendering follows productions from the start and so shows two states; the count reveals the
    // third rule, the content rule. AT(a) leads to s1 and both AT(*) loop, so no attribute
    // production targets rule 2 and the flag stays off.
    ASSERT_EQ(g2.count, 3u);
    EXPECT_EQ(GET_CONTENT_INDEX(g2.props), 2u);
    EXPECT_EQ(g2.rule[2].pCount, 1u);
    EXPECT_EQ(g2.rule[2].meta, RULE_CONTAIN_EE);
    EXPECT_FALSE(HAS_GRAMMAR_PROP(g2.props, GR_PROP_CONTENT2));
}

/* Grammars of W3C test schemas built by hand with the constructors, as the
 * schema conversion builds them; the corpus streams written with them by an
 * independent processor must decode to their traces and re-encode byte for
 * byte, strict and non-strict. */
class HandBuiltSchemaCorpus : public GrammarFixture
{
protected:
    // Returns the index under which elements refer to the grammar, so a type has to be appended
    // before an element can use it. Only the outer struct is copied; its rules remain those of g.
    Index appendGrammar(const EXIGrammar& g)
    {
        EXIGrammar copy = g;
        Index index = 0;
        EXPECT_EQ(addDynEntry(&schema.grammarTable.dynArray, &copy, &index), VORX_OK);
        return index;
    }

    /* A global element (and, with isType, the named type of the same name)
     * with grammar g. */
    void declareGlobal(std::vector<QNameID>& globals, QNameID q, const EXIGrammar& g, bool isType = false)
    {
        // The name must already be in the tables, as the entry is looked up by its ids. With
        // isType, the element and the type share one grammar index.
        const Index index = appendGrammar(g);
        LnEntry& ln = schema.uriTable.uri[q.uriId].lnTable.ln[q.lnId];
        ln.elemGrammar = index;
        if (isType)
            ln.typeGrammar = index;
        globals.push_back(q);
    }

    /* The document grammar of the (sorted) global elements; what a stream
     * adds is cut back to the schema as it is now. */
    void finishSchema(std::vector<QNameID> globals)
    {
        UriTable* uris = &schema.uriTable;
        // The vector is taken by value, so sorting leaves the caller's list alone. The order
        // matters because the position of a global in the document grammar determines its event
        // code.
        std::sort(globals.begin(), globals.end(),
                  [uris](const QNameID& x, const QNameID& y) { return compareQNameID(&x, &y, uris) < 0; });
        ASSERT_EQ(createDocGrammar(&schema, globals.data(), globals.size()), VORX_OK);
        // The counts are recorded after the last grammar and name are in place. Anything added
        // later would be treated as an addition of a stream and not as part of the schema.
        schema.staticGrCount = schema.grammarTable.count;
        schema.uriTable.dynArray.chunkEntries = schema.uriTable.count;
        for (SmallIndex u = 0; u < schema.uriTable.count; u++) {
            schema.uriTable.uri[u].lnTable.dynArray.chunkEntries = schema.uriTable.uri[u].lnTable.count;
            schema.uriTable.uri[u].pfxTable.dynArray.chunkEntries = schema.uriTable.uri[u].pfxTable.count;
        }
    }

    void expectRows(const std::string& schemaSet, int rowCount)
    {
        std::vector<ConformanceRow> rows;
        std::string error;
        ASSERT_TRUE(loadManifest(conformanceDir() + "/schema-informed/schema-informed.tsv", rows, &error)) << error;
        // Counts the rows found, so that a misspelt schema set name fails at the end instead of
        // passing with nothing tested.
        int seen = 0;
        for (const ConformanceRow& row : rows) {
            if (row.schemaSet != schemaSet)
                continue;
            SCOPED_TRACE(row.caseName + "/" + row.optionSet);
            seen++;
            std::vector<TraceEvent> events;
            ASSERT_TRUE(loadTrace(row.eventsPath, events, &error)) << error;
            std::string bytes;
            ASSERT_TRUE(readFileBytes(row.exiPath, bytes));
            const std::vector<unsigned char> exi = toBytes(bytes);

            std::vector<unsigned char> written;
            std::string message;
            // Encoding and decoding are checked separately: the trace must give exactly the bytes
            // of the stored stream, and that stream, not the bytes just written, must decode to
            // the same trace. An error that cancels out between writer and reader is therefore
            // still found.
            EXPECT_EQ(replayTrace(events, rowOptions(row), written, true, &message, &schema), VORX_OK) << message;
            EXPECT_EQ(written, exi);

            DecodeSetup setup(rowOptions(row));
            // The rows share one schema, so what one stream adds to the tables must be gone before
            // the next one runs.
            setup.schema = &schema;
            const DecodeOutcome out = decodeStream(exi, setup);
            EXPECT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
            EXPECT_EQ(out.events, events);
        }
        EXPECT_EQ(seen, rowCount);
    }

    // The base fixture is set up first, since the tests need its schema. Skipping here keeps the
    // test body from running at all.
    void SetUp() override
    {
        GrammarFixture::SetUp();
        if (!conformanceCorpusPresent())
            GTEST_SKIP() << "conformance corpus not found in " << conformanceDir();
    }
};

/* duplicateTerminals-01 and -02: element Address of the named type Address
 * in urn:foo, its local elements unqualified and of empty type. */
TEST_F(HandBuiltSchemaCorpus, DuplicateTerminals)
{
    for (int variant : {1, 2}) {
        SCOPED_TRACE(variant);
        // The second variant needs a schema without the names and grammars of the first. The
        // framework has already called SetUp before the body and calls TearDown after it, so this
        // order keeps the calls paired.
        TearDown();
        SetUp();
        const QNameID address = name("urn:foo", "Address");
        const std::vector<const char*> locals =
            variant == 1 ? std::vector<const char*>{"CityA", "CityB", "StreetA", "StreetB", "Zip"}
                         : std::vector<const char*>{"City", "Street", "Zip"};
        // The local names are entered before they are used and in sorted order; otherwise the
        // Street names would come first, and compact name ids in the streams depend on that order.
        for (const char* l : locals)
            name("", l);
        const Index empty = appendGrammar(static_grammar_empty);

        PG zip, choice, seq, type;
        element(zip, name("", "Zip"), 1, -1, empty);
        if (variant == 1) {
            // Builds ((StreetA{1,2}, CityA) | (StreetB+, CityB){1,2})+. After CityB, a StreetB may
            // open the second pass of its own sequence or a new round of the choice, which is the
            // duplicate terminal. The parts go out of scope with this branch, so choice must not
            // depend on them.
            PG streetA, cityA, first, streetB, cityB, second;
            element(streetA, name("", "StreetA"), 1, 2, empty);
            element(cityA, name("", "CityA"), 1, 1, empty);
            sequence(first, {&streetA, &cityA});
            element(streetB, name("", "StreetB"), 1, -1, empty);
            element(cityB, name("", "CityB"), 1, 1, empty);
            sequence(second, {&streetB, &cityB}, 1, 2);
            alternatives(choice, {&first, &second}, false, 1, -1);
        } else {
            // Builds (Street+ | City){1,2}, where a second Street belongs either to Street+ or to
            // the second pass of the choice.
            PG street, city;
            element(street, name("", "Street"), 1, -1, empty);
            element(city, name("", "City"), 1, 1, empty);
            alternatives(choice, {&street, &city}, false, 1, 2);
        }
        // The whole content may be absent or repeat up to five times, so a Street or City after a
        // Zip starts the next round.
        sequence(seq, {&choice, &zip}, 0, 5);
        complexType(type, {}, &seq, false);
        std::vector<QNameID> globals;
        declareGlobal(globals, address, build(type), true);
        finishSchema(globals);
        expectRows("schemaInformedGrammar_declaredProductions_duplicateTerminals-0" + std::to_string(variant), 4);
    }
}

/* The particle schema: bounded and unbounded sequences and choices nested
 * in each other, a group reference with bounds, an untyped attribute and
 * mixed content; the local elements are of type anyType. */
TEST_F(HandBuiltSchemaCorpus, Particles)
{
    for (const char* l : {"A", "B", "C", "D", "E", "E1", "E2", "E3", "E4", "E5", "E6", "E6_mixed", "F", "F1", "F2",
                          "F3", "F4", "F5", "aA"})
        name("", l);
    // Takes the index of the grammar that anyType already has in the schema, so the local elements
    // need no grammar of their own.
    const Index anyType = schema.uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable.ln[type("anyType")].typeGrammar;
    auto local = [&](PG& out, const char* n, int minOccurs, int maxOccurs) {
        element(out, name("", n), minOccurs, maxOccurs, anyType);
    };
    /* (A{aMin,aMax}, (B, C?){1,2}){min,max} */
    auto abc = [&](PG& out, int aMax, int minOccurs, int maxOccurs) {
        // A may always be absent; only its maximum varies, with -1 for unbounded. The inner (B,
        // C?){1,2} is a sequence of its own, so its bounds are separate from those of the outer
        // one.
        PG a, b, c, bc;
        local(a, "A", 0, aMax);
        local(b, "B", 1, 1);
        local(c, "C", 0, 1);
        sequence(bc, {&b, &c}, 1, 2);
        sequence(out, {&a, &bc}, minOccurs, maxOccurs);
    };
    std::vector<QNameID> globals;
    struct E
    {
        const char* name;
        int aMax, minOccurs, maxOccurs;
    };
    // The numbers are the maximum of A and the bounds of the outer sequence. E4 with 2, 2, 5 is
    // ((A{0,2}, (B, C?){1,2}){2,5}, D?).
    for (const E& e : {E{"E1", 3, 1, 1}, E{"E2", -1, 1, 1}, E{"E3", 2, 2, 2}, E{"E4", 2, 2, 5}, E{"E5", 2, 2, -1}}) {
        PG inner, d, seq, ct;
        abc(inner, e.aMax, e.minOccurs, e.maxOccurs);
        local(d, "D", 0, 1);
        sequence(seq, {&inner, &d});
        complexType(ct, {}, &seq, false);
        declareGlobal(globals, name("", e.name), build(ct));
    }
    for (bool mixed : {false, true}) {
        PG inner, d, group, ref, aA, ct;
        abc(inner, 2, 1, -1);
        local(d, "D", 1, 1);
        sequence(group, {&inner, &d});
        // The bounds of the group reference are applied as a particle around the finished group,
        // which gives ((A{0,2}, (B, C?){1,2})+, D){2,2}.
        ASSERT_EQ(createParticleGrammar(2, 2, &group.g, &ref.g), VORX_OK);
        attribute(aA, name("", "aA"), type("anySimpleType"));
        complexType(ct, {&aA}, &ref, mixed);
        // The two E6 elements differ only in mixed content, and each also serves as a named type.
        declareGlobal(globals, name("", mixed ? "E6_mixed" : "E6"), build(ct), true);
    }
    // Each content is (((A{0,2}, B, C?) | (D, E)){min,max}, F?). For F1 and F2 the minimum is 0,
    // so the element may be empty, as the trailing F is optional too.
    for (const E& e : {E{"F1", 0, 0, 3}, E{"F2", 0, 0, -1}, E{"F3", 0, 2, 2}, E{"F4", 0, 2, 5}, E{"F5", 0, 2, -1}}) {
        PG a, b, c, abcSeq, d, ee, de, choice, f, seq, ct;
        local(a, "A", 0, 2);
        local(b, "B", 1, 1);
        local(c, "C", 0, 1);
        sequence(abcSeq, {&a, &b, &c});
        local(d, "D", 1, 1);
        local(ee, "E", 1, 1);
        sequence(de, {&d, &ee});
        alternatives(choice, {&abcSeq, &de}, false, e.minOccurs, e.maxOccurs);
        local(f, "F", 0, 1);
        sequence(seq, {&choice, &f});
        complexType(ct, {}, &seq, false);
        declareGlobal(globals, name("", e.name), build(ct));
    }
    // The schema is closed once, after all global elements are declared, because the document
    // grammar covers the whole list.
    finishSchema(globals);
    expectRows("schemaInformedGrammar_declaredProductions_particle", 36);
}

} // namespace
