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

TEST(AllocList, HundredAndFirstAllocationChainsASecondBlock)
{
    AllocList list;
    ASSERT_EQ(initAllocList(&list), VORX_OK);
    std::vector<void*> taken;
    for (int i = 0; i < ALLOCATION_ARRAY_SIZE; i++) {
        void* p = memManagedAllocate(&list, 8);
        ASSERT_NE(p, nullptr);
        memset(p, i, 8);
        taken.push_back(p);
    }
    allocBlock* first = list.firstBlock;
    EXPECT_EQ(list.lastBlock, first);
    EXPECT_EQ(list.currAllocSlot, 100u);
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
    void* a = memManagedAllocate(&list, 0);
    void* b = memManagedAllocate(&list, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(list.currAllocSlot, 2u);
    freeAllocList(&list);
}
