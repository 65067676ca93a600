#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "memManagement.h"
#include "valueStorage.h"

namespace {

String view(const std::string& s)
{
    return String{const_cast<CharType*>(s.data()), s.size()};
}

std::string text(const String& s)
{
    return s.length == 0 ? std::string() : std::string(s.str, s.length);
}

struct ValueStorage : ::testing::Test
{
    ValueTable table{};
    long blocksBefore = 0;

    void SetUp() override
    {
        blocksBefore = heapBlocksInUse();
        ASSERT_EQ(createValueStorage(&table, 4), VORX_OK);
    }
    void TearDown() override
    {
        destroyValueStorage(&table);
        EXPECT_EQ(table.value, nullptr);
        EXPECT_EQ(heapBlocksInUse(), blocksBefore);
    }

    String store(const std::string& s)
    {
        String stored{nullptr, 0};
        EXPECT_EQ(copyValueChars(&table, view(s), &stored), VORX_OK);
        return stored;
    }
};

/* A window of live strings given back oldest first, as a bounded value
 * table gives them back, turns its blocks over: the heap blocks in use stay
 * the same however many strings pass, and every live string keeps its
 * characters. */
TEST_F(ValueStorage, StringsGivenBackInOrderTurnTheBlocksOver)
{
    std::deque<std::pair<String, std::string>> live;
    long blocksAtSteadyState = -1;
    for (int i = 0; i < 200000; i++) {
        const std::string s = "value number " + std::to_string(i);
        live.emplace_back(store(s), s);
        if (live.size() > 500) {
            releaseValueChars(&table, live.front().first);
            live.pop_front();
        }
        if (i == 20000)
            blocksAtSteadyState = heapBlocksInUse();
    }
    EXPECT_EQ(heapBlocksInUse(), blocksAtSteadyState);
    for (const auto& entry : live)
        ASSERT_EQ(text(entry.first), entry.second);
}

/* Entries grow keeping their ids and contents, and a bounded table's
 * entries stop at its capacity. */
TEST_F(ValueStorage, EntriesGrowUpToTheCapacity)
{
    const Index capacity = 1000;
    for (Index i = 0; i < capacity; i++) {
        ValueEntry* entry = nullptr;
        Index id = INDEX_MAX;
        ASSERT_EQ(addValueStorageEntry(&table, capacity, &entry, &id), VORX_OK);
        ASSERT_EQ(id, i);
        entry->locValuePartition.vxEntryId = i;
    }
    ASSERT_EQ(table.count, capacity);
    EXPECT_EQ(table.dynArray.arrayEntries, capacity);
    for (Index i = 0; i < capacity; i++)
        ASSERT_EQ(table.value[i].locValuePartition.vxEntryId, i);
    ValueEntry* entry = nullptr;
    Index id = INDEX_MAX;
    EXPECT_EQ(addValueStorageEntry(&table, capacity, &entry, &id), VORX_INCONSISTENT_PROC_STATE);
    EXPECT_EQ(table.count, capacity);
}

/* Strings longer than a block, the empty string, and strings given back
 * newest first (a value table taking back a value it failed to add). */
TEST_F(ValueStorage, LongEmptyAndOutOfOrderStrings)
{
    const std::string longText(100000, 'x');
    const String small1 = store("first");
    const String large = store(longText);
    const String empty = store("");
    const String small2 = store("second");
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.str, nullptr);
    EXPECT_EQ(text(large), longText);
    EXPECT_EQ(text(small1), "first");
    EXPECT_EQ(text(small2), "second");

    releaseValueChars(&table, small2);
    releaseValueChars(&table, empty);
    releaseValueChars(&table, large);
    EXPECT_EQ(text(small1), "first");
    const String again = store("again");
    EXPECT_EQ(text(again), "again");
    EXPECT_EQ(text(small1), "first");
    releaseValueChars(&table, small1);
    releaseValueChars(&table, again);
}

/* Every refused heap request leaves the storage as it was and releasable. */
TEST_F(ValueStorage, RefusedRequestsFailCleanly)
{
    const String kept = store("kept");
    refuseAllocation(1, FALSE);
    String stored{nullptr, 0};
    EXPECT_EQ(copyValueChars(&table, view(std::string(20000, 'y')), &stored), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_TRUE(allocationRefused());

    for (Index i = 0; i < 4; i++) {
        ValueEntry* entry;
        Index id;
        ASSERT_EQ(addValueStorageEntry(&table, INDEX_MAX, &entry, &id), VORX_OK);
    }
    refuseAllocation(1, FALSE);
    ValueEntry* entry = nullptr;
    Index id = INDEX_MAX;
    EXPECT_EQ(addValueStorageEntry(&table, INDEX_MAX, &entry, &id), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(table.count, 4u);
    refuseAllocation(0, FALSE);
    EXPECT_EQ(text(kept), "kept");
}

} // namespace
