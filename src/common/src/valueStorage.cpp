#include "valueStorage.h"

#include <cstdint>
#include <cstring>

#include "memManagement.h"

/* Blocks start small, so a stream with few values takes little, and double
 * up to a bound that keeps the room a bounded table leaves unused (the
 * dead start of its oldest block, the free end of its newest) small. A
 * longer string gets a block of its own size. */
#define FIRST_BLOCK_CHARS 1024
#define MAX_BLOCK_CHARS 16384

struct ValueCharBlock
{
    ValueCharBlock* next; /* the next newer block */
    size_t size;          /* characters it can hold */
    size_t used;
    size_t live; /* strings stored in it and not given back */
};

struct ValueStorageHeader
{
    ValueCharBlock* oldest;
    ValueCharBlock* newest;
    /* The largest block given back, kept for the next block needed: a
     * bounded table turns its blocks over without asking the heap. */
    ValueCharBlock* spare;
};
static_assert(sizeof(ValueStorageHeader) % alignof(ValueEntry) == 0, "entries follow the header aligned");

static ValueStorageHeader* headerOf(ValueTable* valueTable)
{
    return reinterpret_cast<ValueStorageHeader*>(valueTable->value) - 1;
}

static CharType* charsOf(ValueCharBlock* block)
{
    return reinterpret_cast<CharType*>(block + 1);
}

/* Bytes of a header and `entries` entries, or FALSE when they overflow. */
static boolean storageBytes(Index entries, size_t* bytes)
{
    if (entries > (SIZE_MAX - sizeof(ValueStorageHeader)) / sizeof(ValueEntry))
        return FALSE;
    *bytes = sizeof(ValueStorageHeader) + entries * sizeof(ValueEntry);
    return TRUE;
}

errorCode createValueStorage(ValueTable* valueTable, Index chunkEntries)
{
    size_t bytes;
    if (chunkEntries == 0 || !storageBytes(chunkEntries, &bytes))
        return VORX_MEMORY_ALLOCATION_ERROR;
    ValueStorageHeader* header = (ValueStorageHeader*)memAllocate(bytes);
    if (header == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    *header = ValueStorageHeader{nullptr, nullptr, nullptr};
    valueTable->value = reinterpret_cast<ValueEntry*>(header + 1);
    valueTable->count = 0;
    valueTable->dynArray = DynArray{};
    valueTable->dynArray.entrySize = sizeof(ValueEntry);
    valueTable->dynArray.chunkEntries = chunkEntries;
    valueTable->dynArray.arrayEntries = chunkEntries;
    valueTable->dynArray.staticStorage = FALSE;
    return VORX_OK;
}

errorCode addValueStorageEntry(ValueTable* valueTable, Index maxEntries, ValueEntry** entry, Index* entryId)
{
    DynArray* d = &valueTable->dynArray;
    const Index count = valueTable->count;
    if (count >= maxEntries)
        return VORX_INCONSISTENT_PROC_STATE;
    if (count >= d->arrayEntries) {
        /* A chunk at a time while small, an eighth once large, so that an
         * unbounded table of a long document is copied a bounded number of
         * times per entry; a bounded one never beyond its capacity. */
        Index added = d->chunkEntries;
        if (count / 8 > added)
            added = count / 8;
        if (added > maxEntries - count)
            added = maxEntries - count;
        size_t bytes;
        if (count > INDEX_MAX - added || !storageBytes(count + added, &bytes))
            return VORX_MEMORY_ALLOCATION_ERROR;
        ValueStorageHeader* grown = (ValueStorageHeader*)memReallocate(headerOf(valueTable), bytes);
        if (grown == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        valueTable->value = reinterpret_cast<ValueEntry*>(grown + 1);
        d->arrayEntries = count + added;
    }
    *entry = &valueTable->value[count];
    *entryId = count;
    valueTable->count = count + 1;
    return VORX_OK;
}

/* Keeps the larger of a given-back block and the spare; frees the other. */
static void recycleBlock(ValueStorageHeader* header, ValueCharBlock* block)
{
    if (header->spare == nullptr || header->spare->size < block->size) {
        memFree(header->spare);
        header->spare = block;
    } else {
        memFree(block);
    }
}

static void unlinkBlock(ValueStorageHeader* header, ValueCharBlock* block)
{
    ValueCharBlock** link = &header->oldest;
    ValueCharBlock* previous = nullptr;
    while (*link != block) {
        previous = *link;
        link = &previous->next;
    }
    *link = block->next;
    if (header->newest == block)
        header->newest = previous;
}

/* A newest block with room for `length` characters. */
static errorCode startBlock(ValueStorageHeader* header, size_t length)
{
    ValueCharBlock* newest = header->newest;
    size_t size = FIRST_BLOCK_CHARS;
    if (newest != nullptr) {
        size = newest->size < MAX_BLOCK_CHARS / 2 ? 2 * newest->size : MAX_BLOCK_CHARS;
        /* A newest block emptied in place is too small: it makes way. */
        if (newest->live == 0) {
            unlinkBlock(header, newest);
            recycleBlock(header, newest);
        }
    }
    if (size < length)
        size = length;

    ValueCharBlock* block = header->spare;
    if (block != nullptr && block->size >= length) {
        header->spare = nullptr;
    } else {
        if (size > SIZE_MAX - sizeof(ValueCharBlock))
            return VORX_MEMORY_ALLOCATION_ERROR;
        block = (ValueCharBlock*)memAllocate(sizeof(ValueCharBlock) + size);
        if (block == nullptr)
            return VORX_MEMORY_ALLOCATION_ERROR;
        block->size = size;
    }
    block->next = nullptr;
    block->used = 0;
    block->live = 0;
    if (header->newest != nullptr)
        header->newest->next = block;
    else
        header->oldest = block;
    header->newest = block;
    return VORX_OK;
}

errorCode copyValueChars(ValueTable* valueTable, String chars, String* stored)
{
    if (chars.length == 0) {
        *stored = String{nullptr, 0};
        return VORX_OK;
    }
    ValueStorageHeader* header = headerOf(valueTable);
    ValueCharBlock* block = header->newest;
    if (block == nullptr || block->size - block->used < chars.length) {
        TRY(startBlock(header, chars.length));
        block = header->newest;
    }
    CharType* at = charsOf(block) + block->used;
    memcpy(at, chars.str, chars.length);
    block->used += chars.length;
    block->live++;
    *stored = String{at, chars.length};
    return VORX_OK;
}

/* Finds the block of a string wherever it is, and gives the block back
 * once its last string has gone. */
__attribute__((noinline)) static void releaseFromAnyBlock(ValueStorageHeader* header, uintptr_t at)
{
    ValueCharBlock* block = header->oldest;
    while (block != nullptr && at - reinterpret_cast<uintptr_t>(charsOf(block)) >= block->used)
        block = block->next;
    if (block == nullptr || block->live == 0)
        return;
    if (--block->live != 0)
        return;
    if (block == header->newest) {
        block->used = 0;
    } else {
        unlinkBlock(header, block);
        recycleBlock(header, block);
    }
}

void releaseValueChars(ValueTable* valueTable, String stored)
{
    if (stored.length == 0)
        return;
    ValueStorageHeader* header = headerOf(valueTable);
    /* The common case: strings go in the order they came, so the oldest
     * block holds this one, and others of its strings are still live. */
    const uintptr_t at = reinterpret_cast<uintptr_t>(stored.str);
    ValueCharBlock* oldest = header->oldest;
    if (oldest != nullptr && oldest->live > 1 && at - reinterpret_cast<uintptr_t>(charsOf(oldest)) < oldest->used) {
        oldest->live--;
        return;
    }
    releaseFromAnyBlock(header, at);
}

void destroyValueStorage(ValueTable* valueTable)
{
    if (valueTable->value == nullptr)
        return;
    ValueStorageHeader* header = headerOf(valueTable);
    for (ValueCharBlock* block = header->oldest; block != nullptr;) {
        ValueCharBlock* next = block->next;
        memFree(block);
        block = next;
    }
    memFree(header->spare);
    memFree(header);
    valueTable->value = nullptr;
    valueTable->count = 0;
    valueTable->dynArray.arrayEntries = 0;
}
