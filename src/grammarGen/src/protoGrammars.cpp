/*
 * Provides the growable rule and production arrays of a proto-grammar and the steps that turn one
 * into a compact EXIGrammar. Grammars are filled through createProtoGrammar, addProtoRule and
 * addProduction, and released with destroyProtoGrammar. buildEXIGrammar runs the pipeline:
 * normalizeProtoGrammar removes empty transitions, assignCodes sorts each rule, and
 * convertProtoGrammar copies the result into memory from an AllocList. Order within a rule carries
 * meaning: an event code is the distance from the rule's end, so the last production has code 0.
 */
#include "protoGrammars.h"

#include <algorithm>

#include "dynamicArray.h"
#include "memManagement.h"
#include "stringManipulate.h"

#define MAX_CHUNK 0xFFFF

// A ready-made grammar of one rule that holds only EE. Its content index is 0, so it carries
// GR_PROP_CONTENT2, as needsContent2 would decide for a built grammar.
Production static_grammar_prod_empty = {MAKE_PROD_CONTENT(EVENT_EE, GR_VOID_NON_TERMINAL), INDEX_MAX,
                                        QNameID{URI_MAX, LN_MAX}};
GrammarRule static_grammar_rule_empty = {&static_grammar_prod_empty, 1, RULE_CONTAIN_EE};
EXIGrammar static_grammar_empty = {&static_grammar_rule_empty, GR_PROP_SCHEMA_INFORMED | GR_PROP_CONTENT2, 1};

static uint16_t chunkOf(Index dim)
{
    // The cast alone would wrap: 70000 would become 4464 and 65536 would become 0.
    return (uint16_t)(dim > MAX_CHUNK ? MAX_CHUNK : dim);
}

errorCode createProtoGrammar(Index rulesDim, ProtoGrammar* pg)
{
    // Set before the allocation, so that after a failure destroyProtoGrammar finds a count of 0
    // and visits no rule.
    pg->rule = nullptr;
    pg->count = 0;
    pg->contentIndex = 0;
    return createDynArray(&pg->dynArray, sizeof(ProtoRuleEntry), chunkOf(rulesDim));
}

// The pointer handed back leads into the rule array, which a later addProtoRule may move; take the
// rule again by its index after adding another.
errorCode addProtoRule(ProtoGrammar* pg, Index prodDim, ProtoRuleEntry** ruleEntry)
{
    if (pg->count >= PROTO_GRAMMAR_MAX_RULES)
        return VORX_OUT_OF_BOUND_BUFFER;
    void* slot = nullptr;
    Index id = 0;
    // This call raises pg->count through the dynamic array, so nothing here increments it and the
    // failure path below has to lower it.
    TRY(addEmptyDynEntry(&pg->dynArray, &slot, &id));
    ProtoRuleEntry* rule = static_cast<ProtoRuleEntry*>(slot);
    rule->prod = nullptr;
    rule->count = 0;
    rule->schemaOrder = 0;
    errorCode err = createDynArray(&rule->dynArray, sizeof(Production), chunkOf(prodDim));
    if (err != VORX_OK) {
        /* The slot would otherwise hold a rule whose array destroy cannot
         * tell from a live one. */
        pg->count--;
        return err;
    }
    *ruleEntry = rule;
    return VORX_OK;
}

errorCode addProduction(ProtoRuleEntry* ruleEntry, EventType eventType, Index typeId, QNameID qnameID,
                        SmallIndex nonTermID)
{
    // SMALL_INDEX_MAX also means "no target" and is stored as GR_VOID_NON_TERMINAL. Refusing
    // larger values and GR_CONTENT2_NON_TERMINAL keeps a rule index from being mistaken for a
    // marker.
    if (nonTermID == SMALL_INDEX_MAX)
        nonTermID = GR_VOID_NON_TERMINAL;
    else if (nonTermID > GR_VOID_NON_TERMINAL || nonTermID == GR_CONTENT2_NON_TERMINAL)
        return VORX_OUT_OF_BOUND_BUFFER;
    void* slot = nullptr;
    Index id = 0;
    TRY(addEmptyDynEntry(&ruleEntry->dynArray, &slot, &id));
    Production* p = static_cast<Production*>(slot);
    p->content = MAKE_PROD_CONTENT(eventType, nonTermID);
    p->typeId = typeId;
    p->qnameId = qnameID;
    return VORX_OK;
}

errorCode cloneProtoGrammar(ProtoGrammar* src, ProtoGrammar* dest)
{
    // On failure dest keeps the rules copied so far, and the caller has to release it.
    TRY(createProtoGrammar(src->count, dest));
    dest->contentIndex = src->contentIndex;
    for (SmallIndex r = 0; r < src->count; r++) {
        const ProtoRuleEntry* from = &src->rule[r];
        ProtoRuleEntry* to = nullptr;
        TRY(addProtoRule(dest, from->count, &to));
        to->schemaOrder = from->schemaOrder;
        for (Index p = 0; p < from->count; p++) {
            const Production* prod = &from->prod[p];
            TRY(addProduction(to, GET_PROD_EXI_EVENT(prod->content), prod->typeId, prod->qnameId,
                              GET_PROD_NON_TERM(prod->content)));
        }
    }
    return VORX_OK;
}

void destroyProtoGrammar(ProtoGrammar* pg)
{
    // The production arrays go first, because their records live inside the rule array released
    // next.
    for (SmallIndex r = 0; r < pg->count; r++)
        destroyDynArray(&pg->rule[r].dynArray);
    destroyDynArray(&pg->dynArray);
    pg->rule = nullptr;
    pg->count = 0;
}

// exiGrammar is written only after every rule has been converted, so a failure leaves it
// unchanged. Productions are copied by value, so pg may be destroyed afterwards.
errorCode convertProtoGrammar(AllocList* memlist, ProtoGrammar* pg, EXIGrammar* exiGrammar)
{
    /* The targets of the converted grammar are 24-bit fields. */
    if (pg->count >= GR_CONTENT2_NON_TERMINAL || pg->contentIndex >= GR_CONTENT2_NON_TERMINAL)
        return VORX_OUT_OF_BOUND_BUFFER;
    GrammarRule* rules = static_cast<GrammarRule*>(memManagedAllocate(memlist, pg->count * sizeof(GrammarRule)));
    if (rules == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;

    for (SmallIndex r = 0; r < pg->count; r++) {
        const ProtoRuleEntry* from = &pg->rule[r];
        Production* prods = static_cast<Production*>(memManagedAllocate(memlist, from->count * sizeof(Production)));
        if (prods == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        Index atCount = 0;
        uint16_t meta = 0;
        for (Index p = 0; p < from->count; p++) {
            const EventType type = GET_PROD_EXI_EVENT(from->prod[p].content);
            // An empty transition has no event code; meeting one means pg was not normalized.
            if (type == EVENT_EMPTY_TRANSITION)
                return VORX_INCONSISTENT_PROC_STATE;
            if (GET_EVENT_CLASS(type) == EVENT_AT_CLASS)
                atCount++;
            else if (type == EVENT_EE)
                meta |= RULE_CONTAIN_EE;
            prods[p] = from->prod[p];
        }
        if (atCount > PROTO_RULE_MAX_AT_PRODUCTIONS)
            return VORX_OUT_OF_BOUND_BUFFER;
        rules[r].production = prods;
        rules[r].pCount = from->count;
        rules[r].meta = RULE_SET_AT_COUNT(meta, atCount);
    }

    exiGrammar->rule = rules;
    exiGrammar->props = GR_PROP_SCHEMA_INFORMED | (pg->contentIndex & GR_CONTENT_INDEX_MASK);
    exiGrammar->count = pg->count;
    return VORX_OK;
}

/* ------------------------------------------------- event-code order */

/* Attribute wildcards are ordered by the text of their URI (EXI 1.0
 * §8.5.4.3), not by the URI's place in the string table: the first four
 * URIs are not in text order. */
static int compareUriText(SmallIndex u1, SmallIndex u2, const UriTable* uriTbl)
{
    if (u1 == u2)
        return 0;
    if (uriTbl == nullptr)
        return u1 < u2 ? -1 : 1;
    if (u1 < uriTbl->count && u2 < uriTbl->count) {
        const int c = stringCompare(uriTbl->uri[u1].uriStr, uriTbl->uri[u2].uriStr);
        if (c != 0)
            return c;
    } else if (u1 < uriTbl->count || u2 < uriTbl->count) {
        // A URI in the table precedes one outside it. Below, the index breaks remaining ties, so
        // only identical ids compare equal.
        return u1 < uriTbl->count ? -1 : 1;
    }
    return u1 < u2 ? -1 : 1;
}

/* A QName id whose URI and local name the table holds. */
static boolean knownQName(const QNameID* q, const UriTable* uriTbl)
{
    return uriTbl != nullptr && q->uriId < uriTbl->count && q->lnId < uriTbl->uri[q->uriId].lnTable.count;
}

// Orders by local name, then URI, so name "a" in any namespace precedes name "b". Zero means
// identical ids, which puts duplicates side by side after a sort, as createElementTermGrammar
// needs. Names the table lacks come last.
int compareQNameID(const void* qnameID1, const void* qnameID2, UriTable* uriTbl)
{
    const QNameID* q1 = static_cast<const QNameID*>(qnameID1);
    const QNameID* q2 = static_cast<const QNameID*>(qnameID2);
    if (q1->uriId == q2->uriId && q1->lnId == q2->lnId)
        return 0;
    const boolean known1 = knownQName(q1, uriTbl);
    const boolean known2 = knownQName(q2, uriTbl);
    if (known1 && known2) {
        const int byName = stringCompare(uriTbl->uri[q1->uriId].lnTable.ln[q1->lnId].lnStr,
                                         uriTbl->uri[q2->uriId].lnTable.ln[q2->lnId].lnStr);
        if (byName != 0)
            return byName;
        if (q1->uriId != q2->uriId)
            return compareUriText(q1->uriId, q2->uriId, uriTbl);
    } else if (known1 != known2) {
        return known1 ? -1 : 1;
    }
    // Reached when both names are unknown, or when they differ only in local name ids with equal
    // text.
    if (q1->uriId != q2->uriId)
        return q1->uriId < q2->uriId ? -1 : 1;
    return q1->lnId < q2->lnId ? -1 : 1;
}

int compareProductions(const Production* p1, const Production* p2, UriTable* uriTbl)
{
    const EventType e1 = GET_PROD_EXI_EVENT(p1->content);
    const EventType e2 = GET_PROD_EXI_EVENT(p2->content);
    // Larger event values come first, which leaves the smallest ones the lowest codes.
    if (e1 != e2)
        return e1 > e2 ? -1 : 1;
    // Negated because codes count from the end: of attributes "a" and "b", "b" is placed first and
    // "a" last, so "a" gets the lower code.
    if (e1 == EVENT_AT_QNAME)
        return -compareQNameID(&p1->qnameId, &p2->qnameId, uriTbl);
    if (e1 == EVENT_AT_URI)
        return -compareUriText(p1->qnameId.uriId, p2->qnameId.uriId, uriTbl);
    // Other ties, such as two SE productions, keep their present order.
    return 0;
}

void assignCodes(ProtoGrammar* grammar, UriTable* uriTbl)
{
    for (SmallIndex r = 0; r < grammar->count; r++) {
        ProtoRuleEntry* rule = &grammar->rule[r];
        // The sort must be stable: normalization leaves SE productions in reverse schema order,
        // and only their position records it.
        std::stable_sort(rule->prod, rule->prod + rule->count, [uriTbl](const Production& a, const Production& b) {
            return compareProductions(&a, &b, uriTbl) < 0;
        });
    }
}

/* ------------------------------------------------------------ storing */

/* Set when the content index is 0, or when an attribute production of a
 * rule before the content rule leads to it. */
static boolean needsContent2(const EXIGrammar* grammar)
{
    const SmallIndex ci = GET_CONTENT_INDEX(grammar->props);
    if (ci == 0)
        return TRUE;
    for (SmallIndex r = 0; r < ci && r < grammar->count; r++) {
        const GrammarRule* rule = &grammar->rule[r];
        const Index atCount = RULE_GET_AT_COUNT(rule->meta);
        for (Index code = 0; code < atCount && code < rule->pCount; code++) {
            // Attributes are expected at the rule's end: with 5 productions and 2 attributes,
            // codes 0 and 1 are indexes 4 and 3.
            if (GET_PROD_NON_TERM(rule->production[rule->pCount - 1 - code].content) == ci)
                return TRUE;
        }
    }
    return FALSE;
}

errorCode buildEXIGrammar(AllocList* memList, UriTable* uriTbl, ProtoGrammar* pg, boolean isNillable,
                          EXIGrammar* exiGrammar)
{
    // Sorting must follow normalization, which rebuilds the rules, and precede conversion, which
    // copies productions in their current order. The caller's pg is changed and stays the caller's
    // to destroy.
    TRY(normalizeProtoGrammar(pg));
    assignCodes(pg, uriTbl);
    TRY(convertProtoGrammar(memList, pg, exiGrammar));
    if (isNillable)
        exiGrammar->props |= GR_PROP_NILLABLE;
    // Runs after conversion because it reads the content index from props and the attribute counts
    // from meta.
    if (needsContent2(exiGrammar))
        exiGrammar->props |= GR_PROP_CONTENT2;
    return VORX_OK;
}
