/*
 * Wraps the C heap for the rest of the library and tears down what a stream has built. Blocks
 * requested here pass through a refusal check and a counter, which do real work in builds with
 * VORX_TEST_ALLOCATION_FAILURES and nothing otherwise. An allocation list records blocks that
 * share one lifetime, so they can be released together. At the end of a stream, freeAllMem undoes
 * what the stream added to its schema, frees or restores that schema, then drops the stream's own
 * tables and finally its list.
 */
#include "memManagement.h"
#include "nameIndex.h"

#include <cstdlib>
#include "dynamicArray.h"
#include "hashtable.h"
#include "valueStorage.h"

#ifdef VORX_TEST_ALLOCATION_FAILURES
#include <atomic>

// Requests left up to and including the one to refuse; 0 means that no refusal is pending.
static unsigned long refusalCountdown = 0;
static boolean refuseLater = FALSE;
static boolean refusalHappened = FALSE;
/* Counted by streams on any thread; relaxed, so that the count orders
 * nothing between threads (ThreadSanitizer would take each update for a
 * synchronisation and miss the races it is there to find). */
static std::atomic<long> blocksInUse{0};

// Arms the refusal and forgets an earlier one. With nth 3, two requests succeed and the third gets
// null; the fourth succeeds again unless andLater is set. An nth of 0 refuses nothing.
void refuseAllocation(unsigned long nth, boolean andLater)
{
    refusalCountdown = nth;
    refuseLater = andLater;
    refusalHappened = FALSE;
}

boolean allocationRefused(void)
{
    return refusalHappened;
}

long heapBlocksInUse(void)
{
    return blocksInUse.load(std::memory_order_relaxed);
}

/* Counts a block taken (a non-null result of a request for a new one) or
 * given back. */
static void* countTaken(void* block)
{
    if (block != nullptr)
        blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return block;
}

static void countGivenBack(void* block)
{
    if (block != nullptr)
        blocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

static bool refuseThisRequest()
{
    if (refusalHappened && refuseLater)
        return true;
    // The test for 0 comes first, so a spent or unarmed countdown is not decremented and cannot
    // wrap round.
    if (refusalCountdown == 0 || --refusalCountdown != 0)
        return false;
    refusalHappened = TRUE;
    return true;
}
#else
static bool refuseThisRequest()
{
    return false;
}

static void* countTaken(void* block)
{
    return block;
}

static void countGivenBack(void*) {}
#endif

void* memAllocate(size_t size)
{
    if (refuseThisRequest())
        return nullptr;
    /* malloc(0) may give null, which reads as a refusal. */
    return countTaken(malloc(size != 0 ? size : 1));
}

void* memAllocateZeroed(size_t count, size_t size)
{
    if (refuseThisRequest())
        return nullptr;
    // Both factors become 1, so an empty request still yields a real block of one byte.
    if (count == 0 || size == 0)
        count = size = 1;
    return countTaken(calloc(count, size));
}

void* memReallocate(void* ptr, size_t size)
{
    // A refusal comes before realloc is called, so the caller's old block stays valid and still
    // has to be freed.
    if (refuseThisRequest())
        return nullptr;
    /* realloc(p, 0) may free p and give null, which reads as a refusal. */
    void* resized = realloc(ptr, size != 0 ? size : 1);
    // Only a null ptr makes this a new block; resizing an existing one leaves the count as it was.
    return ptr == nullptr ? countTaken(resized) : resized;
}

void memFree(void* ptr)
{
    countGivenBack(ptr);
    free(ptr);
}

static allocBlock* newAllocBlock()
{
    allocBlock* block = static_cast<allocBlock*>(memAllocate(sizeof(allocBlock)));
    if (block != nullptr)
        block->nextBlock = nullptr;
    return block;
}

// Takes the first block at once, because memManagedAllocate uses lastBlock without checking it for
// null.
errorCode initAllocList(AllocList* list)
{
    allocBlock* block = newAllocBlock();
    if (block == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    list->firstBlock = block;
    list->lastBlock = block;
    list->currAllocSlot = 0;
    return VORX_OK;
}

void* memManagedAllocate(AllocList* list, size_t size)
{
    void* ptr = memAllocate(size);
    if (ptr == nullptr)
        return nullptr;

    // currAllocSlot counts the used slots of the last block only. A full block gets a successor,
    // and if that is refused, the new allocation is given back and the list stays unchanged.
    if (list->currAllocSlot >= ALLOCATION_ARRAY_SIZE) {
        allocBlock* block = newAllocBlock();
        if (block == nullptr) {
            memFree(ptr);
            return nullptr;
        }
        list->lastBlock->nextBlock = block;
        list->lastBlock = block;
        list->currAllocSlot = 0;
    }

    list->lastBlock->allocation[list->currAllocSlot] = ptr;
    list->currAllocSlot++;
    return ptr;
}

void freeAllocList(AllocList* list)
{
    allocBlock* block = list->firstBlock;
    while (block != nullptr) {
        allocBlock* next = block->nextBlock;
        /* Only the last block is partly filled. */
        SmallIndex used = next != nullptr ? ALLOCATION_ARRAY_SIZE : list->currAllocSlot;
        for (SmallIndex i = 0; i < used; i++)
            memFree(block->allocation[i]);
        memFree(block);
        block = next;
    }
}

/* Releases the learned grammars and string-table entries a stream added to
 * a schema it borrowed, leaving the schema as it was before the stream. */
static void cutBackBorrowedSchema(VORXSchema* schema)
{
    UriTable* uriTable = &schema->uriTable;
    // For a borrowed schema, chunkEntries serves as the number of entries the table had before the
    // stream; entries from there on were added by it.
    const Index staticUris = uriTable->dynArray.chunkEntries;

    for (SmallIndex u = 0; u < staticUris && u < uriTable->count; u++) {
        LnTable* lnTable = &uriTable->uri[u].lnTable;
        const Index staticLns = lnTable->dynArray.chunkEntries;
        for (Index l = 0; l < staticLns && l < lnTable->count; l++) {
            // Grammar ids from staticGrCount up belong to learned grammars, which are gone by now.
            // With a staticGrCount of 40, id 42 is reset to INDEX_MAX and id 12 stays.
            if (lnTable->ln[l].elemGrammar != INDEX_MAX && lnTable->ln[l].elemGrammar >= schema->staticGrCount)
                lnTable->ln[l].elemGrammar = INDEX_MAX;
        }
        if (lnTable->count > staticLns)
            lnTable->count = staticLns;
        restoreStaticStorage(&lnTable->dynArray);
        PfxTable* pfxTable = &uriTable->uri[u].pfxTable;
        if (pfxTable->count > pfxTable->dynArray.chunkEntries)
            pfxTable->count = pfxTable->dynArray.chunkEntries;
        restoreStaticStorage(&pfxTable->dynArray);
    }
    // URIs added by the stream lose their tables entirely. This must come before the count is cut,
    // which would hide them from the loop.
    for (SmallIndex u = staticUris; u < uriTable->count; u++) {
        destroyDynArray(&uriTable->uri[u].pfxTable.dynArray);
        destroyDynArray(&uriTable->uri[u].lnTable.dynArray);
    }
    if (uriTable->count > staticUris)
        uriTable->count = staticUris;
    restoreStaticStorage(&uriTable->dynArray);
    restoreStaticStorage(&schema->grammarTable.dynArray);
}

void freeSchemaTables(VORXSchema* schema)
{
    UriTable* uriTable = &schema->uriTable;
    // The tables inside each URI entry go first, since the array holding the entries is destroyed
    // next.
    for (SmallIndex u = 0; u < uriTable->count; u++) {
        destroyDynArray(&uriTable->uri[u].pfxTable.dynArray);
        destroyDynArray(&uriTable->uri[u].lnTable.dynArray);
    }
    destroyDynArray(&uriTable->dynArray);
    destroyDynArray(&schema->grammarTable.dynArray);
    destroyDynArray(&schema->simpleTypeTable.dynArray);
    destroyDynArray(&schema->enumTable.dynArray);
    destroyDynArray(&schema->globalAttrTable.dynArray);
    freeAllocList(&schema->memList);
}

// Every pointer that steers this teardown ends up null, so a second call on the same stream finds
// nothing to free.
void freeAllMem(EXIStream* strm)
{
    VORXSchema* schema = strm->schema;

    if (schema != nullptr) {
        /* Learned built-in element grammars: heap rules and productions. */
        SchemaGrammarTable* grammars = &schema->grammarTable;
        for (Index g = schema->staticGrCount; g < grammars->count; g++) {
            if (!HAS_GRAMMAR_PROP(grammars->grammar[g].props, GR_PROP_BUILT_IN_ELEMENT))
                continue;
            DynGrammarRule* rules = reinterpret_cast<DynGrammarRule*>(grammars->grammar[g].rule);
            for (SmallIndex r = 0; r < grammars->grammar[g].count; r++)
                memFree(rules[r].production);
            memFree(rules);
        }
        // Lowered only after the loop above, which needs the old count to reach the learned
        // grammars.
        if (grammars->count > schema->staticGrCount)
            grammars->count = schema->staticGrCount;

        /* Local value partitions: their records go with the stream's list. */
        UriTable* uriTable = &schema->uriTable;
        for (SmallIndex u = 0; u < uriTable->count; u++) {
            LnTable* lnTable = &uriTable->uri[u].lnTable;
            for (Index l = 0; l < lnTable->count; l++) {
                if (lnTable->ln[l].vxTable != nullptr) {
                    destroyDynArray(&lnTable->ln[l].vxTable->dynArray);
                    lnTable->ln[l].vxTable = nullptr;
                }
            }
        }

        if (strm->ownsSchema)
            freeSchemaTables(schema);
        else
            cutBackBorrowedSchema(schema);
        strm->schema = nullptr;
    }

    ValueTable* values = &strm->valueTable;
    if (values->hashTbl != nullptr) {
        hashtable_destroy(values->hashTbl);
        values->hashTbl = nullptr;
    }
    destroyValueStorage(values);
    releaseNameIndex(strm);
    while (strm->spareNodes != nullptr) {
        // Read before the node is freed, as the link is stored in the node itself.
        GrammarStackNode* next = strm->spareNodes->nextInStack;
        memFree(strm->spareNodes);
        strm->spareNodes = next;
    }
    freeAllocList(&strm->memList);
    // freeAllocList leaves the list's fields alone, so the head is cleared here; the list needs
    // initAllocList before it is used again.
    strm->memList.firstBlock = nullptr;
}
