/*
 * Checks the table of second-level event codes that a grammar rule offers under given options, and
 * its agreement with the width of the first code part. TestGrammar builds a small three-rule
 * grammar, getSecondLevelTable fills a table for it, and describe turns the table into one line of
 * text that can be compared with the expected entries. A second test sweeps grammar kinds, options
 * and rules to compare the table with getBitsFirstPartCode, which needs a stream with schema and
 * grammar stack. The last test covers how stored rule numbers, among them the content2 marker, map
 * to real rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammars.h"
#include "secondLevel.h"

namespace {

/* A schema-informed grammar of three rules whose content index is ci; the
 * rule at `eeRule` has an EE production. */
struct TestGrammar
{
    // The grammar points into this array of the same object. A copy of the grammar still refers to
    // it, so the TestGrammar must outlive every use and should not itself be copied.
    GrammarRule rules[3];
    EXIGrammar grammar;

    // An eeRule beyond the three rules, such as the 9 used below, means that no rule has an EE
    // production.
    TestGrammar(uint32_t props, SmallIndex ci, SmallIndex eeRule)
    {
        for (SmallIndex r = 0; r < 3; r++)
            rules[r] = GrammarRule{nullptr, 0, (uint16_t)(r == eeRule ? RULE_CONTAIN_EE : 0)};
        // The content index shares the props word with the property flags, so it must be small
        // enough not to touch their bits.
        grammar = EXIGrammar{rules, props | (uint32_t)ci, 3};
    }
};

std::string describe(const SecondLevelTable& t)
{
    // Indexed by the entry's kind, so the order here must follow the numeric order of the kinds.
    static const char* const names[] = {"EE", "xsi:type", "xsi:nil", "AT(*)", "AT(*)u", "NS",
                                        "SC", "SE(*)",    "CH",      "ER",    "DT",     "CM/PI"};
    std::string out;
    for (unsigned int i = 0; i < t.count; i++) {
        if (i)
            out += ' ';
        out += names[t.entry[i].kind];
        const SmallIndex next = t.entry[i].nextRule;
        // The content2 marker is tested first because it would otherwise print as a bare number.
        // An entry that leads nowhere, such as EE, gets no suffix, so a table may read "EE
        // SE(*)>c2 CH>c2".
        if (next == GR_CONTENT2_NON_TERMINAL)
            out += ">c2";
        else if (next != GR_VOID_NON_TERMINAL)
            out += ">" + std::to_string(next);
    }
    return out;
}

// One grammar, rule and option set with the table expected for it. The bits field is the width of
// the second code part, enough to number the entries: 1 entry needs 0 bits, 4 need 2, and 5 to 8
// need 3.
struct Case
{
    const char* name;
    uint32_t props;
    SmallIndex ci;
    SmallIndex eeRule;
    SmallIndex storedRule;
    unsigned char enumOpt;
    unsigned char preserve;
    boolean nil;
    const char* entries;
    unsigned char bits;
};

TEST(SecondLevel, TablesByGrammarRuleAndOptions)
{
    const uint32_t BI = GR_PROP_BUILT_IN_ELEMENT;
    const uint32_t SI = GR_PROP_SCHEMA_INFORMED;
    const uint32_t NIL = GR_PROP_NILLABLE;
    const uint32_t SUB = GR_PROP_NAMED_SUBTYPE_OR_UNION;
    const SmallIndex C2 = GR_CONTENT2_NON_TERMINAL;
    // For schema-informed rules outside strict mode, EE is listed only where the rule has no EE
    // production of its own: rule 0 with eeRule 0 lacks it, rule 0 with eeRule 9 has it. The
    // content2 state goes by the content rule, so ci 2 with eeRule 2 also lists none.
    const Case cases[] = {
        {"built-in start tag", BI, 0, 9, 0, 0, 0, FALSE, "EE AT(*)>0 SE(*)>1 CH>1", 2},
        {"built-in start tag, all options", BI, 0, 9, 0, ENUM_OPT_SELF_CONTAINED,
         PRESERVE_PREFIXES | PRESERVE_DTD | PRESERVE_COMMENTS, FALSE,
         "EE AT(*)>0 NS>0 SC>0 SE(*)>1 CH>1 ER>1 CM/PI>1", 3},
        {"built-in content", BI, 0, 9, 1, 0, 0, FALSE, "SE(*)>1 CH>1", 1},
        {"built-in content, dtd", BI, 0, 9, 1, 0, PRESERVE_DTD, FALSE, "SE(*)>1 CH>1 ER>1", 2},
        {"document content", GR_PROP_DOCUMENT, 0, 9, 0, 0, 0, FALSE, "", 0},
        {"document content, dtd and pis", GR_PROP_DOCUMENT, 0, 9, 0, 0, PRESERVE_DTD | PRESERVE_PIS, FALSE,
         "DT>0 CM/PI>0", 1},
        {"document end, dtd", GR_PROP_DOCUMENT, 0, 9, 1, 0, PRESERVE_DTD, FALSE, "", 0},
        {"fragment, comments", GR_PROP_FRAGMENT, 0, 9, 0, 0, PRESERVE_COMMENTS, FALSE, "CM/PI>0", 0},
        {"strict, plain", SI, 0, 9, 0, ENUM_OPT_STRICT, 0, FALSE, "", 0},
        {"strict, nillable", SI | NIL, 0, 9, 0, ENUM_OPT_STRICT, 0, FALSE, "xsi:nil>0", 0},
        {"strict, both flags", SI | NIL | SUB, 0, 9, 0, ENUM_OPT_STRICT, 0, FALSE, "xsi:type>0 xsi:nil>0", 1},
        {"strict, both flags, nil mode", SI | NIL | SUB, 0, 9, 0, ENUM_OPT_STRICT, 0, TRUE, "", 0},
        {"strict, rule 1", SI | NIL | SUB, 0, 9, 1, ENUM_OPT_STRICT, 0, FALSE, "", 0},
        /* EXI 1.0 §8.5.4.4.1: rules 0 to content carry the attribute
         * wildcards; SE(*) and CH from them enter content2. */
        {"non-strict rule 0 with EE", SI, 0, 0, 0, 0, 0, FALSE,
         "xsi:type>0 xsi:nil>0 AT(*)>0 AT(*)u>0 SE(*)>c2 CH>c2", 3},
        {"non-strict rule 0, ci 2", SI, 2, 9, 0, 0, PRESERVE_PREFIXES, FALSE,
         "EE xsi:type>0 xsi:nil>0 AT(*)>0 AT(*)u>0 NS>0 SE(*)>c2 CH>c2", 3},
        {"non-strict rule 1 < ci", SI, 2, 9, 1, 0, 0, FALSE, "EE AT(*)>1 AT(*)u>1 SE(*)>c2 CH>c2", 3},
        {"non-strict rule = ci", SI, 2, 2, 2, 0, 0, FALSE, "AT(*)>2 AT(*)u>2 SE(*)>c2 CH>c2", 2},
        {"non-strict content2, ci 2", SI, 2, 2, C2, 0, 0, FALSE, "SE(*)>c2 CH>c2", 1},
        {"non-strict content2, ci 0", SI, 0, 9, C2, 0, PRESERVE_COMMENTS, FALSE, "EE SE(*)>c2 CH>c2 CM/PI>c2", 2},
        {"non-strict rule after ci", SI, 1, 9, 2, 0, 0, FALSE, "EE SE(*)>2 CH>2", 2},
        {"non-strict ignores nil mode", SI, 0, 0, 0, 0, 0, TRUE,
         "xsi:type>0 xsi:nil>0 AT(*)>0 AT(*)u>0 SE(*)>c2 CH>c2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGrammar g(c.props, c.ci, c.eeRule);
        EXIStream strm{};
        makeDefaultOpts(&strm.header.opts);
        strm.header.opts.enumOpt = c.enumOpt;
        strm.header.opts.preserve = c.preserve;
        strm.context.isNilType = c.nil;
        SecondLevelTable table;
        // The grammar and rule are passed in directly, so this stream needs no schema or grammar
        // stack, only its options and the nil flag.
        getSecondLevelTable(&strm, &g.grammar, c.storedRule, &table);
        EXPECT_EQ(c.entries, describe(table));
        EXPECT_EQ(c.bits, table.bits);
    }
}

/* The first event-code part counts an escape exactly where the table has
 * entries: the width and the table must never disagree, in the content2
 * state and past the grammar's last rule too (the width answers some kinds
 * without building the table). */
TEST(SecondLevel, EscapeCodeExistsWhereTheTableHasEntries)
{
    // The grammar has rules 0 to 2, so 3 lies just past the last one, and the content2 marker is a
    // state rather than an index.
    const SmallIndex storedRules[] = {0, 1, 2, 3, GR_CONTENT2_NON_TERMINAL};
    const uint32_t kinds[] = {GR_PROP_BUILT_IN_ELEMENT, GR_PROP_DOCUMENT, GR_PROP_FRAGMENT, GR_PROP_SCHEMA_INFORMED,
                              GR_PROP_SCHEMA_INFORMED | GR_PROP_NILLABLE,
                              GR_PROP_SCHEMA_INFORMED | GR_PROP_NAMED_SUBTYPE_OR_UNION};
    for (uint32_t props : kinds) {
        for (unsigned enumOpt : {0u, (unsigned)ENUM_OPT_STRICT, (unsigned)ENUM_OPT_SELF_CONTAINED}) {
            // Runs through all 16 combinations of the low four preserve bits. With 6 kinds, 3
            // enumOpt values, 2 nil states and 5 rules this makes 2880 checks.
            for (unsigned preserve = 0; preserve < 0x10; preserve++) {
                for (boolean nil : {FALSE, TRUE}) {
                    for (SmallIndex rule : storedRules) {
                        SCOPED_TRACE(testing::Message() << "props " << std::hex << props << " enumOpt " << enumOpt
                                                        << " preserve " << preserve << " nil " << int(nil)
                                                        << " rule " << rule);
                        TestGrammar g(props, 1, 9);
                        VORXSchema schema{};
                        // Every kind is placed in the document slot, so GRAMMAR_ID_DOCUMENT in the
                        // node below finds it whatever its properties are.
                        schema.docGrammar = g.grammar;
                        // The node is linked by hand on the local frame, which lets the rule under
                        // test be set directly instead of starting from rule 0.
                        GrammarStackNode node{GRAMMAR_ID_DOCUMENT, rule, QNameID{URI_MAX, LN_MAX}, nullptr, FALSE, FALSE};
                        EXIStream strm{};
                        makeDefaultOpts(&strm.header.opts);
                        strm.header.opts.enumOpt = (unsigned char)enumOpt;
                        strm.header.opts.preserve = (unsigned char)preserve;
                        strm.context.isNilType = nil;
                        strm.schema = &schema;
                        strm.gStack = &node;
                        SecondLevelTable table;
                        getSecondLevelTable(&strm, &schema.docGrammar, rule, &table);
                        // With a single production the width is itself the answer: 1 code needs 0
                        // bits, and an added escape makes 2 codes and 1 bit.
                        EXPECT_EQ(table.count > 0 ? 1u : 0u, getBitsFirstPartCode(&strm, 1, rule));
                    }
                }
            }
        }
    }
}

// The content2 marker resolves to the grammar's content index, here 2. An ordinary rule number and
// the void marker come back unchanged, so callers can still tell that there is no next rule.
TEST(SecondLevel, StoredRulesResolve)
{
    TestGrammar g(GR_PROP_SCHEMA_INFORMED, 2, 9);
    EXPECT_EQ(2u, resolveStoredRule(&g.grammar, GR_CONTENT2_NON_TERMINAL));
    EXPECT_EQ(1u, resolveStoredRule(&g.grammar, 1));
    EXPECT_EQ((SmallIndex)GR_VOID_NON_TERMINAL, resolveStoredRule(&g.grammar, GR_VOID_NON_TERMINAL));
}

} // namespace
