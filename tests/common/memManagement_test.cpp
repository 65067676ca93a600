/*
 * Tests the bookkeeping of the allocation list and the test build's way of refusing heap requests.
 * The first tests fill an AllocList and watch its first block, last block and slot counter; the
 * later ones arm refuseAllocation and check which request returns null and what state is left
 * behind. The armed refusal is shared by the plain, zeroed and resizing calls, so a lasting one
 * has to be switched off before normal requests work again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memManagement.h"

/* Leak checking (the sanitizer build) confirms that freeAllocList frees
 * every recorded pointer and every block. */

TEST(AllocList, FreshListHasOneEmptyBlock)
{
    AllocList list;
    ASSERT_EQ(initAllocList(&list), VORX_OK);
    EXPECT_NE(list.firstBlock, nullptr);
    EXPECT_EQ(list.lastBlock, list.firstBlock);
    EXPECT_EQ(list.firstBlock->nextBlock, nullptr);
    EXPECT_EQ(list.currAllocSlot, 0u);
    freeAllocList(&list);
}

// The slot counter covers the last block alone: it reads 100 when the first block is full, and 1
// after the next allocation has gone into slot 0 of a new block.
TEST(AllocList, HundredAndFirstAllocationChainsASecondBlock)
{
    AllocList list;
    ASSERT_EQ(initAllocList(&list), VORX_OK);
    std::vector<void*> taken;
    for (int i = 0; i < ALLOCATION_ARRAY_SIZE; i++) {
        void* p = memManagedAllocate(&list, 8);
        ASSERT_NE(p, nullptr);
        // Writing all eight bytes lets the sanitizer build catch an allocation shorter than
        // requested.
        memset(p, i, 8);
        taken.push_back(p);
    }
    allocBlock* first = list.firstBlock;
    EXPECT_EQ(list.lastBlock, first);
    EXPECT_EQ(list.currAllocSlot, 100u);
    // A full block gets no successor until another allocation needs one.
    EXPECT_EQ(first->nextBlock, nullptr);

    void* p101 = memManagedAllocate(&list, 8);
    ASSERT_NE(p101, nullptr);
    EXPECT_EQ(list.firstBlock, first);
    EXPECT_NE(list.lastBlock, first);
    EXPECT_EQ(first->nextBlock, list.lastBlock);
    EXPECT_EQ(list.lastBlock->nextBlock, nullptr);
    EXPECT_EQ(list.currAllocSlot, 1u);
    EXPECT_EQ(list.lastBlock->allocation[0], p101);
    for (int i = 0; i < ALLOCATION_ARRAY_SIZE; i++)
        EXPECT_EQ(first->allocation[i], taken[i]) << "slot " << i;
    freeAllocList(&list);
}

TEST(AllocList, ZeroSizeGivesDistinctNonNullPointers)
{
    AllocList list;
    ASSERT_EQ(initAllocList(&list), VORX_OK);
    // The C library may answer a zero-size request with null, which callers here would take for a
    // failure.
    void* a = memManagedAllocate(&list, 0);
    void* b = memManagedAllocate(&list, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(list.currAllocSlot, 2u);
    freeAllocList(&list);
}

/* The test build's refusal seam: exactly the chosen request fails, once. */
TEST(AllocationRefusal, RefusesOnlyTheChosenRequest)
{
    // Counting starts at this call: with 2, the first request passes and the second is refused.
    refuseAllocation(2, FALSE);
    void* first = memAllocate(16);
    EXPECT_NE(first, nullptr);
    EXPECT_FALSE(allocationRefused());
    EXPECT_EQ(memAllocate(16), nullptr);
    EXPECT_TRUE(allocationRefused());
    void* third = memAllocate(16);
    EXPECT_NE(third, nullptr);
    memFree(first);
    memFree(third);

    // Zero refuses nothing, and the refusal reported above no longer shows.
    refuseAllocation(0, FALSE);
    void* any = memAllocateZeroed(4, 4);
    EXPECT_NE(any, nullptr);
    EXPECT_FALSE(allocationRefused());
    memFree(any);
}

TEST(AllocationRefusal, RefusesEveryLaterRequestWhenAsked)
{
    refuseAllocation(2, TRUE);
    void* first = memAllocate(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(memAllocate(16), nullptr);
    EXPECT_EQ(memAllocateZeroed(2, 8), nullptr);
    EXPECT_EQ(memReallocate(first, 64), nullptr);
    EXPECT_TRUE(allocationRefused());
    // The refused resize left first valid, so once refusal is off it can still be resized; after
    // that only grown may be freed.
    refuseAllocation(0, FALSE);
    void* grown = memReallocate(first, 64);
    EXPECT_NE(grown, nullptr);
    memFree(grown);
}

TEST(AllocationRefusal, CountsTheBlocksInUse)
{
    // Only differences from this figure are checked, so blocks already in use do not matter.
    const long before = heapBlocksInUse();
    void* a = memAllocate(8);
    void* b = memAllocateZeroed(1, 8);
    void* c = memReallocate(nullptr, 8); /* a new block */
    EXPECT_EQ(heapBlocksInUse() - before, 3);
    a = memReallocate(a, 64); /* the same block, resized */
    EXPECT_EQ(heapBlocksInUse() - before, 3);
    memFree(a);
    memFree(b);
    memFree(c);
    // Freeing null must not lower the count, or it would end one below the start.
    memFree(nullptr);
    EXPECT_EQ(heapBlocksInUse(), before);
}

TEST(AllocationRefusal, RefusedResizeKeepsTheBlock)
{
    char* block = static_cast<char*>(memAllocate(4));
    ASSERT_NE(block, nullptr);
    memcpy(block, "abcd", 4);
    refuseAllocation(1, FALSE);
    EXPECT_EQ(memReallocate(block, 4096), nullptr);
    EXPECT_EQ(memcmp(block, "abcd", 4), 0);
    // The single refusal is spent, so the same resize now succeeds and takes over the old block.
    char* grown = static_cast<char*>(memReallocate(block, 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(memcmp(grown, "abcd", 4), 0);
    memFree(grown);
}

TEST(AllocationRefusal, AllocationListStaysAsItWas)
{
    AllocList list;
    refuseAllocation(1, FALSE);
    EXPECT_EQ(initAllocList(&list), VORX_MEMORY_ALLOCATION_ERROR);
    // Initialising again without freeAllocList is right here, because a refused initialisation
    // leaves nothing to free.
    ASSERT_EQ(initAllocList(&list), VORX_OK);

    refuseAllocation(1, FALSE);
    EXPECT_EQ(memManagedAllocate(&list, 8), nullptr);
    EXPECT_EQ(list.currAllocSlot, 0u);

    for (int i = 0; i < ALLOCATION_ARRAY_SIZE; i++)
        ASSERT_NE(memManagedAllocate(&list, 8), nullptr);
    /* The 101st takes its bytes, then a new block is refused: the bytes go
     * back and the list keeps one full block. */
    refuseAllocation(2, FALSE);
    EXPECT_EQ(memManagedAllocate(&list, 8), nullptr);
    EXPECT_TRUE(allocationRefused());
    EXPECT_EQ(list.lastBlock, list.firstBlock);
    EXPECT_EQ(list.currAllocSlot, 100u);
    // The same request now succeeds and chains the block that was refused before.
    EXPECT_NE(memManagedAllocate(&list, 8), nullptr);
    EXPECT_NE(list.lastBlock, list.firstBlock);
    freeAllocList(&list);
}
