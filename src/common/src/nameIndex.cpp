#include "nameIndex.h"

#include "hashtable.h"
#include "memManagement.h"

namespace {

/* The ids of one URI's local names, keyed by their text. */
struct LnIndex
{
    EXIStream* strm;
    SmallIndex uriId;
    hashtable* ids;
    Index indexed; /* names 0 to indexed - 1 are in ids */
};

/* The productions of one learned rule: AT and SE positions keyed by the
 * bytes of their QName id (one entry per name, the newest), and the newest
 * CH and EE. */
struct RuleIndex
{
    EXIStream* strm;
    Index grammar;
    SmallIndex rule;
    hashtable* at;
    hashtable* se;
    Index newestCH;
    Index newestEE;
    Index indexed;    /* positions 0 to indexed - 1 are in the index */
    bool unindexable; /* a named production without both ids */
};

} // namespace

struct NameIndex
{
    LnIndex** ln; /* by URI id, null where the table has no index */
    SmallIndex lnSlots;
    RuleIndex** rules; /* by grammar * 2 + rule */
    Index ruleSlots;
};

namespace {

LnTable* lnTableOf(const LnIndex* index)
{
    return &index->strm->schema->uriTable.uri[index->uriId].lnTable;
}

String lnKeyOf(const void* owner, Index id)
{
    return lnTableOf(static_cast<const LnIndex*>(owner))->ln[id].lnStr;
}

DynGrammarRule* ruleOf(const RuleIndex* index)
{
    EXIGrammar* g = &index->strm->schema->grammarTable.grammar[index->grammar];
    return &reinterpret_cast<DynGrammarRule*>(g->rule)[index->rule];
}

String qnameKey(const QNameID* id)
{
    return String{reinterpret_cast<CharType*>(const_cast<QNameID*>(id)), sizeof(QNameID)};
}

String productionKeyOf(const void* owner, Index position)
{
    return qnameKey(&ruleOf(static_cast<const RuleIndex*>(owner))->production[position].qnameId);
}

NameIndex* streamIndex(EXIStream* strm)
{
    if (strm->nameIndex == nullptr)
        strm->nameIndex = static_cast<NameIndex*>(memAllocateZeroed(1, sizeof(NameIndex)));
    return strm->nameIndex;
}

/* The slot for key `at` in a pointer array, grown to hold it; null when the
 * heap refuses. */
template <class T>
T** slotFor(T*** array, Index* slots, Index at)
{
    if (at >= *slots) {
        Index grown = *slots < 8 ? 8 : *slots;
        while (grown <= at) {
            if (grown > INDEX_MAX / 2 / sizeof(T*))
                return nullptr;
            grown *= 2;
        }
        T** bigger = static_cast<T**>(memReallocate(*array, grown * sizeof(T*)));
        if (bigger == nullptr)
            return nullptr;
        for (Index i = *slots; i < grown; i++)
            bigger[i] = nullptr;
        *array = bigger;
        *slots = grown;
    }
    return &(*array)[at];
}

/* Adds the names added since the last use; false when the heap refuses. */
bool catchUpLn(LnIndex* index)
{
    const LnTable* table = lnTableOf(index);
    for (; index->indexed < table->count; index->indexed++) {
        const String& text = table->ln[index->indexed].lnStr;
        /* The first of equal names keeps its place. */
        if (hashtable_search(index->ids, text) != INDEX_MAX)
            continue;
        if (hashtable_insert(index->ids, text, index->indexed) != VORX_OK)
            return false;
    }
    return true;
}

/* One entry per name, the newest position. */
bool indexNamed(hashtable* table, const QNameID* id, Index position)
{
    const String key = qnameKey(id);
    hashtable_remove(table, key);
    return hashtable_insert(table, key, position) == VORX_OK;
}

static_assert(sizeof(QNameID) == sizeof(SmallIndex) + sizeof(Index), "a QName id key has no padding");

/* Learned rules hold AT(qname), SE(qname), CH and EE productions; a rule
 * with any other is left to the scan. */
bool catchUpRule(RuleIndex* index)
{
    const DynGrammarRule* rule = ruleOf(index);
    for (; !index->unindexable && index->indexed < rule->pCount; index->indexed++) {
        const Production* p = &rule->production[index->indexed];
        const EventTypeClass c = GET_EVENT_CLASS(GET_PROD_EXI_EVENT(p->content));
        const bool named = c == EVENT_AT_CLASS || c == EVENT_SE_CLASS;
        if ((named && (p->qnameId.uriId == URI_MAX || p->qnameId.lnId == LN_MAX)) ||
            (!named && c != EVENT_CH_CLASS && c != EVENT_EE_CLASS)) {
            index->unindexable = true;
            return true;
        }
        if (named && !indexNamed(c == EVENT_AT_CLASS ? index->at : index->se, &p->qnameId, index->indexed))
            return false;
        if (c == EVENT_CH_CLASS)
            index->newestCH = index->indexed;
        else if (c == EVENT_EE_CLASS)
            index->newestEE = index->indexed;
    }
    return true;
}

void releaseRuleIndex(RuleIndex* index)
{
    if (index->at != nullptr)
        hashtable_destroy(index->at);
    if (index->se != nullptr)
        hashtable_destroy(index->se);
    memFree(index);
}

RuleIndex* createRuleIndex(EXIStream* strm, Index grammar, SmallIndex r)
{
    RuleIndex* index = static_cast<RuleIndex*>(memAllocateZeroed(1, sizeof(RuleIndex)));
    if (index == nullptr)
        return nullptr;
    index->strm = strm;
    index->grammar = grammar;
    index->rule = r;
    index->newestCH = INDEX_MAX;
    index->newestEE = INDEX_MAX;
    index->at = create_id_hashtable(64, textHash, productionKeyOf, index);
    index->se = create_id_hashtable(64, textHash, productionKeyOf, index);
    if (index->at == nullptr || index->se == nullptr) {
        releaseRuleIndex(index);
        return nullptr;
    }
    return index;
}

} // namespace

IndexAnswer indexedLocalName(EXIStream* strm, SmallIndex uriId, const String* ln, Index* lnId)
{
    NameIndex* all = streamIndex(strm);
    if (all == nullptr)
        return INDEX_UNAVAILABLE;
    LnIndex** slot = slotFor(&all->ln, &all->lnSlots, uriId);
    if (slot == nullptr)
        return INDEX_UNAVAILABLE;
    if (*slot == nullptr) {
        LnIndex* index = static_cast<LnIndex*>(memAllocateZeroed(1, sizeof(LnIndex)));
        if (index == nullptr)
            return INDEX_UNAVAILABLE;
        index->strm = strm;
        index->uriId = uriId;
        index->ids = create_id_hashtable(64, textHash, lnKeyOf, index);
        if (index->ids == nullptr) {
            memFree(index);
            return INDEX_UNAVAILABLE;
        }
        *slot = index;
    }
    /* An index that could not take every name is dropped: a partial one
     * would miss names. */
    if (!catchUpLn(*slot)) {
        hashtable_destroy((*slot)->ids);
        memFree(*slot);
        *slot = nullptr;
        return INDEX_UNAVAILABLE;
    }
    const Index found = hashtable_search((*slot)->ids, *ln);
    if (found == INDEX_MAX)
        return INDEX_ABSENT;
    *lnId = found;
    return INDEX_FOUND;
}

IndexAnswer indexedProduction(EXIStream* strm, Index grammar, SmallIndex r, EventTypeClass eventClass,
                              QNameID qnameId, Index* position)
{
    NameIndex* all = streamIndex(strm);
    if (all == nullptr || grammar > (INDEX_MAX - 1) / 2 || r > 1)
        return INDEX_UNAVAILABLE;
    RuleIndex** slot = slotFor(&all->rules, &all->ruleSlots, grammar * 2 + r);
    if (slot == nullptr)
        return INDEX_UNAVAILABLE;
    if (*slot == nullptr && (*slot = createRuleIndex(strm, grammar, r)) == nullptr)
        return INDEX_UNAVAILABLE;
    RuleIndex* index = *slot;
    if (!catchUpRule(index)) {
        releaseRuleIndex(index);
        *slot = nullptr;
        return INDEX_UNAVAILABLE;
    }
    if (index->unindexable)
        return INDEX_UNAVAILABLE;
    Index found = INDEX_MAX;
    if (eventClass == EVENT_CH_CLASS)
        found = index->newestCH;
    else if (eventClass == EVENT_EE_CLASS)
        found = index->newestEE;
    else if ((eventClass == EVENT_AT_CLASS || eventClass == EVENT_SE_CLASS) && qnameId.uriId != URI_MAX &&
             qnameId.lnId != LN_MAX)
        found = hashtable_search(eventClass == EVENT_AT_CLASS ? index->at : index->se, qnameKey(&qnameId));
    if (found == INDEX_MAX)
        return INDEX_ABSENT;
    *position = found;
    return INDEX_FOUND;
}

void releaseNameIndex(EXIStream* strm)
{
    NameIndex* all = strm->nameIndex;
    if (all == nullptr)
        return;
    for (Index i = 0; i < all->lnSlots; i++) {
        if (all->ln[i] != nullptr) {
            hashtable_destroy(all->ln[i]->ids);
            memFree(all->ln[i]);
        }
    }
    for (Index i = 0; i < all->ruleSlots; i++) {
        if (all->rules[i] != nullptr)
            releaseRuleIndex(all->rules[i]);
    }
    memFree(all->ln);
    memFree(all->rules);
    memFree(all);
    strm->nameIndex = nullptr;
}
