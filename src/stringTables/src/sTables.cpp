#include "sTables.h"

#include <cstring>

#include "dynamicArray.h"
#include "hashtable.h"
#include "memManagement.h"
#include "stringManipulate.h"
#include "valueStorage.h"
/* The characters are data of their own, below the tables: the static
 * options-document tables hold the same strings. */
#include "staticEXIOptions.h"

/* A String over shared constant characters; the tables only ever read them. */
#define SHARED_STRING(chars) {const_cast<CharType*>(chars), sizeof(chars)}

constexpr String XML_NAMESPACE = SHARED_STRING(ops_URI_1);
constexpr String XML_SCHEMA_INSTANCE = SHARED_STRING(ops_URI_2);
constexpr String XML_SCHEMA_NAMESPACE = SHARED_STRING(ops_URI_3);
constexpr String URI_1_PFX = SHARED_STRING(ops_PFX_1_0);
constexpr String URI_2_PFX = SHARED_STRING(ops_PFX_2_0);

constexpr String URI_1_LN[URI_1_LN_SIZE] = {
    SHARED_STRING(ops_LN_1_0), SHARED_STRING(ops_LN_1_1), SHARED_STRING(ops_LN_1_2),
    SHARED_STRING(ops_LN_1_3)};

constexpr String URI_2_LN[URI_2_LN_SIZE] = {SHARED_STRING(ops_LN_2_0), SHARED_STRING(ops_LN_2_1)};

constexpr String URI_3_LN[URI_3_LN_SIZE] = {
    SHARED_STRING(ops_LN_3_0),  SHARED_STRING(ops_LN_3_1),  SHARED_STRING(ops_LN_3_2),
    SHARED_STRING(ops_LN_3_3),  SHARED_STRING(ops_LN_3_4),  SHARED_STRING(ops_LN_3_5),
    SHARED_STRING(ops_LN_3_6),  SHARED_STRING(ops_LN_3_7),  SHARED_STRING(ops_LN_3_8),
    SHARED_STRING(ops_LN_3_9),  SHARED_STRING(ops_LN_3_10), SHARED_STRING(ops_LN_3_11),
    SHARED_STRING(ops_LN_3_12), SHARED_STRING(ops_LN_3_13), SHARED_STRING(ops_LN_3_14),
    SHARED_STRING(ops_LN_3_15), SHARED_STRING(ops_LN_3_16), SHARED_STRING(ops_LN_3_17),
    SHARED_STRING(ops_LN_3_18), SHARED_STRING(ops_LN_3_19), SHARED_STRING(ops_LN_3_20),
    SHARED_STRING(ops_LN_3_21), SHARED_STRING(ops_LN_3_22), SHARED_STRING(ops_LN_3_23),
    SHARED_STRING(ops_LN_3_24), SHARED_STRING(ops_LN_3_25), SHARED_STRING(ops_LN_3_26),
    SHARED_STRING(ops_LN_3_27), SHARED_STRING(ops_LN_3_28), SHARED_STRING(ops_LN_3_29),
    SHARED_STRING(ops_LN_3_30), SHARED_STRING(ops_LN_3_31), SHARED_STRING(ops_LN_3_32),
    SHARED_STRING(ops_LN_3_33), SHARED_STRING(ops_LN_3_34), SHARED_STRING(ops_LN_3_35),
    SHARED_STRING(ops_LN_3_36), SHARED_STRING(ops_LN_3_37), SHARED_STRING(ops_LN_3_38),
    SHARED_STRING(ops_LN_3_39), SHARED_STRING(ops_LN_3_40), SHARED_STRING(ops_LN_3_41),
    SHARED_STRING(ops_LN_3_42), SHARED_STRING(ops_LN_3_43), SHARED_STRING(ops_LN_3_44),
    SHARED_STRING(ops_LN_3_45)};

#define PFX_TABLE_CHUNK 1
#define LN_TABLE_CHUNK 10
#define VALUE_TABLE_CHUNK 50
#define VX_TABLE_CHUNK 10

errorCode createUriTableEntries(UriTable* uriTable, boolean withSchema)
{
    String empty;
    getEmptyString(&empty);

    TRY(createUriTableEntry(uriTable, empty, TRUE, empty, nullptr, 0));
    TRY(createUriTableEntry(uriTable, XML_NAMESPACE, TRUE, URI_1_PFX, URI_1_LN, URI_1_LN_SIZE));
    TRY(createUriTableEntry(uriTable, XML_SCHEMA_INSTANCE, TRUE, URI_2_PFX, URI_2_LN, URI_2_LN_SIZE));
    if (withSchema)
        TRY(createUriTableEntry(uriTable, XML_SCHEMA_NAMESPACE, FALSE, empty, URI_3_LN, URI_3_LN_SIZE));
    return VORX_OK;
}

errorCode createUriTableEntry(UriTable* uriTable, const String uri, int createPfx, const String pfx,
                              const String* lnBase, Index lnSize)
{
    SmallIndex uriId;
    TRY(addUriEntry(uriTable, uri, &uriId));
    UriEntry* entry = &uriTable->uri[uriId];

    if (createPfx != 0) {
        SmallIndex pfxId;
        TRY(addPfxEntry(&entry->pfxTable, pfx, &pfxId));
    }
    for (Index i = 0; i < lnSize; i++) {
        Index lnId;
        TRY(addLnEntry(&entry->lnTable, lnBase[i], &lnId));
    }
    return VORX_OK;
}

errorCode addUriEntry(UriTable* uriTable, String uriStr, SmallIndex* uriEntryId)
{
    UriEntry* entry;
    TRY(addEmptyDynEntry(&uriTable->dynArray, (void**)&entry, uriEntryId));

    /* The entry counts from here on, so a release after a failure below
     * must find null storage rather than stale bytes. */
    *entry = UriEntry{};
    entry->uriStr = uriStr;
    TRY(createDynArray(&entry->pfxTable.dynArray, sizeof(String), PFX_TABLE_CHUNK));
    TRY(createDynArray(&entry->lnTable.dynArray, sizeof(LnEntry), LN_TABLE_CHUNK));
    return VORX_OK;
}

/* The first storage of a local-name table; its header keeps the static
 * count of entries that teardown cuts the table back to. Static storage is
 * never replaced: a static table takes no names. */
static errorCode giveLnTableStorage(LnTable* lnTable)
{
    if (lnTable->dynArray.staticStorage)
        return VORX_OUT_OF_BOUND_BUFFER;
    const Index staticCount = lnTable->dynArray.chunkEntries;
    TRY(createDynArray(&lnTable->dynArray, sizeof(LnEntry), LN_TABLE_CHUNK));
    lnTable->dynArray.chunkEntries = staticCount;
    return VORX_OK;
}

errorCode addLnEntry(LnTable* lnTable, String lnStr, Index* lnEntryId)
{
    if (lnTable->ln == nullptr)
        TRY(giveLnTableStorage(lnTable));
    LnEntry* entry;
    TRY(addEmptyDynEntry(&lnTable->dynArray, (void**)&entry, lnEntryId));
    entry->vxTable = nullptr;
    entry->lnStr = lnStr;
    entry->elemGrammar = INDEX_MAX;
    entry->typeGrammar = INDEX_MAX;
    return VORX_OK;
}

errorCode addPfxEntry(PfxTable* pfxTable, String pfxStr, SmallIndex* pfxEntryId)
{
    String* entry;
    TRY(addEmptyDynEntry(&pfxTable->dynArray, (void**)&entry, pfxEntryId));
    *entry = pfxStr;
    return VORX_OK;
}

Index nextEntryId(const DynArray* table)
{
    const GenericDynTable* t = reinterpret_cast<const GenericDynTable*>(table);
    return t->base != nullptr ? t->count : 0;
}

errorCode createValueTable(ValueTable* valueTable)
{
    valueTable->hashTbl = nullptr;
    valueTable->globalId = 0;
    TRY(createValueStorage(valueTable, VALUE_TABLE_CHUNK));
    return VORX_OK;
}

/* The key of a global value id: its entry's string. */
static String valueKeyOf(const void* owner, Index id)
{
    return static_cast<const ValueTable*>(owner)->value[id].valueStr;
}

hashtable* createValueHash(ValueTable* valueTable, unsigned int minsize)
{
    return create_id_hashtable(minsize, textHash, valueKeyOf, valueTable);
}

void prefetchValueEntry(const ValueTable* valueTable, uint32_t hash)
{
    const Index id = hashtable_first_candidate(valueTable->hashTbl, hash);
    if (id < valueTable->count)
        __builtin_prefetch(&valueTable->value[id]);
}

static LocalValuePartition* localPartitionOf(VORXSchema* schema, QNameID qnameID)
{
    VxTable* vxTable = schema->uriTable.uri[qnameID.uriId].lnTable.ln[qnameID.lnId].vxTable;
    return reinterpret_cast<LocalValuePartition*>(vxTable);
}

/* Drops the removed ids at the front of the window when they are at least
 * half of it, so the window is moved at most once per removed half: each
 * entry is copied a bounded number of times. */
static void dropRemovedPrefix(LocalValuePartition* partition)
{
    VxTable* t = &partition->table;
    const Index stored = t->count - partition->firstId;
    Index removed = 0;
    while (removed < stored && t->vx[removed].globalId == INDEX_MAX)
        removed++;
    if (removed == 0 || removed < stored - removed)
        return;
    memmove(t->vx, t->vx + removed, (stored - removed) * sizeof(VxEntry));
    partition->firstId += removed;
}

/* Room for one more local id at the end of the window, then the id. */
static errorCode addLocalValueSlot(LocalValuePartition* partition, VxEntry** slot, Index* vxEntryId)
{
    VxTable* t = &partition->table;
    if (t->count == INDEX_MAX)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (t->count - partition->firstId == t->dynArray.arrayEntries)
        dropRemovedPrefix(partition);
    const Index stored = t->count - partition->firstId;
    if (stored == t->dynArray.arrayEntries) {
        const Index added = stored / 2 > VX_TABLE_CHUNK ? stored / 2 : VX_TABLE_CHUNK;
        if (stored > INDEX_MAX / sizeof(VxEntry) - added)
            return VORX_MEMORY_ALLOCATION_ERROR;
        VxEntry* grown = (VxEntry*)memReallocate(t->vx, (stored + added) * sizeof(VxEntry));
        if (grown == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        t->vx = grown;
        t->dynArray.arrayEntries = stored + added;
    }
    *slot = &t->vx[stored];
    *vxEntryId = t->count++;
    return VORX_OK;
}

/* A replaced value leaves its partition; it is the oldest one there. */
static void removeLocalValue(LocalValuePartition* partition, Index vxEntryId)
{
    if (vxEntryId >= partition->firstId && vxEntryId < partition->table.count)
        partition->table.vx[vxEntryId - partition->firstId].globalId = INDEX_MAX;
}

/* The hash table holds at most one entry per distinct string, always the
 * newest, and its key points at that entry's own characters; so giving back
 * a replaced value's characters never leaves a key behind that points at
 * them. */
static void unhashValue(hashtable* hashTbl, String valueStr, Index globalId)
{
    if (hashTbl != nullptr)
        hashtable_remove_value(hashTbl, valueStr, globalId);
}

/* The value table is the global value partition of EXI 1.0 §7.3.3: with a
 * bounded capacity it wraps and each new value replaces the oldest one.
 * unseenHash, when given, is the textHash of a value the hash does not
 * hold: no older equal value is there to take out. */
static errorCode storeValueEntry(EXIStream* strm, String valueStr, QNameID qnameID, const uint32_t* unseenHash)
{
    ValueTable* valueTable = &strm->valueTable;
    const Index capacity = strm->header.opts.valuePartitionCapacity;
    const Index globalId = valueTable->globalId;
    /* globalId below capacity is what keeps globalId + 1 from wrapping. */
    if (capacity == 0 || globalId >= capacity || globalId > valueTable->count)
        return VORX_INCONSISTENT_PROC_STATE;
    const boolean replaces = globalId < valueTable->count;

    LnEntry* lnEntry = &strm->schema->uriTable.uri[qnameID.uriId].lnTable.ln[qnameID.lnId];
    if (lnEntry->vxTable == nullptr) {
        LocalValuePartition* partition =
            (LocalValuePartition*)memManagedAllocate(&strm->memList, sizeof(LocalValuePartition));
        if (partition == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        partition->firstId = 0;
        TRY(createDynArray(&partition->table.dynArray, sizeof(VxEntry), VX_TABLE_CHUNK));
        lnEntry->vxTable = &partition->table;
    }
    LocalValuePartition* partition = reinterpret_cast<LocalValuePartition*>(lnEntry->vxTable);
    VxTable* vxTable = &partition->table;

    VxEntry* slot;
    Index vxEntryId;
    TRY(addLocalValueSlot(partition, &slot, &vxEntryId));
    slot->globalId = globalId;

    /* Until the value is stored, every failure takes back what was reserved,
     * so the tables stay releasable. */
    String stored;
    TRY_CATCH(copyValueChars(valueTable, valueStr, &stored), vxTable->count--);
    ValueEntry* entry;
    if (replaces) {
        entry = &valueTable->value[globalId];
        unhashValue(valueTable->hashTbl, entry->valueStr, globalId);
    } else {
        Index newId;
        TRY_CATCH(addValueStorageEntry(valueTable, capacity, &entry, &newId), {
            releaseValueChars(valueTable, stored);
            vxTable->count--;
        });
    }

    if (valueTable->hashTbl != nullptr) {
        if (unseenHash == nullptr)
            hashtable_remove(valueTable->hashTbl, stored); /* an older equal value */
        TRY_CATCH(unseenHash != nullptr ? hashtable_insert_hashed(valueTable->hashTbl, stored, globalId, *unseenHash)
                                        : hashtable_insert(valueTable->hashTbl, stored, globalId),
                  {
            releaseValueChars(valueTable, stored);
            vxTable->count--;
            if (!replaces)
                valueTable->count--;
        });
    }

    if (replaces) {
        const ValueLocalPartition old = entry->locValuePartition;
        removeLocalValue(localPartitionOf(strm->schema, old.forQNameId), old.vxEntryId);
        releaseValueChars(valueTable, entry->valueStr);
    }
    entry->locValuePartition.forQNameId = qnameID;
    entry->locValuePartition.vxEntryId = vxEntryId;
    entry->valueStr = stored;

    valueTable->globalId = (globalId + 1 == capacity) ? 0 : globalId + 1;
    return VORX_OK;
}

errorCode addValueEntry(EXIStream* strm, String valueStr, QNameID qnameID)
{
    return storeValueEntry(strm, valueStr, qnameID, nullptr);
}

errorCode addUnseenValueEntry(EXIStream* strm, String valueStr, QNameID qnameID, uint32_t hash)
{
    return storeValueEntry(strm, valueStr, qnameID, &hash);
}

/* The first entry, in id order, whose string equals str. */
template <typename Entry, typename StringOf>
static boolean findFirstEqual(const Entry* entries, Index count, const String& str, StringOf stringOf, Index* id)
{
    for (Index i = 0; i < count; i++) {
        if (stringEqual(stringOf(entries[i]), str)) {
            *id = i;
            return TRUE;
        }
    }
    return FALSE;
}

boolean lookupUri(UriTable* uriTable, String uriStr, SmallIndex* uriEntryId)
{
    return uriTable != nullptr &&
           findFirstEqual(uriTable->uri, uriTable->count, uriStr, [](const UriEntry& e) { return e.uriStr; },
                          uriEntryId);
}

boolean lookupLn(LnTable* lnTable, String lnStr, Index* lnEntryId)
{
    return lnTable != nullptr &&
           findFirstEqual(lnTable->ln, lnTable->count, lnStr, [](const LnEntry& e) { return e.lnStr; }, lnEntryId);
}

boolean lookupPfx(PfxTable* pfxTable, String pfxStr, SmallIndex* pfxEntryId)
{
    return findFirstEqual(pfxTable->pfx, pfxTable->count, pfxStr, [](const String& e) { return e; }, pfxEntryId);
}

boolean lookupVx(ValueTable* valueTable, VxTable* vxTable, String valueStr, Index* vxEntryId)
{
    if (vxTable == nullptr || vxTable->vx == nullptr)
        return FALSE;
    const Index firstId = reinterpret_cast<const LocalValuePartition*>(vxTable)->firstId;
    for (Index i = 0; i < vxTable->count - firstId; i++) {
        const Index globalId = vxTable->vx[i].globalId;
        if (globalId == INDEX_MAX || globalId >= valueTable->count)
            continue; /* a replaced value's hole */
        if (stringEqual(valueTable->value[globalId].valueStr, valueStr)) {
            *vxEntryId = firstId + i;
            return TRUE;
        }
    }
    return FALSE;
}

boolean lookupValue(ValueTable* valueTable, String valueStr, Index* valueEntryId)
{
    if (valueTable->hashTbl != nullptr) {
        const Index id = hashtable_search(valueTable->hashTbl, valueStr);
        if (id == INDEX_MAX)
            return FALSE;
        *valueEntryId = id;
        return TRUE;
    }
    return findFirstEqual(valueTable->value, valueTable->count, valueStr,
                          [](const ValueEntry& e) { return e.valueStr; }, valueEntryId);
}
