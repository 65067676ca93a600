#include "grammarCaseSupport.h"

#include <climits>

namespace {

class Normalize : public GrammarFixture
{
protected:
    QNameID a() { return name("", "a"); }
    QNameID b() { return name("", "b"); }
};

/* Small groups, normalized on their own (no attribute part: rule 0 is the
 * start and the content rule). */
TEST_F(Normalize, GroupsOfOneOrTwoElements)
{
    {
        PG x, y, seq;
        element(x, a());
        element(y, b());
        sequence(seq, {&x, &y});
        EXPECT_EQ(normalized(seq), (std::vector<std::string>{"start: 0 SE(a)->s1", "s1: 0 SE(b)->s2", "s2: 0 EE"}));
    }
    {
        PG x, y, seq;
        element(x, a(), 0, 1);
        element(y, a(), 0, 1);
        sequence(seq, {&x, &y});
        EXPECT_EQ(normalized(seq),
                  (std::vector<std::string>{"start: 0 SE(a)->s1 | 1 EE", "s1: 0 SE(a)->s2 | 1 EE", "s2: 0 EE"}));
    }
    {
        /* a | a: one production, whose two targets make one union rule. */
        PG x, y, ch;
        element(x, a());
        element(y, a());
        alternatives(ch, {&x, &y}, false);
        EXPECT_EQ(normalized(ch), (std::vector<std::string>{"start: 0 SE(a)->s1", "s1: 0 EE"}));
    }
    {
        PG x, none;
        element(x, a());
        ASSERT_EQ(createParticleGrammar(0, 0, &x.g, &none.g), VORX_OK);
        EXPECT_EQ(normalized(none), (std::vector<std::string>{"start: 0 EE"}));
    }
    {
        /* A maximum below the minimum gives the minimum. */
        PG x, three;
        element(x, a());
        ASSERT_EQ(createParticleGrammar(3, 2, &x.g, &three.g), VORX_OK);
        EXPECT_EQ(normalized(three), (std::vector<std::string>{"start: 0 SE(a)->s1", "s1: 0 SE(a)->s2",
                                                               "s2: 0 SE(a)->s3", "s3: 0 EE"}));
    }
    {
        /* The term is left as it was. */
        PG x, opt;
        element(x, a());
        const Index rules = x.g.count;
        ASSERT_EQ(createParticleGrammar(0, -1, &x.g, &opt.g), VORX_OK);
        EXPECT_EQ(x.g.count, rules);
        EXPECT_EQ(normalized(x), (std::vector<std::string>{"start: 0 SE(a)->s1", "s1: 0 EE"}));
    }
}

TEST_F(Normalize, ConcatenationOfNothingAndOfEmptyGrammars)
{
    PG x, y;
    element(x, a());
    EXPECT_EQ(concatenateGrammars(&x.g, nullptr), VORX_OK);
    element(y, b());
    ASSERT_EQ(concatenateGrammars(&x.g, &y.g), VORX_OK);
    EXPECT_EQ(normalized(x), (std::vector<std::string>{"start: 0 SE(a)->s1", "s1: 0 SE(b)->s2", "s2: 0 EE"}));
    PG empty;
    ASSERT_EQ(createProtoGrammar(1, &empty.g), VORX_OK);
    EXPECT_EQ(concatenateGrammars(&y.g, &empty.g), VORX_UNEXPECTED_ERROR);
}

/* Large but plausible bounds build in linear time: each optional copy ends
 * the particle at its start instead of passing on to the next copy. */
TEST_F(Normalize, LargeBoundsStayLinear)
{
    PG x, many;
    element(x, a());
    ASSERT_EQ(createParticleGrammar(0, 20000, &x.g, &many.g), VORX_OK);
    ASSERT_EQ(normalizeProtoGrammar(&many.g), VORX_OK);
    ASSERT_EQ(many.g.count, 20001u);
    EXPECT_EQ(many.g.rule[20000].count, 1u);
    EXPECT_EQ(GET_PROD_EXI_EVENT(many.g.rule[20000].prod[0].content), EVENT_EE);

    /* A choice of 500 elements repeated without bound: after any member the
     * same rule. */
    std::vector<PG> members(500);
    std::vector<ProtoGrammar*> arr;
    for (size_t i = 0; i < members.size(); i++) {
        element(members[i], name("", ("e" + std::to_string(i)).c_str()));
        arr.push_back(&members[i].g);
    }
    ProtoGrammarArray pga{};
    pga.pg = arr.data();
    pga.count = arr.size();
    PG choice, repeated;
    ASSERT_EQ(createChoiceModelGroupsGrammar(&pga, &choice.g), VORX_OK);
    ASSERT_EQ(createParticleGrammar(0, -1, &choice.g, &repeated.g), VORX_OK);
    ASSERT_EQ(normalizeProtoGrammar(&repeated.g), VORX_OK);
    ASSERT_EQ(repeated.g.count, 2u);
    EXPECT_EQ(repeated.g.rule[1].count, 501u);
}

/* Hostile bounds are refused before the rules exist, or when the union
 * rules grow past their bound; the grammar stays destroyable. */
TEST_F(Normalize, HostileBoundsAreRefused)
{
    struct Case
    {
        int minOccurs, maxOccurs;
        errorCode result;
    } cases[] = {
        {0, INT_MAX, VORX_OUT_OF_BOUND_BUFFER},     {INT_MAX, -1, VORX_OUT_OF_BOUND_BUFFER},
        {INT_MAX, INT_MAX, VORX_OUT_OF_BOUND_BUFFER}, {200000, 1, VORX_OUT_OF_BOUND_BUFFER},
        {-1, 1, VORX_UNEXPECTED_ERROR},             {0, -2, VORX_UNEXPECTED_ERROR},
        {INT_MIN, INT_MIN, VORX_UNEXPECTED_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minOccurs) + ", " + std::to_string(c.maxOccurs));
        PG x, p;
        element(x, a());
        EXPECT_EQ(createParticleGrammar(c.minOccurs, c.maxOccurs, &x.g, &p.g), c.result);
    }
    {
        /* Nested repetitions multiply. */
        PG x, inner, outer;
        element(x, a(), 0, 1000);
        sequence(inner, {&x});
        EXPECT_EQ(createParticleGrammar(0, 1000, &inner.g, &outer.g), VORX_OUT_OF_BOUND_BUFFER);
    }
    {
        /* A nullable group repeated thousands of times: each union rule
         * holds a start of every later copy. */
        PG x, y, seq, many;
        element(x, a(), 0, 1);
        element(y, b(), 0, 1);
        sequence(seq, {&x, &y});
        ASSERT_EQ(createParticleGrammar(0, 5000, &seq.g, &many.g), VORX_OK);
        const Index rules = many.g.count;
        EXPECT_EQ(normalizeProtoGrammar(&many.g), VORX_OUT_OF_BOUND_BUFFER);
        EXPECT_EQ(many.g.count, rules);
    }
}

TEST_F(Normalize, MalformedGrammarsAreRefused)
{
    {
        PG pg;
        ProtoRuleEntry* r = oneRule(pg, 1);
        ASSERT_EQ(addProduction(r, EVENT_SE_QNAME, 0, a(), 5), VORX_OK);
        EXPECT_EQ(normalizeProtoGrammar(&pg.g), VORX_UNEXPECTED_ERROR);
    }
    {
        PG pg;
        ProtoRuleEntry* r = oneRule(pg, 1);
        ASSERT_EQ(addProduction(r, EVENT_SE_QNAME, 0, a(), GR_VOID_NON_TERMINAL), VORX_OK);
        EXPECT_EQ(normalizeProtoGrammar(&pg.g), VORX_UNEXPECTED_ERROR);
    }
    {
        PG pg;
        ProtoRuleEntry* r = oneRule(pg, 1);
        ASSERT_EQ(addEEProduction(r), VORX_OK);
        pg.g.contentIndex = 1;
        EXPECT_EQ(normalizeProtoGrammar(&pg.g), VORX_UNEXPECTED_ERROR);
    }
    {
        PG pg;
        ASSERT_EQ(createProtoGrammar(1, &pg.g), VORX_OK);
        EXPECT_EQ(normalizeProtoGrammar(&pg.g), VORX_UNEXPECTED_ERROR);
    }
}

/* Equivalent rules merge, but the start, the start-tag rules and the
 * content rules keep apart; a rule that only an empty transition reaches
 * (a loop of relays) is no state of its own. */
TEST_F(Normalize, StartAndStartTagRulesStayApart)
{
    {
        /* a*: the rule after SE(a) accepts what the start accepts. */
        PG x, seq, ct;
        element(x, a(), 0, -1);
        sequence(seq, {&x});
        complexType(ct, {}, &seq, false);
        EXPECT_EQ(render(build(ct)),
                  (std::vector<std::string>{"start: 0 SE(a)->s1 | 1 EE", "s1: 0 SE(a)->s1 | 1 EE"}));
    }
    {
        /* Optional attribute, then a*: the rule after AT(c) is the content
         * rule of the start tag, the rule after SE(a) a content rule,
         * though their productions are the same. */
        PG c, x, seq, ct;
        attribute(c, name("", "c"), type("string"));
        element(x, a(), 0, -1);
        sequence(seq, {&x});
        complexType(ct, {&c}, &seq, false);
        const EXIGrammar g = build(ct);
        EXPECT_EQ(render(g), (std::vector<std::string>{"start: 0 AT(c)[string]->s1 | 1 SE(a)->s2 | 2 EE",
                                                       "s1 (tag): 0 SE(a)->s2 | 1 EE", "s2: 0 SE(a)->s2 | 1 EE"}));
        EXPECT_EQ(GET_CONTENT_INDEX(g.props), 1u);
    }
    {
        PG loop;
        ProtoRuleEntry* r = oneRule(loop, 2);
        ASSERT_EQ(addProduction(r, EVENT_EMPTY_TRANSITION, INDEX_MAX, QNameID{URI_MAX, LN_MAX}, 1), VORX_OK);
        ASSERT_EQ(addProtoRule(&loop.g, 2, &r), VORX_OK);
        ASSERT_EQ(addProduction(r, EVENT_EMPTY_TRANSITION, INDEX_MAX, QNameID{URI_MAX, LN_MAX}, 0), VORX_OK);
        ASSERT_EQ(addProduction(r, EVENT_SE_QNAME, 1000, a(), 0), VORX_OK);
        ASSERT_EQ(addEEProduction(r), VORX_OK);
        EXPECT_EQ(normalized(loop), (std::vector<std::string>{"start: 0 SE(a)->start | 1 EE"}));
    }
}

} // namespace
