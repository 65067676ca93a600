#include "memManagement.h"
#include "protoGrammars.h"

#include <algorithm>
#include <cstdlib>

#include "sTables.h"
#include "stringManipulate.h"

/* The constructors of EXI 1.0 §8.5.4.1. Every one builds an automaton whose
 * EE productions mark its accepting rules; joining two grammars turns the
 * EE of the first into empty transitions to the start of the second
 * (§8.5.4.1.1). Nothing is merged or deduplicated here: normalization does
 * that once for the complete grammar (§8.5.4.2), so that the union states
 * of §8.5.4.2.2 come out as the standard defines them. */

namespace {

const QNameID NO_QNAME{URI_MAX, LN_MAX};

uint32_t nextSchemaOrder(const ProtoGrammar* g)
{
    uint32_t next = 0;
    for (SmallIndex r = 0; r < g->count; r++)
        next = std::max(next, g->rule[r].schemaOrder + 1);
    return next;
}

boolean ruleHasEE(const ProtoRuleEntry* rule)
{
    for (Index p = 0; p < rule->count; p++) {
        if (GET_PROD_EXI_EVENT(rule->prod[p].content) == EVENT_EE)
            return TRUE;
    }
    return FALSE;
}

errorCode addEmptyTransition(ProtoRuleEntry* rule, Index target)
{
    return addProduction(rule, EVENT_EMPTY_TRANSITION, INDEX_MAX, NO_QNAME, target);
}

/* Refuses before anything is allocated when `extra` more rules would pass
 * the bound. */
errorCode reserveRules(const ProtoGrammar* g, uint64_t extra)
{
    if ((uint64_t)g->count + extra > PROTO_GRAMMAR_MAX_RULES)
        return VORX_OUT_OF_BOUND_BUFFER;
    return VORX_OK;
}

/* Appends src's rules to dest: targets shift by dest's former rule count,
 * schema orders by orderOffset. *start is the index of src's rule 0. */
errorCode appendRules(ProtoGrammar* dest, const ProtoGrammar* src, uint32_t orderOffset, Index* start)
{
    if (src->count == 0)
        return VORX_UNEXPECTED_ERROR;
    TRY(reserveRules(dest, src->count));
    const Index offset = dest->count;
    for (SmallIndex r = 0; r < src->count; r++) {
        const ProtoRuleEntry* from = &src->rule[r];
        ProtoRuleEntry* to = nullptr;
        TRY(addProtoRule(dest, from->count, &to));
        to->schemaOrder = from->schemaOrder + orderOffset;
        for (Index p = 0; p < from->count; p++) {
            const Production* prod = &from->prod[p];
            const Index target = GET_PROD_NON_TERM(prod->content);
            if (target != GR_VOID_NON_TERMINAL && target >= src->count)
                return VORX_UNEXPECTED_ERROR;
            TRY(addProduction(to, GET_PROD_EXI_EVENT(prod->content), prod->typeId, prod->qnameId,
                              target == GR_VOID_NON_TERMINAL ? GR_VOID_NON_TERMINAL : target + offset));
        }
    }
    *start = offset;
    return VORX_OK;
}

/* Every EE of the rules [from, to) becomes an empty transition to target. */
void linkEnds(ProtoGrammar* g, Index from, Index to, Index target)
{
    for (Index r = from; r < to; r++) {
        ProtoRuleEntry* rule = &g->rule[r];
        for (Index p = 0; p < rule->count; p++) {
            if (GET_PROD_EXI_EVENT(rule->prod[p].content) == EVENT_EE)
                rule->prod[p].content = MAKE_PROD_CONTENT(EVENT_EMPTY_TRANSITION, target);
        }
    }
}

/* left ⊕ right where only the rules from linkFrom on can still hold EE;
 * *rightStart is where right's rule 0 landed. Sequences and repetitions
 * join many grammars one after the other; looking only at the last one
 * keeps their construction linear. */
errorCode concatenateFrom(ProtoGrammar* left, Index linkFrom, const ProtoGrammar* right, uint32_t orderOffset,
                          Index* rightStart)
{
    const Index leftCount = left->count;
    TRY(appendRules(left, right, orderOffset, rightStart));
    linkEnds(left, linkFrom, leftCount, *rightStart);
    return VORX_OK;
}

/* A grammar of one rule holding EE: the neutral element of concatenation. */
errorCode createEEGrammar(Index rulesDim, Index prodDim, ProtoGrammar* g)
{
    ProtoRuleEntry* rule = nullptr;
    TRY(createProtoGrammar(rulesDim, g));
    TRY(addProtoRule(g, prodDim, &rule));
    TRY(addEEProduction(rule));
    return VORX_OK;
}

/* Rule 0 holds the given productions, each to rule 1; rule 1 holds EE. */
errorCode createTwoRuleGrammar(ProtoGrammar* g, Index prodDim, ProtoRuleEntry** start)
{
    ProtoRuleEntry* end = nullptr;
    TRY(createProtoGrammar(2, g));
    TRY(addProtoRule(g, prodDim, start));
    TRY(addProtoRule(g, 1, &end));
    TRY(addEEProduction(end));
    *start = &g->rule[0];
    return VORX_OK;
}

/* An output record that destroyProtoGrammar can release whatever step of
 * its constructor fails. */
void resetProtoGrammar(ProtoGrammar* g)
{
    *g = ProtoGrammar{};
}

bool sameQName(const QNameID& a, const QNameID& b)
{
    return a.uriId == b.uriId && a.lnId == b.lnId;
}

} // namespace

errorCode addEEProduction(ProtoRuleEntry* rule)
{
    return addProduction(rule, EVENT_EE, INDEX_MAX, NO_QNAME, GR_VOID_NON_TERMINAL);
}

errorCode concatenateGrammars(ProtoGrammar* left, ProtoGrammar* right)
{
    if (right == nullptr)
        return VORX_OK;
    Index rightStart = 0;
    TRY(concatenateFrom(left, 0, right, nextSchemaOrder(left), &rightStart));
    return VORX_OK;
}

errorCode createSimpleTypeGrammar(Index typeId, ProtoGrammar* simpleGrammar)
{
    resetProtoGrammar(simpleGrammar);
    ProtoRuleEntry* start = nullptr;
    TRY(createTwoRuleGrammar(simpleGrammar, 1, &start));
    TRY(addProduction(start, EVENT_CH, typeId, NO_QNAME, 1));
    return VORX_OK;
}

errorCode createAttributeUseGrammar(boolean required, Index typeId, ProtoGrammar* attrGrammar, QNameID qnameID)
{
    resetProtoGrammar(attrGrammar);
    ProtoRuleEntry* start = nullptr;
    TRY(createTwoRuleGrammar(attrGrammar, 2, &start));
    TRY(addProduction(start, EVENT_AT_QNAME, typeId, qnameID, 1));
    if (!required)
        TRY(addEEProduction(start));
    return VORX_OK;
}

errorCode createElementTermGrammar(ProtoGrammar* elemGrammar, const QNameIDGrIndx* qnameGrArr, Index count,
                                   UriTable* uriTbl)
{
    resetProtoGrammar(elemGrammar);
    if (qnameGrArr == nullptr)
        return VORX_NULL_POINTER_REF;
    if (count == 0)
        return VORX_UNEXPECTED_ERROR;
    if (count > SIZE_MAX / sizeof(QNameIDGrIndx))
        return VORX_OUT_OF_BOUND_BUFFER;
    QNameIDGrIndx* sorted = static_cast<QNameIDGrIndx*>(memAllocate(count * sizeof(QNameIDGrIndx)));
    if (sorted == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    std::copy(qnameGrArr, qnameGrArr + count, sorted);
    /* EXI 1.0 §8.5.4.1.6: the element and its substitution group, sorted by
     * local name, then URI; equal entries keep their order and the first of
     * them stands for all. */
    std::stable_sort(sorted, sorted + count, [uriTbl](const QNameIDGrIndx& a, const QNameIDGrIndx& b) {
        return compareQNameID(&a.qnameId, &b.qnameId, uriTbl) < 0;
    });

    ProtoRuleEntry* start = nullptr;
    errorCode err = createTwoRuleGrammar(elemGrammar, count, &start);
    for (Index i = 0; i < count && err == VORX_OK; i++) {
        if (i > 0 && sameQName(sorted[i].qnameId, sorted[i - 1].qnameId))
            continue;
        err = addProduction(start, EVENT_SE_QNAME, sorted[i].grIndex, sorted[i].qnameId, 1);
    }
    memFree(sorted);
    if (err != VORX_OK)
        printErrorTrail(err, __FILE__, __LINE__);
    return err;
}

errorCode createWildcardTermGrammar(String* wildcardArray, Index wildcardArraySize, UriTable* uriT,
                                    ProtoGrammar* wildcardGrammar)
{
    resetProtoGrammar(wildcardGrammar);
    if (wildcardArray == nullptr && wildcardArraySize > 0)
        return VORX_NULL_POINTER_REF;
    ProtoRuleEntry* start = nullptr;
    const boolean anyNamespace =
        wildcardArraySize == 0 || (wildcardArraySize == 1 && (stringEqualToAscii(wildcardArray[0], "##any") ||
                                                              stringEqualToAscii(wildcardArray[0], "##other")));
    /* "##other" is not(target namespace), which EXI 1.0 §8.5.4.1.7 codes as
     * SE(*) like "##any". */
    if (anyNamespace) {
        TRY(createTwoRuleGrammar(wildcardGrammar, 1, &start));
        TRY(addProduction(start, EVENT_SE_ALL, INDEX_MAX, NO_QNAME, 1));
        return VORX_OK;
    }
    TRY(createTwoRuleGrammar(wildcardGrammar, wildcardArraySize, &start));
    for (Index i = 0; i < wildcardArraySize; i++) {
        SmallIndex uriId = 0;
        if (uriT == nullptr || !lookupUri(uriT, wildcardArray[i], &uriId))
            return VORX_UNEXPECTED_ERROR;
        /* A namespace listed twice is one member of the constraint. */
        bool listed = false;
        for (Index p = 0; p < start->count && !listed; p++)
            listed = start->prod[p].qnameId.uriId == uriId;
        if (!listed)
            TRY(addProduction(start, EVENT_SE_URI, INDEX_MAX, QNameID{uriId, LN_MAX}, 1));
    }
    return VORX_OK;
}

errorCode createParticleGrammar(int minOccurs, int maxOccurs, ProtoGrammar* termGrammar,
                                ProtoGrammar* particleGrammar)
{
    resetProtoGrammar(particleGrammar);
    if (termGrammar == nullptr)
        return VORX_NULL_POINTER_REF;
    if (minOccurs < 0 || maxOccurs < -1)
        return VORX_UNEXPECTED_ERROR;
    if (termGrammar->count == 0)
        return VORX_UNEXPECTED_ERROR;
    const bool unbounded = maxOccurs == -1;
    /* EXI 1.0 §8.5.4.1.5: minOccurs copies, then either one looping copy or
     * maxOccurs - minOccurs optional ones (none when the maximum is below
     * the minimum). */
    const uint64_t copies = unbounded ? (uint64_t)minOccurs + 1 : (uint64_t)std::max(minOccurs, maxOccurs);
    const uint64_t rules = 1 + copies * termGrammar->count;
    if (rules > PROTO_GRAMMAR_MAX_RULES)
        return VORX_OUT_OF_BOUND_BUFFER;

    TRY(createEEGrammar((Index)rules, 1, particleGrammar));
    Index linkFrom = 0;
    Index copyStart = 0;
    for (uint64_t i = 0; i < copies; i++) {
        TRY(concatenateFrom(particleGrammar, linkFrom, termGrammar, 0, &copyStart));
        linkFrom = copyStart;
    }
    if (copies == (uint64_t)minOccurs)
        return VORX_OK;
    if (unbounded) {
        /* The last copy loops: each of its ends leads back to its start,
         * which may also end the particle. */
        linkEnds(particleGrammar, copyStart, particleGrammar->count, copyStart);
        TRY(addEEProduction(&particleGrammar->rule[copyStart]));
        return VORX_OK;
    }
    /* Each optional copy may end the particle at its start. Stopping there
     * rather than passing on to the next copy accepts the same sequences
     * and keeps the union states small: skipping k copies one by one would
     * put every later copy's start into one state. */
    for (uint64_t i = (uint64_t)minOccurs; i < copies; i++) {
        ProtoRuleEntry* start = &particleGrammar->rule[1 + i * termGrammar->count];
        if (!ruleHasEE(start))
            TRY(addEEProduction(start));
    }
    return VORX_OK;
}

errorCode createSequenceModelGroupsGrammar(ProtoGrammar** grArray, unsigned int arrSize, ProtoGrammar* seqGrammar)
{
    resetProtoGrammar(seqGrammar);
    if (grArray == nullptr && arrSize > 0)
        return VORX_NULL_POINTER_REF;
    TRY(createEEGrammar(arrSize == 0 ? 3 : 10, 3, seqGrammar));
    Index linkFrom = 0;
    uint32_t order = 0;
    for (unsigned int i = 0; i < arrSize; i++) {
        if (grArray[i] == nullptr)
            continue;
        Index start = 0;
        TRY(concatenateFrom(seqGrammar, linkFrom, grArray[i], order, &start));
        order += nextSchemaOrder(grArray[i]);
        linkFrom = start;
    }
    return VORX_OK;
}

/* Rule 0 leads to the start of every member (EXI 1.0 §8.5.4.1.8.2 and
 * §8.5.4.1.8.3); with loopBack every end of a member leads back to rule 0,
 * which may end the group. */
static errorCode createAlternativesGrammar(ProtoGrammarArray* pgArray, boolean loopBack, ProtoGrammar* g)
{
    resetProtoGrammar(g);
    const Index members = pgArray == nullptr ? 0 : pgArray->count;
    if (members > 0 && pgArray->pg == nullptr)
        return VORX_NULL_POINTER_REF;
    if (members == 0 || loopBack) {
        TRY(createEEGrammar(10, members + 1, g));
    } else {
        ProtoRuleEntry* start = nullptr;
        TRY(createProtoGrammar(10, g));
        TRY(addProtoRule(g, members, &start));
    }
    uint32_t order = 0;
    for (Index i = 0; i < members; i++) {
        ProtoGrammar* member = pgArray->pg[i];
        if (member == nullptr)
            return VORX_NULL_POINTER_REF;
        Index start = 0;
        TRY(appendRules(g, member, order, &start));
        order += nextSchemaOrder(member);
        if (loopBack)
            linkEnds(g, start, g->count, 0);
        TRY(addEmptyTransition(&g->rule[0], start));
    }
    return VORX_OK;
}

errorCode createChoiceModelGroupsGrammar(ProtoGrammarArray* pgArray, ProtoGrammar* modGrpGrammar)
{
    return createAlternativesGrammar(pgArray, FALSE, modGrpGrammar);
}

errorCode createAllModelGroupsGrammar(ProtoGrammarArray* pgArray, ProtoGrammar* modGrpGrammar)
{
    return createAlternativesGrammar(pgArray, TRUE, modGrpGrammar);
}

errorCode createComplexTypeGrammar(ProtoGrammarArray* attrUseArray, ProtoGrammar* contentTypeGrammar,
                                   boolean isMixedContent, ProtoGrammar* complexGrammar)
{
    resetProtoGrammar(complexGrammar);
    const Index attrCount = attrUseArray == nullptr ? 0 : attrUseArray->count;
    if (attrCount > 0 && attrUseArray->pg == nullptr)
        return VORX_NULL_POINTER_REF;
    Index linkFrom = 0;
    if (attrCount == 0) {
        /* The grammar G0 of EXI 1.0 §8.5.4.1.3.2 that stands for no
         * attribute uses: one rule holding EE, so that the start rule is
         * never one of the content's rules. */
        TRY(createEEGrammar(10, 10, complexGrammar));
    } else {
        /* The first attribute use's start is the grammar's start: an
         * attribute wildcard's AT productions lead back to it. */
        TRY(createProtoGrammar(10, complexGrammar));
    }
    for (Index i = 0; i < attrCount; i++) {
        ProtoGrammar* use = attrUseArray->pg[i];
        if (use == nullptr)
            return VORX_NULL_POINTER_REF;
        Index start = 0;
        TRY(concatenateFrom(complexGrammar, linkFrom, use, 0, &start));
        linkFrom = start;
    }
    if (attrCount > 0) {
        /* The rule reached once the attribute uses are done: the content
         * index, whether or not a declared production leads there (an
         * attribute wildcard loops on every attribute rule). */
        ProtoRuleEntry* done = nullptr;
        const Index doneIndex = complexGrammar->count;
        TRY(addProtoRule(complexGrammar, 1, &done));
        TRY(addEEProduction(done));
        linkEnds(complexGrammar, linkFrom, doneIndex, doneIndex);
        linkFrom = doneIndex;
        complexGrammar->contentIndex = (uint32_t)doneIndex;
    }

    ProtoGrammar mixedEmpty;
    ProtoGrammar* content = contentTypeGrammar;
    if (content == nullptr && isMixedContent) {
        /* XML Schema gives a mixed type without particle the content of an
         * empty sequence, and character data stays allowed. */
        TRY_CATCH(createEEGrammar(1, 2, &mixedEmpty), destroyProtoGrammar(&mixedEmpty));
        content = &mixedEmpty;
    }
    if (content == nullptr)
        return VORX_OK;
    Index start = 0;
    errorCode err = concatenateFrom(complexGrammar, linkFrom, content, 0, &start);
    if (content == &mixedEmpty)
        destroyProtoGrammar(&mixedEmpty);
    TRY(err);
    if (isMixedContent) {
        /* EXI 1.0 §8.5.4.1.3.2: CH[untyped] in every state of the content,
         * staying there. */
        for (Index r = start; r < complexGrammar->count; r++)
            TRY(addProduction(&complexGrammar->rule[r], EVENT_CH, INDEX_MAX, NO_QNAME, r));
    }
    return VORX_OK;
}

errorCode createUrTypeContentGrammar(ProtoGrammar* content)
{
    ProtoGrammar term;
    TRY_CATCH(createWildcardTermGrammar(nullptr, 0, nullptr, &term), destroyProtoGrammar(&term));
    const errorCode err = createParticleGrammar(0, -1, &term, content);
    destroyProtoGrammar(&term);
    TRY(err);
    return VORX_OK;
}

errorCode createComplexUrTypeGrammar(ProtoGrammar* result)
{
    resetProtoGrammar(result);
    ProtoGrammar content, anyAttribute;
    ProtoGrammar* attr = &anyAttribute;
    ProtoGrammarArray attrs{};
    attrs.pg = &attr;
    attrs.count = 1;

    TRY_CATCH(createUrTypeContentGrammar(&content), destroyProtoGrammar(&content));
    /* The attribute wildcard of EXI 1.0 §8.5.4.1.3.2: one rule, AT(*) to
     * itself, EE. */
    errorCode err = createEEGrammar(1, 2, &anyAttribute);
    if (err == VORX_OK)
        err = addProduction(&anyAttribute.rule[0], EVENT_AT_ALL, INDEX_MAX, NO_QNAME, 0);
    if (err == VORX_OK)
        err = createComplexTypeGrammar(&attrs, &content, TRUE, result);
    destroyProtoGrammar(&anyAttribute);
    destroyProtoGrammar(&content);
    TRY(err);
    return VORX_OK;
}
