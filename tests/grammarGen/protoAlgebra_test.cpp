/*
 * Assembles proto-grammars bottom-up, from element and wildcard terms through particles and model
 * groups to complex types, and checks the result of each assembly. In the case tests the finished
 * proto-grammar is built into an EXIGrammar, rendered as one string per state and compared with
 * the strings read from a case file. The error tests call the constructors directly and look at
 * return codes or at the productions themselves. Names and URIs live in the schema of the fixture,
 * whose URI table the constructors consult.
 */
#include "grammarCaseSupport.h"

/* The constructors give the grammars of EXI 1.0 §8.5.4 that an independent
 * conformant processor builds for the schemas of design/grammar-cases: each
 * test builds a case's proto-grammars by calling the constructors as the
 * schema conversion does, normalizes and stores them, and compares the
 * states walked from the start with the case file. */

namespace {

// Adds to the common fixture the comparison with a case file and two shortcuts, one for elements
// of simple type and one for complex types that have content but no attributes.
class GrammarCases : public GrammarFixture
{
protected:
    const char* T = "urn:t";

    // Without expected states the comparison is skipped, not failed. GTEST_SKIP returns from this
    // helper only, so the calling test goes on to its next case; the macro also requires the
    // helper to return void.
    void expectCase(const char* file, const char* label, const EXIGrammar& g)
    {
        SCOPED_TRACE(std::string(file) + " " + label);
        const std::vector<std::string> expected = expectedStates(file, label);
        if (expected.empty())
            GTEST_SKIP() << "grammar cases not found under " << VORX_SHARED_DIR;
        EXPECT_EQ(render(g), expected);
    }

    /* The grammar of an element of a simple type. */
    EXIGrammar simple(const char* typeName)
    {
        PG pg;
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning an EXIGrammar can't do.
        EXPECT_EQ(createSimpleTypeGrammar(type(typeName), &pg.g), VORX_OK);
        return build(pg);
    }

    /* A complex type without attributes whose content is one particle. */
    EXIGrammar content(PG& particle, bool mixed = false)
    {
        // The particle becomes the content of a type with an empty attribute list, so the start
        // state is already a content state.
        PG ct;
        complexType(ct, {}, &particle, mixed);
        return build(ct);
    }
};

TEST_F(GrammarCases, AppendixHOrderProduct)
{
    PG color, sku, desc, qty, price, seq, product;
    // The last argument marks sku as required; color leaves it out and is optional. They are
    // passed in the order sku, color, although color comes first by name, so the attribute order
    // is tested as well.
    attribute(sku, name("", "sku"), type("string"), true);
    attribute(color, name("", "color"), type("string"));
    // The two numbers are the occurrence bounds: 0, 1 makes the element optional, and a maximum of
    // -1, as used for products below, means unbounded.
    element(desc, name(T, "description"), 0, 1);
    element(qty, name(T, "quantity"));
    element(price, name(T, "price"));
    sequence(seq, {&desc, &qty, &price}, 1, 2);
    complexType(product, {&sku, &color}, &seq, false);
    expectCase("01-appendix-h-order-product.grammar.txt", "product", build(product));

    PG products, order;
    element(products, name(T, "product"), 1, -1);
    sequence(order, {&products});
    expectCase("01-appendix-h-order-product.grammar.txt", "order", content(order));

    // The grammar of product refers to its children by name only, so the content of each child is
    // compared as a grammar of its own.
    expectCase("01-appendix-h-order-product.grammar.txt", "description", simple("string"));
    expectCase("01-appendix-h-order-product.grammar.txt", "quantity", simple("integer"));
    expectCase("01-appendix-h-order-product.grammar.txt", "price", simple("float"));
}

TEST_F(GrammarCases, SequenceOptionalRepetitionChoice)
{
    {
        PG a, b, seq;
        element(a, name(T, "a"));
        element(b, name(T, "b"));
        sequence(seq, {&a, &b});
        expectCase("02-sequence.grammar.txt", "root", content(seq));
    }
    {
        PG a, b, seq;
        element(a, name(T, "a"), 0, 1);
        element(b, name(T, "b"));
        sequence(seq, {&a, &b});
        expectCase("03-optional-then-required.grammar.txt", "root", content(seq));
    }
    {
        PG a, seq;
        element(a, name(T, "a"), 1, -1);
        sequence(seq, {&a});
        expectCase("04-one-or-more.grammar.txt", "root", content(seq));
    }
    {
        // The third argument of alternatives selects the model group: false builds a choice, true
        // an all group.
        PG a, b, ch;
        element(a, name(T, "a"));
        element(b, name(T, "b"));
        alternatives(ch, {&a, &b}, false);
        expectCase("05-choice.grammar.txt", "root", content(ch));
    }
    expectCase("02-sequence.grammar.txt", "a", simple("string"));
}

TEST_F(GrammarCases, RepeatedSequencesMergeDuplicateTerminals)
{
    {
        // In (a, b?)+ an a that follows a can only open a new round with b skipped, so the state
        // after a must offer a, b and EE.
        PG a, b, seq;
        element(a, name(T, "a"));
        element(b, name(T, "b"), 0, 1);
        sequence(seq, {&a, &b}, 1, -1);
        expectCase("06-repeated-seq-optional-tail.grammar.txt", "root", content(seq));
    }
    {
        // In (a?, b?)+ the state after a reaches b twice, within the same round and through a new
        // round that skips a. The two SE(b) must end up as one production.
        PG a, b, seq;
        element(a, name(T, "a"), 0, 1);
        element(b, name(T, "b"), 0, 1);
        sequence(seq, {&a, &b}, 1, -1);
        expectCase("07-repeated-seq-all-optional.grammar.txt", "root", content(seq));
    }
    {
        // This is ((Street+ | City){1,2}, Zip+){0,5}. A Street after a Street may continue Street+
        // or start the second pass of the choice, so equal terminals with different targets have
        // to be merged.
        PG street, city, ch, zip, seq;
        element(street, name(T, "Street"), 1, -1);
        element(city, name(T, "City"));
        alternatives(ch, {&street, &city}, false, 1, 2);
        element(zip, name(T, "Zip"), 1, -1);
        sequence(seq, {&ch, &zip}, 0, 5);
        expectCase("08-nested-repetition.grammar.txt", "root", content(seq));
    }
}

TEST_F(GrammarCases, AllGroup)
{
    PG a, b, c, all;
    element(a, name(T, "a"));
    element(b, name(T, "b"), 0, 1);
    element(c, name(T, "c"));
    alternatives(all, {&a, &b, &c}, true);
    expectCase("09-all-group.grammar.txt", "root", content(all));
}

TEST_F(GrammarCases, ElementWildcardsInSchemaOrder)
{
    // The URIs are entered with urn:x first while the choice names urn:y first, so ordering by
    // table position would differ from schema order. They must be in the table beforehand, as a
    // wildcard term on an unknown URI is an error.
    uri("urn:x");
    uri("urn:y");
    {
        PG y, x, ch;
        wildcard(y, {"urn:y"});
        wildcard(x, {"urn:x"});
        alternatives(ch, {&y, &x}, false);
        expectCase("10-choice-of-two-wildcards.grammar.txt", "root", content(ch));
    }
    {
        PG w, seq;
        wildcard(w, {"urn:y", "urn:x"});
        sequence(seq, {&w});
        expectCase("11-wildcard-two-namespaces.grammar.txt", "root", content(seq));
    }
}

TEST_F(GrammarCases, AttributeWildcards)
{
    {
        PG a, root;
        attribute(a, name("", "a"), type("string"));
        // Five entries name three namespaces: urn:b stands three times, and the empty string means
        // no namespace.
        complexType(root, {&a}, nullptr, false, true, {"urn:b", "urn:a", "urn:b", "", "urn:b"});
        expectCase("12-anyattribute-repeated-namespace.grammar.txt", "root", build(root));
    }
    {
        /* The extension's wildcard is the union of its own and its base's. */
        PG root, base;
        // The union is passed ready-made; the constructor sees one list of namespaces and knows
        // nothing of the base type.
        complexType(root, {}, nullptr, false, true, {"urn:v", "urn:w"});
        expectCase("13-extension-wildcard-union.grammar.txt", "root", build(root));
        complexType(base, {}, nullptr, false, true, {"urn:w"});
        expectCase("13-extension-wildcard-union.grammar.txt", "base", build(base));
    }
    {
        PG aA, root, base;
        attribute(aA, name("", "aA"), type("string"));
        complexType(root, {&aA}, nullptr, false);
        expectCase("14-restriction-own-wildcard.grammar.txt", "root", build(root));
        // A wildcard without a namespace list accepts attributes of any namespace, AT(*). The type
        // root above gets none, since its wildcard flag is left at false.
        complexType(base, {}, nullptr, false, true);
        expectCase("14-restriction-own-wildcard.grammar.txt", "base", build(base));
    }
    {
        /* The URIs of attribute wildcards are ordered by their text. */
        PG root;
        // By text the order is a:z, the XML namespace, urn:b, which is neither the order given
        // here nor that of the table, where the XML namespace has the fixed id 1.
        complexType(root, {}, nullptr, false, true, {"urn:b", "http://www.w3.org/XML/1998/namespace", "a:z"});
        expectCase("25-attribute-wildcard-uri-order.grammar.txt", "root", build(root));
    }
}

TEST_F(GrammarCases, MixedContentStaysInContentStates)
{
    {
        PG a, b, seq;
        element(a, name(T, "a"));
        element(b, name(T, "b"), 0, 1);
        sequence(seq, {&a, &b});
        expectCase("15-mixed-on-complexcontent.grammar.txt", "root", content(seq, true));
    }
    {
        PG a, seq;
        element(a, name(T, "a"), 0, -1);
        sequence(seq, {&a});
        expectCase("19-mixed-repeated-child.grammar.txt", "root", content(seq, true));
    }
    {
        uri("urn:g");
        uri("urn:h");
        PG b, seq, aL, aK, root;
        element(b, name(T, "b"), 0, 1);
        sequence(seq, {&b});
        attribute(aL, name("", "aL"), type("integer"));
        attribute(aK, name("", "aK"), type("date"));
        // The first true makes the content mixed, the second turns on the attribute wildcard. Both
        // the attributes and the wildcard namespaces are passed out of order.
        complexType(root, {&aL, &aK}, &seq, true, true, {"urn:h", "urn:g", ""});
        expectCase("20-mixed-attributes-wildcard.grammar.txt", "root", build(root));
    }
}

TEST_F(GrammarCases, SimpleContentAndAttributeOrder)
{
    {
        PG unit, cur, extra, value, root;
        attribute(unit, name("", "unit"), type("string"), true);
        attribute(cur, name("", "cur"), type("string"));
        attribute(extra, name("", "extra"), type("int"));
        // For simple content the grammar of the value type takes the place of the particle in the
        // complexType call.
        ASSERT_EQ(createSimpleTypeGrammar(type("decimal"), &value.g), VORX_OK);
        complexType(root, {&unit, &cur, &extra}, &value, false);
        expectCase("16-simplecontent-extension-chain.grammar.txt", "root", build(root));
    }
    {
        PG b, aT, a, c, root;
        // Local names are compared before namespaces, so the sorted order is a, a in urn:t, b, c
        // in urn:t, whatever the order of the list.
        attribute(b, name("", "b"), type("string"));
        attribute(aT, name(T, "a"), type("string"));
        attribute(a, name("", "a"), type("string"));
        attribute(c, name(T, "c"), type("string"), true);
        complexType(root, {&b, &aT, &a, &c}, nullptr, false);
        expectCase("24-attribute-order.grammar.txt", "root", build(root));
    }
}

TEST_F(GrammarCases, SubstitutionGroupEmptyChoiceRecursion)
{
    {
        /* The head and its members, given out of name order. */
        const QNameIDGrIndx group[] = {{name(T, "head"), 1000}, {name(T, "z"), 1001}, {name(T, "m"), 1002}};
        PG term, heads, after, seq;
        ASSERT_EQ(createElementTermGrammar(&term.g, group, 3, &schema.uriTable), VORX_OK);
        // The bounds 1 and 2 apply to the group as a whole, so the second occurrence may be a
        // different member than the first.
        ASSERT_EQ(createParticleGrammar(1, 2, &term.g, &heads.g), VORX_OK);
        element(after, name(T, "after"));
        sequence(seq, {&heads, &after});
        expectCase("21-substitution-group-abstract-head.grammar.txt", "root", content(seq));
    }
    {
        PG a, empty, b, seq;
        element(a, name(T, "a"));
        // A choice without members must still be usable as a member of a sequence, here between
        // two required elements.
        alternatives(empty, {}, false);
        element(b, name(T, "b"));
        sequence(seq, {&a, &empty, &b});
        expectCase("22-empty-choice.grammar.txt", "root", content(seq));
    }
    {
        PG v, r, seq, ct;
        element(v, name(T, "v"));
        element(r, name(T, "r"), 0, 1);
        sequence(seq, {&v, &r});
        complexType(ct, {}, &seq, false);
        PG copy;
        // The copy is taken before ct is built, so the nillable grammar for r starts from the same
        // proto-grammar. The recursion itself needs no nesting, because r appears in the content
        // only as a named element.
        ASSERT_EQ(cloneProtoGrammar(&ct.g, &copy.g), VORX_OK);
        expectCase("23-recursive-type.grammar.txt", "root", build(ct));
        const EXIGrammar nillable = build(copy, true);
        expectCase("23-recursive-type.grammar.txt", "r", nillable);
        EXPECT_TRUE(HAS_GRAMMAR_PROP(nillable.props, GR_PROP_NILLABLE));
    }
}

TEST_F(GrammarCases, ComplexUrType)
{
    PG any;
    ASSERT_EQ(createComplexUrTypeGrammar(&any.g), VORX_OK);
    expectCase("27-anytype-element.grammar.txt", "root", build(any));
}

// Calls the constructors with null, missing, unknown and repeated members, where a case file has
// nothing to compare.
class AlgebraErrors : public GrammarFixture
{
};

TEST_F(AlgebraErrors, MembersAndNamespaces)
{
    PG a, choice, all;
    element(a, name("", "a"));
    // The null stands behind a valid member, so a check of the first entry alone would not find
    // it.
    ProtoGrammar* members[] = {&a.g, nullptr};
    ProtoGrammarArray pga{};
    pga.pg = members;
    pga.count = 2;
    EXPECT_EQ(createChoiceModelGroupsGrammar(&pga, &choice.g), VORX_NULL_POINTER_REF);
    EXPECT_EQ(createAllModelGroupsGrammar(&pga, &all.g), VORX_NULL_POINTER_REF);

    PG wild;
    String missing = text("urn:nowhere");
    EXPECT_EQ(createWildcardTermGrammar(&missing, 1, &schema.uriTable, &wild.g), VORX_UNEXPECTED_ERROR);

    PG term, none;
    const QNameIDGrIndx e{name("", "a"), 7};
    // The two bad inputs have different codes: a null array with a count of 1 is a null pointer
    // error, a valid array with a count of 0 an unexpected error.
    EXPECT_EQ(createElementTermGrammar(&term.g, nullptr, 1, &schema.uriTable), VORX_NULL_POINTER_REF);
    EXPECT_EQ(createElementTermGrammar(&none.g, &e, 0, &schema.uriTable), VORX_UNEXPECTED_ERROR);
}

TEST_F(AlgebraErrors, RepeatedNamesAreOneProduction)
{
    {
        // The first entry for a name wins: b keeps index 7 and its second entry with 9 is dropped,
        // which leaves two productions, a with 8 and b with 7.
        const QNameIDGrIndx twice[] = {{name("", "b"), 7}, {name("", "a"), 8}, {name("", "b"), 9}};
        PG term;
        ASSERT_EQ(createElementTermGrammar(&term.g, twice, 3, &schema.uriTable), VORX_OK);
        ASSERT_EQ(term.g.rule[0].count, 2u);
        EXPECT_EQ(term.g.rule[0].prod[0].typeId, 8u);
        EXPECT_EQ(term.g.rule[0].prod[1].typeId, 7u);
    }
    {
        uri("urn:x");
        PG w;
        // The repeated urn:x is dropped and the rest keeps its order, so urn:x has code 0 and the
        // empty namespace code 1.
        wildcard(w, {"urn:x", "", "urn:x"});
        EXPECT_EQ(normalized(w), (std::vector<std::string>{"start: 0 SE(urn:x *)->s1 | 1 SE(\"\" *)->s1",
                                                           "s1: 0 EE"}));
    }
    // Both keywords give the same SE(*); the namespace that ##other excludes does not show in the
    // grammar.
    for (const char* any : {"##any", "##other"}) {
        PG w;
        wildcard(w, {any});
        EXPECT_EQ(normalized(w), (std::vector<std::string>{"start: 0 SE(*)->s1", "s1: 0 EE"}));
    }
}

} // namespace
