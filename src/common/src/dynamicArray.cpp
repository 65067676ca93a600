#include "dynamicArray.h"

#include <cstring>

#include "memManagement.h"
#define DEFAULT_CHUNK_ENTRIES 5

static GenericDynTable* asTable(DynArray* dynArray)
{
    return reinterpret_cast<GenericDynTable*>(dynArray);
}

/* a * b, or FALSE when the product does not fit a size_t. */
static boolean multiplySize(size_t a, size_t b, size_t* product)
{
    if (b != 0 && a > SIZE_MAX / b)
        return FALSE;
    *product = a * b;
    return TRUE;
}

errorCode createDynArray(DynArray* dynArray, size_t entrySize, uint16_t chunkEntries)
{
    if (dynArray == nullptr)
        return VORX_NULL_POINTER_REF;
    GenericDynTable* t = asTable(dynArray);
    size_t bytes;

    t->base = nullptr;
    if (!multiplySize(entrySize, chunkEntries, &bytes))
        return VORX_MEMORY_ALLOCATION_ERROR;
    /* An empty chunk leaves a null pointer with capacity 0; the first
     * addition grows it. */
    if (bytes != 0) {
        t->base = memAllocate(bytes);
        if (t->base == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
    }
    dynArray->entrySize = entrySize;
    dynArray->chunkEntries = chunkEntries;
    dynArray->arrayEntries = chunkEntries;
    dynArray->staticStorage = FALSE;
    t->count = 0;
    return VORX_OK;
}

static errorCode growDynArray(GenericDynTable* t)
{
    DynArray* d = &t->dynArray;
    /* A chunk at a time while the array is small; an eighth of the entries
     * once it is large, so that a table of many values (the value table of
     * a long document) is copied a bounded number of times per entry. */
    Index added = d->chunkEntries != 0 ? d->chunkEntries : DEFAULT_CHUNK_ENTRIES;
    if (t->count / 8 > added)
        added = t->count / 8;
    size_t bytes;

    if (t->count > INDEX_MAX - added || !multiplySize(t->count + added, d->entrySize, &bytes))
        return VORX_MEMORY_ALLOCATION_ERROR;

    /* Static storage is never resized or freed: a static table that is full
     * goes on in a heap copy, which restoreStaticStorage folds back. */
    if (d->staticStorage) {
        void* copy = memAllocate(bytes);
        if (copy == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        if (t->count != 0)
            memcpy(copy, t->base, t->count * d->entrySize);
        d->staticBase = t->base;
        d->staticCapacity = d->arrayEntries;
        d->staticStorage = FALSE;
        t->base = copy;
        d->arrayEntries = t->count + added;
        return VORX_OK;
    }
    void* grown = t->base == nullptr ? memAllocate(bytes) : memReallocate(t->base, bytes);
    if (grown == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    t->base = grown;
    d->arrayEntries = t->count + added;
    return VORX_OK;
}

errorCode addEmptyDynEntry(DynArray* dynArray, void** entry, Index* entryID)
{
    if (dynArray == nullptr)
        return VORX_NULL_POINTER_REF;
    GenericDynTable* t = asTable(dynArray);
    size_t offset;

    if (!multiplySize(t->count, dynArray->entrySize, &offset))
        return VORX_MEMORY_ALLOCATION_ERROR;
    if (t->count >= dynArray->arrayEntries) {
        FORWARD_IF_ERROR(growDynArray(t));
    }
    *entry = static_cast<char*>(t->base) + offset;
    *entryID = t->count;
    t->count++;
    return VORX_OK;
}

errorCode addDynEntry(DynArray* dynArray, void* entry, Index* entryID)
{
    void* slot = nullptr;
    Index id = 0;

    TRY(addEmptyDynEntry(dynArray, &slot, &id));
    if (dynArray->entrySize != 0)
        memcpy(slot, entry, dynArray->entrySize);
    if (entryID != nullptr)
        *entryID = id;
    return VORX_OK;
}

errorCode delDynEntry(DynArray* dynArray, Index entryID)
{
    if (dynArray == nullptr)
        return VORX_NULL_POINTER_REF;
    GenericDynTable* t = asTable(dynArray);

    if (entryID >= t->count)
        return VORX_OUT_OF_BOUND_BUFFER;
    /* The entries lie within storage whose size already fits a size_t, so
     * these products cannot overflow. */
    const size_t size = dynArray->entrySize;
    const size_t tail = (t->count - entryID - 1) * size;
    if (tail != 0) {
        char* at = static_cast<char*>(t->base) + entryID * size;
        memmove(at, at + size, tail);
    }
    t->count--;
    return VORX_OK;
}

void restoreStaticStorage(DynArray* dynArray)
{
    if (dynArray == nullptr || dynArray->staticBase == nullptr)
        return;
    GenericDynTable* t = asTable(dynArray);
    const Index kept = t->count < dynArray->staticCapacity ? t->count : dynArray->staticCapacity;
    if (kept != 0)
        memcpy(dynArray->staticBase, t->base, kept * dynArray->entrySize);
    memFree(t->base);
    t->base = dynArray->staticBase;
    t->count = kept;
    dynArray->arrayEntries = dynArray->staticCapacity;
    dynArray->staticStorage = TRUE;
    dynArray->staticBase = nullptr;
    dynArray->staticCapacity = 0;
}

errorCode copyDynArrayEntries(DynArray* dynArray)
{
    GenericDynTable* t = asTable(dynArray);
    const void* shared = t->base;
    const Index count = shared != nullptr ? t->count : 0;
    t->base = nullptr;
    t->count = 0;
    dynArray->arrayEntries = 0;
    dynArray->staticStorage = FALSE;
    dynArray->staticBase = nullptr;
    dynArray->staticCapacity = 0;
    if (count == 0)
        return VORX_OK;
    size_t bytes;
    if (!multiplySize(count, dynArray->entrySize, &bytes))
        return VORX_MEMORY_ALLOCATION_ERROR;
    void* copy = memAllocate(bytes);
    if (copy == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    memcpy(copy, shared, bytes);
    t->base = copy;
    t->count = count;
    dynArray->arrayEntries = count;
    return VORX_OK;
}

void destroyDynArray(DynArray* dynArray)
{
    if (dynArray == nullptr || dynArray->staticStorage)
        return;
    memFree(asTable(dynArray)->base);
}
