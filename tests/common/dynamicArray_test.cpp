/*
 * Exercises a growable array kept in a record of header, entry pointer and count. The calls
 * receive only the header's address, and the tests then read the outcome from the pointer and
 * count behind it. Tables are set up by createDynArray or filled in by hand, grow through addInt
 * and are compared through contents. Failures are provoked either by refuseAllocation or by entry
 * sizes and counts whose arithmetic overflows, and each time the table must come out unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamicArray.h"
#include "memManagement.h"

namespace {

/* A table record of the common layout: header, entry pointer, count. */
struct IntTable
{
    // Has to stay first, with items and count right behind it: the array functions get only this
    // address and find the other two by position.
    DynArray dynArray;
    int* items;
    Index count;
};

Index addInt(IntTable* t, int value)
{
    // Keeps INDEX_MAX if the add fails, so the caller's comparison of the id fails as well. The
    // check below is an EXPECT because ASSERT cannot be used in a function that returns a value.
    Index id = INDEX_MAX;
    EXPECT_EQ(addDynEntry(&t->dynArray, &value, &id), VORX_OK);
    return id;
}

std::vector<int> contents(const IntTable& t)
{
    // Stops at count, not at arrayEntries, so unused capacity never enters a comparison.
    return std::vector<int>(t.items, t.items + t.count);
}

} // namespace

TEST(DynArray, CreateSetsHeaderAndEmptyCount)
{
    IntTable t;
    // A nonzero start value shows that creation itself resets count.
    t.count = 77;
    ASSERT_EQ(createDynArray(&t.dynArray, sizeof(int), 10), VORX_OK);
    EXPECT_EQ(t.dynArray.entrySize, sizeof(int));
    EXPECT_EQ(t.dynArray.chunkEntries, 10u);
    EXPECT_EQ(t.dynArray.arrayEntries, 10u);
    EXPECT_FALSE(t.dynArray.staticStorage);
    EXPECT_NE(t.items, nullptr);
    EXPECT_EQ(t.count, 0u);
    destroyDynArray(&t.dynArray);
}

TEST(DynArray, GrowsByExactlyOneChunkWhenFull)
{
    IntTable t;
    ASSERT_EQ(createDynArray(&t.dynArray, sizeof(int), 10), VORX_OK);
    int* const initial = t.items;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(addInt(&t, i * 3), (Index)i);
    EXPECT_EQ(t.items, initial) << "no growth below capacity";
    EXPECT_EQ(t.dynArray.arrayEntries, 10u);

    // The eleventh entry meets 10 used slots of 10, so capacity becomes 10 + 10 = 20.
    EXPECT_EQ(addInt(&t, 30), 10u);
    EXPECT_EQ(t.dynArray.arrayEntries, 20u);
    EXPECT_EQ(t.count, 11u);
    // Ten more entries bring count to 21, one past 20, which forces the second growth, to 30.
    for (int i = 11; i < 21; i++)
        addInt(&t, i * 3);
    EXPECT_EQ(t.dynArray.arrayEntries, 30u);
    for (Index i = 0; i < t.count; i++)
        EXPECT_EQ(t.items[i], (int)i * 3);
    destroyDynArray(&t.dynArray);
}

TEST(DynArray, ChunkZeroOrNullStorageGrowsByFive)
{
    IntTable created;
    ASSERT_EQ(createDynArray(&created.dynArray, sizeof(int), 0), VORX_OK);
    EXPECT_EQ(created.dynArray.arrayEntries, 0u);
    addInt(&created, 1);
    EXPECT_EQ(created.dynArray.arrayEntries, 5u);
    // One entry is already in, so these five make six and push capacity from 5 to 10.
    for (int i = 0; i < 5; i++)
        addInt(&created, i);
    EXPECT_EQ(created.dynArray.arrayEntries, 10u);
    destroyDynArray(&created.dynArray);

    /* A record that never went through createDynArray. */
    IntTable bare{};
    // Entry size is the one field a zeroed record needs; a null pointer, zero count and zero chunk
    // work as they are.
    bare.dynArray.entrySize = sizeof(int);
    addInt(&bare, 42);
    EXPECT_EQ(bare.dynArray.arrayEntries, 5u);
    EXPECT_EQ(contents(bare), std::vector<int>{42});
    destroyDynArray(&bare.dynArray);
}

TEST(DynArray, AddEmptyHandsOutTheNextSlot)
{
    IntTable t;
    ASSERT_EQ(createDynArray(&t.dynArray, sizeof(int), 4), VORX_OK);
    addInt(&t, 7);
    void* slot = nullptr;
    Index id = 0;
    ASSERT_EQ(addEmptyDynEntry(&t.dynArray, &slot, &id), VORX_OK);
    EXPECT_EQ(id, 1u);
    // The slot points into items itself, so a later add that moves the array leaves it stale.
    EXPECT_EQ(slot, &t.items[1]);
    EXPECT_EQ(t.count, 2u);
    destroyDynArray(&t.dynArray);

    EXPECT_EQ(addEmptyDynEntry(nullptr, &slot, &id), VORX_NULL_POINTER_REF);
    EXPECT_EQ(delDynEntry(nullptr, 0), VORX_NULL_POINTER_REF);
}

TEST(DynArray, DeleteMovesLaterEntriesDown)
{
    IntTable t;
    ASSERT_EQ(createDynArray(&t.dynArray, sizeof(int), 5), VORX_OK);
    for (int v : {10, 11, 12})
        addInt(&t, v);

    ASSERT_EQ(delDynEntry(&t.dynArray, 0), VORX_OK);
    EXPECT_EQ(contents(t), (std::vector<int>{11, 12}));
    // After the first deletion 12 sits at index 1; removing it, the last entry, leaves nothing to
    // move.
    ASSERT_EQ(delDynEntry(&t.dynArray, 1), VORX_OK);
    EXPECT_EQ(contents(t), (std::vector<int>{11}));
    EXPECT_EQ(t.dynArray.arrayEntries, 5u) << "capacity does not shrink";

    // Index 1 is inside the capacity of 5 but not below the count of 1, and count is the bound.
    EXPECT_EQ(delDynEntry(&t.dynArray, 1), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(t.count, 1u);
    destroyDynArray(&t.dynArray);
}

TEST(DynArray, RefusedGrowthKeepsTheOldStorage)
{
    IntTable t;
    // Refuses just the next allocation, which is why the second createDynArray succeeds without a
    // reset.
    refuseAllocation(1, FALSE);
    EXPECT_EQ(createDynArray(&t.dynArray, sizeof(int), 2), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(t.items, nullptr);

    ASSERT_EQ(createDynArray(&t.dynArray, sizeof(int), 2), VORX_OK);
    addInt(&t, 5);
    addInt(&t, 6);
    int* const before = t.items;
    void* slot = nullptr;
    // A marker value: a failed add must not write the id.
    Index id = 1234;
    refuseAllocation(1, FALSE);
    EXPECT_EQ(addEmptyDynEntry(&t.dynArray, &slot, &id), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(id, 1234u);
    EXPECT_EQ(t.items, before);
    EXPECT_EQ(t.dynArray.arrayEntries, 2u);
    EXPECT_EQ(contents(t), (std::vector<int>{5, 6}));
    EXPECT_EQ(addInt(&t, 7), 2u);
    EXPECT_EQ(contents(t), (std::vector<int>{5, 6, 7}));
    destroyDynArray(&t.dynArray);
}

TEST(DynArray, SizeOverflowIsRefusedAndLeavesTableUnchanged)
{
    struct Case
    {
        const char* name;
        size_t entrySize;
        Index chunk, count, capacity;
    };
    // Traced: 2 * (SIZE_MAX / 2 + 1) is SIZE_MAX + 1 and would wrap to 0; in the second case a
    // slot is free, so no growth is due, yet 3 * (SIZE_MAX / 2) is too large; in the third,
    // INDEX_MAX - 5 + 10 passes the limit by 5.
    const Case cases[] = {
        /* (count + chunk) * entrySize does not fit */
        {"growth", SIZE_MAX / 2 + 1, 2, 0, 0},
        /* count * entrySize, the new entry's offset, does not fit */
        {"offset", SIZE_MAX / 2, 1, 3, 4},
        {"count + chunk", 1, 10, INDEX_MAX - 5, INDEX_MAX - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntTable t{};
        t.dynArray.entrySize = c.entrySize;
        t.dynArray.chunkEntries = c.chunk;
        t.dynArray.arrayEntries = c.capacity;
        // No storage backs this count, so the refusal must come from the arithmetic before an
        // entry is touched.
        t.count = c.count;
        void* slot = nullptr;
        Index id = 1234;
        EXPECT_EQ(addEmptyDynEntry(&t.dynArray, &slot, &id), VORX_MEMORY_ALLOCATION_ERROR);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(id, 1234u);
        EXPECT_EQ(t.items, nullptr);
        EXPECT_EQ(t.count, c.count);
        EXPECT_EQ(t.dynArray.arrayEntries, c.capacity);
    }

    IntTable t{};
    EXPECT_EQ(createDynArray(&t.dynArray, SIZE_MAX / 2 + 1, 2), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(t.items, nullptr);
}

namespace {

errorCode callerOfFailingAdd(IntTable* t)
{
    int value = 1;
    Index id;
    // On failure TRY returns the code to the caller and adds a trail line naming this file.
    TRY(addDynEntry(&t->dynArray, &value, &id));
    return VORX_OK;
}

} // namespace

TEST(DynArray, FailedAddLeavesOneTrailLinePerLevel)
{
    IntTable t{};
    // The overflowing size makes every add fail without help from the allocator, so the same
    // failure can be repeated below.
    t.dynArray.entrySize = SIZE_MAX / 2 + 1;
    t.dynArray.chunkEntries = 2;
    int value = 1;
    Index id;

    testing::internal::CaptureStderr();
    EXPECT_EQ(addDynEntry(&t.dynArray, &value, &id), VORX_MEMORY_ALLOCATION_ERROR);
    const std::string own = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(own.rfind("\n>Error VORX_MEMORY_ALLOCATION_ERROR:6 at ", 0), 0u) << own;
    EXPECT_NE(own.find("dynamicArray.cpp, line "), std::string::npos) << own;
    // Starting at 1 skips the first line's own marker, so a hit would be a second line.
    EXPECT_EQ(own.find("\n>Error", 1), std::string::npos) << "exactly one line: " << own;

    testing::internal::CaptureStderr();
    EXPECT_EQ(callerOfFailingAdd(&t), VORX_MEMORY_ALLOCATION_ERROR);
    const std::string trail = testing::internal::GetCapturedStderr();
    const size_t second = trail.find("\n>Error", 1);
    ASSERT_NE(second, std::string::npos) << trail;
    // Both calls fail at the same place inside addDynEntry, so the first line must match the text
    // captured before.
    EXPECT_EQ(trail.substr(0, second), own) << "innermost line first";
    EXPECT_NE(trail.find("dynamicArray_test.cpp, line ", second), std::string::npos) << trail;

    /* Failures detected by the operation itself print nothing. */
    testing::internal::CaptureStderr();
    void* slot;
    EXPECT_EQ(addEmptyDynEntry(&t.dynArray, &slot, &id), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(delDynEntry(&t.dynArray, 0), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DynArray, StaticStorageGoesOnInAHeapCopyAndComesBack)
{
    static int storage[3] = {1, 2, 0};
    IntTable t{};
    t.dynArray.entrySize = sizeof(int);
    t.dynArray.chunkEntries = 2;
    t.dynArray.arrayEntries = 3;
    t.dynArray.staticStorage = TRUE;
    t.items = storage;
    t.count = 2;

    // The spare slot first, in place.
    EXPECT_EQ(addInt(&t, 3), 2u);
    EXPECT_EQ(t.items, storage);
    // Then a heap copy: static storage is never resized or freed.
    EXPECT_EQ(addInt(&t, 4), 3u);
    EXPECT_EQ(addInt(&t, 5), 4u);
    EXPECT_NE(t.items, storage);
    EXPECT_EQ(contents(t), (std::vector<int>{1, 2, 3, 4, 5}));
    // The 3 went into the spare slot before the copy was made, so the storage holds it too.
    EXPECT_EQ(storage[2], 3);
    t.items[0] = 7; // a change to a static entry while it is in the copy

    // Cut back to the static count, the table returns to its storage with
    // the copy's values, and the copy is freed.
    t.count = 2;
    // Count has to be lowered before this call, since five entries would not fit the three static
    // slots.
    restoreStaticStorage(&t.dynArray);
    EXPECT_EQ(t.items, storage);
    EXPECT_EQ(t.dynArray.arrayEntries, 3u);
    EXPECT_TRUE(t.dynArray.staticStorage);
    EXPECT_EQ(contents(t), (std::vector<int>{7, 2}));
    // The storage outlives the test, and a repeated run in one process would otherwise start with
    // 7.
    storage[0] = 1;
    destroyDynArray(&t.dynArray); /* must not hand static storage to free */
    restoreStaticStorage(&t.dynArray); /* nothing for a table in its storage */
    EXPECT_EQ(t.items, storage);
}
