#include "secondLevel.h"

#include "ioUtil.h"

namespace {

/* Fills the table the codec walks. */
struct TableBuilder
{
    SecondLevelTable* table;

    void grammarKind(SecondLevelGrammar kind) { table->grammarKind = kind; }
    void add(SecondLevelKind kind, SmallIndex nextRule)
    {
        table->entry[table->count].kind = kind;
        table->entry[table->count].nextRule = nextRule;
        table->count++;
    }
};

/* Notes only whether any entry exists: the escape code of the first level
 * is asked for on every event, the table only for second-level events. */
struct EscapeProbe
{
    bool any = false;

    void grammarKind(SecondLevelGrammar) {}
    void add(SecondLevelKind, SmallIndex) { any = true; }
};

template <typename Builder>
void buildBuiltInElement(Builder& b, unsigned char preserve, unsigned char enumOpt, SmallIndex rule)
{
    const bool dtd = IS_PRESERVED(preserve, PRESERVE_DTD);
    const bool cmpi = IS_PRESERVED(preserve, PRESERVE_COMMENTS | PRESERVE_PIS);

    /* EXI 1.0 §8.4.3: StartTagContent and ElementContent. */
    if (rule == 0) {
        b.add(SL_EE, GR_VOID_NON_TERMINAL);
        b.add(SL_AT_ALL, 0);
        if (IS_PRESERVED(preserve, PRESERVE_PREFIXES))
            b.add(SL_NS, 0);
        if (IS_SELF_CONTAINED(enumOpt))
            b.add(SL_SC, 0);
    }
    if (rule <= 1) {
        b.add(SL_SE_ALL, 1);
        b.add(SL_CH, 1);
        if (dtd)
            b.add(SL_ER, 1);
        if (cmpi)
            b.add(SL_CM_PI, 1);
    }
}

template <typename Builder>
void buildNonStrict(Builder& b, const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule,
                    unsigned char preserve, unsigned char enumOpt)
{
    /* EXI 1.0 §8.5.4.4.1: the rules 0 to content carry the attribute
     * wildcards, and SE(*) or untyped CH from them enter content2, a copy of
     * the content rule without attribute entries; content2 and the rules
     * after content keep their own rule. */
    const SmallIndex ci = GET_CONTENT_INDEX(grammar->props);
    const bool content2 = storedRule == GR_CONTENT2_NON_TERMINAL;
    const SmallIndex rule = content2 ? ci : storedRule;
    const bool attrRule = !content2 && rule <= ci;
    const SmallIndex contentNext = attrRule ? (SmallIndex)GR_CONTENT2_NON_TERMINAL : storedRule;

    if (rule >= grammar->count)
        return;
    /* In nil mode the rules stand for the states of TypeEmpty
     * (EXI 1.0 §8.5.4.1.3.2), which hold EE at the first level wherever the
     * content could start, and in the content itself. */
    const GrammarRule* r = &grammar->rule[rule];
    bool hasEE = (r->meta & RULE_CONTAIN_EE) != 0;
    if (strm->context.isNilType)
        hasEE = rule >= ci || r->pCount > RULE_GET_AT_COUNT(r->meta);
    if (!hasEE)
        b.add(SL_EE, GR_VOID_NON_TERMINAL);
    if (!content2 && rule == 0) {
        b.add(SL_AT_XSI_TYPE, 0);
        b.add(SL_AT_XSI_NIL, 0);
    }
    if (attrRule) {
        b.add(SL_AT_ALL, storedRule);
        b.add(SL_AT_ALL_UNTYPED, storedRule);
    }
    if (!content2 && rule == 0) {
        if (IS_PRESERVED(preserve, PRESERVE_PREFIXES))
            b.add(SL_NS, 0);
        if (IS_SELF_CONTAINED(enumOpt))
            b.add(SL_SC, 0);
    }
    b.add(SL_SE_ALL, contentNext);
    b.add(SL_CH, contentNext);
    if (IS_PRESERVED(preserve, PRESERVE_DTD))
        b.add(SL_ER, contentNext);
    if (IS_PRESERVED(preserve, PRESERVE_COMMENTS | PRESERVE_PIS))
        b.add(SL_CM_PI, contentNext);
}

/* The entries of a rule's second level, in event-code order, by grammar
 * kind (EXI 1.0 §8.4 for the built-in grammars, §8.5.4.4 for the
 * schema-informed ones). */
template <typename Builder>
void buildSecondLevel(const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule, Builder& b)
{
    const unsigned char preserve = strm->header.opts.preserve;
    const unsigned char enumOpt = strm->header.opts.enumOpt;
    const bool cmpi = IS_PRESERVED(preserve, PRESERVE_COMMENTS | PRESERVE_PIS);

    if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT)) {
        b.grammarKind(SLG_BUILT_IN_ELEMENT);
        buildBuiltInElement(b, preserve, enumOpt, storedRule);
    } else if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_DOCUMENT)) {
        b.grammarKind(SLG_DOCUMENT);
        if (storedRule == 0 && IS_PRESERVED(preserve, PRESERVE_DTD))
            b.add(SL_DT, 0);
        if (cmpi)
            b.add(SL_CM_PI, storedRule);
    } else if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_FRAGMENT)) {
        b.grammarKind(SLG_FRAGMENT);
        if (cmpi)
            b.add(SL_CM_PI, storedRule);
    } else if (IS_STRICT(enumOpt)) {
        b.grammarKind(SLG_STRICT);
        if (storedRule == 0 && !strm->context.isNilType && !(strm->gStack != nullptr && strm->gStack->typeSwitched)) {
            if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_NAMED_SUBTYPE_OR_UNION))
                b.add(SL_AT_XSI_TYPE, 0);
            if (HAS_GRAMMAR_PROP(grammar->props, GR_PROP_NILLABLE))
                b.add(SL_AT_XSI_NIL, 0);
        }
    } else {
        b.grammarKind(SLG_NON_STRICT);
        buildNonStrict(b, strm, grammar, storedRule, preserve, enumOpt);
    }
}

} // namespace

SmallIndex resolveStoredRule(const EXIGrammar* grammar, SmallIndex storedRule)
{
    if (storedRule == GR_CONTENT2_NON_TERMINAL)
        return GET_CONTENT_INDEX(grammar->props);
    return storedRule;
}

void getSecondLevelTable(const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule,
                         SecondLevelTable* table)
{
    TableBuilder b{table};
    table->count = 0;
    table->bits = 0;
    buildSecondLevel(strm, grammar, storedRule, b);
    if (table->count > 0)
        table->bits = getBitsNumber(table->count - 1);
}

boolean hasSecondLevel(const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule)
{
    /* Asked on every event: the grammar kinds whose rules always have an
     * entry answer without the walk. Both rules of a built-in element grammar
     * hold SE(*) or EE (EXI 1.0 §8.4.3), every rule of a non-strict
     * schema-informed one SE(*) and CH (EXI 1.0 §8.5.4.4.1). */
    const uint32_t props = grammar->props;
    if (HAS_GRAMMAR_PROP(props, GR_PROP_BUILT_IN_ELEMENT))
        return storedRule <= 1 ? TRUE : FALSE;
    if (!HAS_GRAMMAR_PROP(props, GR_PROP_DOCUMENT | GR_PROP_FRAGMENT) && !IS_STRICT(strm->header.opts.enumOpt))
        return resolveStoredRule(grammar, storedRule) < grammar->count ? TRUE : FALSE;
    EscapeProbe probe;
    buildSecondLevel(strm, grammar, storedRule, probe);
    return probe.any ? TRUE : FALSE;
}

int findSecondLevelEntry(const SecondLevelTable* table, SecondLevelKind kind)
{
    for (unsigned int i = 0; i < table->count; i++) {
        if (table->entry[i].kind == kind)
            return (int)i;
    }
    return -1;
}
