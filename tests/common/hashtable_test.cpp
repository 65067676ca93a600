#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hashtable_private.h"
#include "memManagement.h"
#include "stringManipulate.h"

namespace {

String over(std::string& text)
{
    return String{text.empty() ? nullptr : &text[0], text.size()};
}

struct TableDeleter
{
    void operator()(hashtable* h) const { hashtable_destroy(h); }
};
using TablePtr = std::unique_ptr<hashtable, TableDeleter>;

TablePtr makeTable(unsigned int minsize)
{
    return TablePtr(create_hashtable(minsize, djbHash, stringEqual));
}

/* Keys that outlive the table, as the table requires. */
std::vector<std::string> numberedKeys(size_t n)
{
    std::vector<std::string> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; i++)
        keys.push_back("value-" + std::to_string(i));
    return keys;
}

} // namespace

TEST(DjbHash, SignedBytesAndWrapping)
{
    struct Case
    {
        std::string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 5381u},
        {"a", 177670u},
        {"\xE9", 177550u},
        {"ab", 5863208u},
        {"hello", 261238937u},
        {"The quick brown fox", 2546203896u},
        {std::string("\xFF\x80z\xE9" "ABC"), 2495954477u},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(djbHash(over(c.text)), c.hash);
    }
}

TEST(HashtableCreate, SlotCountAndLoadLimit)
{
    struct Case
    {
        unsigned int minsize;
        uint32_t capacity, loadlimit;
    };
    const Case cases[] = {
        {0, 16, 10},       {16, 16, 10},       {17, 32, 20},       {53, 64, 40},
        {1024, 1024, 640}, {6151, 8192, 5120}, {32000, 32768, 20480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minsize);
        TablePtr h = makeTable(c.minsize);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->capacity, c.capacity);
        EXPECT_EQ(h->loadlimit, c.loadlimit);
        EXPECT_EQ(h->entrycount, 0u);
        EXPECT_EQ(hashtable_count(h.get()), 0u);
    }
    EXPECT_EQ(create_hashtable(32001, djbHash, stringEqual), nullptr);
    EXPECT_EQ(create_hashtable(UINT32_MAX, djbHash, stringEqual), nullptr);
}

TEST(HashtableGrowth, DoublesWithItsEntries)
{
    std::vector<std::string> keys = numberedKeys(20000);
    TablePtr h = makeTable(6151);
    ASSERT_NE(h, nullptr);

    struct Step
    {
        size_t inserted;
        uint32_t capacity, loadlimit;
    };
    const Step steps[] = {
        {5120, 8192, 5120},    {5121, 16384, 10240}, {10240, 16384, 10240},
        {10241, 32768, 20480}, {20000, 32768, 20480},
    };
    size_t next = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.inserted);
        for (; next < s.inserted; next++)
            ASSERT_EQ(hashtable_insert(h.get(), over(keys[next]), next), VORX_OK);
        EXPECT_EQ(h->capacity, s.capacity);
        EXPECT_EQ(h->loadlimit, s.loadlimit);
        EXPECT_EQ(hashtable_count(h.get()), s.inserted);
    }
    /* Every rehash kept every entry reachable from its home slot. */
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i) << keys[i];
}

TEST(HashtableGrowth, LargestCreatedTableGrowsPastTheCreationLimit)
{
    std::vector<std::string> keys = numberedKeys(33000);
    TablePtr h = makeTable(32000);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    EXPECT_EQ(h->capacity, 65536u);
    EXPECT_EQ(hashtable_count(h.get()), keys.size());
    EXPECT_EQ(hashtable_search(h.get(), over(keys[32999])), 32999u);
}

/* Only the key's newest entry counts, and only when it holds the value. */
TEST(Hashtable, RemoveValueTakesTheNewestEntryOnlyWhenItHoldsTheValue)
{
    std::string k = "K";
    std::string other = "L";
    TablePtr h = makeTable(6151);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 1), VORX_OK);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 2), VORX_OK);

    EXPECT_FALSE(hashtable_remove_value(h.get(), over(k), 1)); /* shadowed */
    EXPECT_FALSE(hashtable_remove_value(h.get(), over(other), 2));
    EXPECT_EQ(hashtable_count(h.get()), 2u);
    EXPECT_TRUE(hashtable_remove_value(h.get(), over(k), 2));
    EXPECT_EQ(hashtable_search(h.get(), over(k)), 1u);
    EXPECT_TRUE(hashtable_remove_value(h.get(), over(k), 1));
    EXPECT_EQ(hashtable_count(h.get()), 0u);
}

TEST(Hashtable, DuplicateKeysShadowInInsertionOrder)
{
    std::string k = "K";
    std::string sameText = "K"; /* another pointer with equal characters */
    TablePtr h = makeTable(6151);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 1), VORX_OK);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 2), VORX_OK);
    EXPECT_EQ(hashtable_count(h.get()), 2u);

    EXPECT_EQ(hashtable_search(h.get(), over(sameText)), 2u);
    EXPECT_EQ(hashtable_remove(h.get(), over(sameText)), 2u);
    EXPECT_EQ(hashtable_search(h.get(), over(k)), 1u);
    EXPECT_EQ(hashtable_remove(h.get(), over(k)), 1u);
    EXPECT_EQ(hashtable_search(h.get(), over(k)), INDEX_MAX);
    EXPECT_EQ(hashtable_count(h.get()), 0u);
}

TEST(Hashtable, RefusedEntryLeavesTheTableAsItWas)
{
    /* The first block of entries is full: the next entry needs a block.
     * 512 slots hold them all without growing. */
    std::string refused = "refused";
    std::vector<std::string> keys = numberedKeys(HASHTABLE_BLOCK_ENTRIES);
    TablePtr h = makeTable(512);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    refuseAllocation(1, FALSE);
    EXPECT_EQ(hashtable_insert(h.get(), over(refused), 9999), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_TRUE(allocationRefused());
    EXPECT_EQ(h->capacity, 512u);
    EXPECT_EQ(hashtable_count(h.get()), keys.size());
    EXPECT_EQ(hashtable_search(h.get(), over(refused)), INDEX_MAX);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i) << keys[i];
    ASSERT_EQ(hashtable_insert(h.get(), over(refused), 9999), VORX_OK);
    EXPECT_EQ(hashtable_search(h.get(), over(refused)), 9999u);
}

TEST(HashtableGrowth, RefusedGrowthTakesEntriesUntilOneSlotIsLeft)
{
    /* 16 slots double at the 11th entry; with the heap refusing, the table
     * keeps its array and takes entries while a free slot still ends every
     * probe. */
    std::vector<std::string> keys = numberedKeys(16);
    TablePtr h = makeTable(16);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < 10; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    refuseAllocation(1, TRUE);
    for (size_t i = 10; i < 15; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK) << i;
    EXPECT_EQ(hashtable_insert(h.get(), over(keys[15]), 15), VORX_MEMORY_ALLOCATION_ERROR);
    refuseAllocation(0, FALSE);
    EXPECT_EQ(h->capacity, 16u);
    EXPECT_EQ(hashtable_count(h.get()), 15u);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[15])), INDEX_MAX);
    for (size_t i = 0; i < 15; i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i) << keys[i];

    /* With the heap back, the next entry grows the table. */
    ASSERT_EQ(hashtable_insert(h.get(), over(keys[15]), 15), VORX_OK);
    EXPECT_EQ(h->capacity, 32u);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i) << keys[i];

    refuseAllocation(1, FALSE);
    EXPECT_EQ(create_hashtable(53, djbHash, stringEqual), nullptr);
    refuseAllocation(2, FALSE); /* the slot array after the record */
    EXPECT_EQ(create_hashtable(53, djbHash, stringEqual), nullptr);
}

TEST(Hashtable, RemoveAbsentKeyChangesNothing)
{
    std::string present = "present", absent = "absent", empty;
    TablePtr h = makeTable(53);
    ASSERT_EQ(hashtable_insert(h.get(), over(present), 7), VORX_OK);
    EXPECT_EQ(hashtable_remove(h.get(), over(absent)), INDEX_MAX);
    EXPECT_EQ(hashtable_remove(h.get(), over(empty)), INDEX_MAX);
    EXPECT_EQ(hashtable_count(h.get()), 1u);
    EXPECT_EQ(hashtable_search(h.get(), over(present)), 7u);
}

namespace {
uint32_t constantHash(String)
{
    return 7;
}
} // namespace

TEST(Hashtable, OneChainSearchAndUnlinkInTheMiddle)
{
    /* Every key in one chain: equality, not the hash, tells them apart. */
    std::vector<std::string> keys = {"a", "b", "c", "d"};
    hashtable* raw = create_hashtable(53, constantHash, stringEqual);
    ASSERT_NE(raw, nullptr);
    TablePtr h(raw);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i + 10), VORX_OK);

    EXPECT_EQ(hashtable_remove(h.get(), over(keys[2])), 12u);
    EXPECT_EQ(hashtable_remove(h.get(), over(keys[0])), 10u);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[1])), 11u);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[3])), 13u);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[2])), INDEX_MAX);
    EXPECT_EQ(hashtable_count(h.get()), 2u);
}

TEST(Hashtable, ChurnKeepsTheSlotArray)
{
    /* A bounded value table replaces its oldest value by a new one: the
     * table's storage must stay as it is however long that goes on, and
     * removals leave no marks that lengthen later probes. */
    std::vector<std::string> keys = numberedKeys(3000);
    TablePtr h = makeTable(53);
    const size_t live = 200;
    for (size_t i = 0; i < live; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    const uint32_t capacity = h->capacity;
    for (size_t i = live; i < keys.size(); i++) {
        ASSERT_EQ(hashtable_remove(h.get(), over(keys[i - live])), i - live);
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    }
    EXPECT_EQ(h->capacity, capacity);
    EXPECT_EQ(hashtable_count(h.get()), live);
    uint32_t used = 0;
    for (uint32_t i = 0; i < h->capacity; i++)
        used += h->slots[i].entry != 0 ? 1 : 0;
    EXPECT_EQ(used, live);
    EXPECT_EQ(h->entriesTaken, live); /* removed entries were taken again */
    for (size_t i = keys.size() - live; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[0])), INDEX_MAX);
}

namespace {
/* Home slot 14 of 16: probe runs wrap past the end of the array. */
uint32_t nearEndHash(String key)
{
    return 14 + (key.length > 0 && key.str[0] == 'y' ? 1 : 0);
}
} // namespace

TEST(Hashtable, RemovalShiftsBackAcrossTheArrayEnd)
{
    /* x0..x4 share home 14 and fill 14, 15, 0, 1, 2; y (home 15) lands at
     * 3. Removing from the front must pull every later entry back, across
     * the wrap, without moving one before its home. */
    std::vector<std::string> keys = {"x0", "x1", "x2", "x3", "x4", "y"};
    hashtable* raw = create_hashtable(16, nearEndHash, stringEqual);
    ASSERT_NE(raw, nullptr);
    TablePtr h(raw);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    const size_t removals[] = {0, 2, 5, 1};
    std::vector<bool> present(keys.size(), true);
    for (size_t r : removals) {
        SCOPED_TRACE(keys[r]);
        EXPECT_EQ(hashtable_remove(h.get(), over(keys[r])), r);
        present[r] = false;
        for (size_t i = 0; i < keys.size(); i++)
            EXPECT_EQ(hashtable_search(h.get(), over(keys[i])), present[i] ? i : INDEX_MAX) << keys[i];
    }
    EXPECT_EQ(hashtable_count(h.get()), 2u);
}

TEST(Hashtable, EqualKeysStayNewestFirstThroughGrowthAndRemoval)
{
    /* Three entries of one key among others that make the table double
     * twice: search and removal go newest first all along. */
    std::string k = "K";
    std::vector<std::string> fillers = numberedKeys(60);
    TablePtr h = makeTable(16);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 1), VORX_OK);
    for (size_t i = 0; i < 30; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(fillers[i]), 100 + i), VORX_OK);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 2), VORX_OK);
    ASSERT_EQ(hashtable_insert(h.get(), over(k), 3), VORX_OK);
    for (size_t i = 30; i < fillers.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(fillers[i]), 100 + i), VORX_OK);
    EXPECT_EQ(h->capacity, 128u);
    for (Index expected : {3u, 2u, 1u}) {
        EXPECT_EQ(hashtable_search(h.get(), over(k)), expected);
        EXPECT_EQ(hashtable_remove(h.get(), over(k)), expected);
    }
    EXPECT_EQ(hashtable_search(h.get(), over(k)), INDEX_MAX);
    for (size_t i = 0; i < fillers.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(fillers[i])), 100 + i);
}

TEST(TextHash, CountsAndChecksAsUtf8CharCountDoes)
{
    /* Every length up to two words and a tail, so that each way the last
     * bytes are read is taken; text outside ASCII and ill-formed text. */
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 19; n++)
        texts.push_back(std::string("abcdefghijklmnopqrs").substr(0, n));
    texts.push_back("caf\xC3\xA9");
    texts.push_back("\xE2\x82\xAC ten euros and \xF0\x9F\x98\x80");
    texts.push_back("long ascii prefix then \xC3\xA9");
    texts.push_back("bad \xC3");
    texts.push_back("\x80");
    texts.push_back("surrogate \xED\xA0\x80 here");
    for (std::string& t : texts) {
        SCOPED_TRACE(t);
        const String text = over(t);
        Index expectedChars = 0, chars = 0;
        const errorCode expected = utf8CharCount(&text, &expectedChars);
        uint32_t hash = 0;
        EXPECT_EQ(hashUtf8Text(&text, &hash, &chars), expected);
        if (expected == VORX_OK) {
            EXPECT_EQ(chars, expectedChars);
        }
        EXPECT_EQ(hash, textHash(text));
    }
}

TEST(TextHash, EveryByteCounts)
{
    /* A change of any one byte, at any length, changes the hash: the word
     * and tail reads cover the whole text. */
    for (size_t n = 1; n <= 19; n++) {
        std::string base(n, 'a');
        const uint32_t h = textHash(over(base));
        for (size_t i = 0; i < n; i++) {
            std::string changed = base;
            changed[i] = 'b';
            EXPECT_NE(textHash(over(changed)), h) << n << " " << i;
        }
        std::string longer = base + '\0';
        EXPECT_NE(textHash(over(longer)), h) << n;
    }
}

TEST(Hashtable, DestroyLeavesKeyCharactersAlone)
{
    std::vector<std::string> keys = numberedKeys(100);
    hashtable* h = create_hashtable(53, djbHash, stringEqual);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h, over(keys[i]), i), VORX_OK);
    hashtable_destroy(h);
    EXPECT_EQ(keys[42], "value-42");
}

namespace {

/* The owner of an id table: record id holds the key of id. */
String keyOfRecord(const void* owner, Index id)
{
    auto* records = static_cast<const std::vector<std::string>*>(owner);
    const std::string& text = (*records)[id];
    return String{text.empty() ? nullptr : const_cast<CharType*>(text.data()), text.size()};
}

} // namespace

/* A table of ids reads keys through its owner's records: it takes no entry
 * blocks, even through growth, and a record reused for a new key with its
 * old id out of the table is found by the new key only. */
TEST(IdHashtable, KeysComeFromTheOwnersRecords)
{
    std::vector<std::string> records = numberedKeys(200);
    TablePtr h(create_id_hashtable(16, textHash, keyOfRecord, &records));
    ASSERT_NE(h, nullptr);
    for (Index id = 0; id < records.size(); id++)
        ASSERT_EQ(hashtable_insert(h.get(), over(records[id]), id), VORX_OK);
    EXPECT_GT(h->capacity, 16u);
    EXPECT_EQ(h->blockCount, 0u);
    for (Index id = 0; id < records.size(); id++)
        EXPECT_EQ(hashtable_search(h.get(), over(records[id])), id);

    std::string oldKey = records[7];
    EXPECT_FALSE(hashtable_remove_value(h.get(), over(oldKey), 8));
    EXPECT_TRUE(hashtable_remove_value(h.get(), over(oldKey), 7));
    records[7] = "replacement";
    ASSERT_EQ(hashtable_insert(h.get(), over(records[7]), 7), VORX_OK);
    EXPECT_EQ(hashtable_search(h.get(), over(oldKey)), INDEX_MAX);
    EXPECT_EQ(hashtable_search(h.get(), over(records[7])), 7u);
    EXPECT_EQ(hashtable_remove(h.get(), over(records[9])), 9u);
    EXPECT_EQ(hashtable_search(h.get(), over(records[9])), INDEX_MAX);
    EXPECT_EQ(hashtable_count(h.get()), 199u);
}

/* An id the slot cannot name is refused and leaves the table as it was. */
TEST(IdHashtable, IdBeyondTheSlotRangeIsRefused)
{
    std::vector<std::string> records = numberedKeys(1);
    TablePtr h(create_id_hashtable(16, textHash, keyOfRecord, &records));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hashtable_insert(h.get(), over(records[0]), (Index)UINT32_MAX), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(hashtable_count(h.get()), 0u);
    EXPECT_EQ(hashtable_search(h.get(), over(records[0])), INDEX_MAX);
}

/* The first candidate names the id in the hash's home slot, and nothing in
 * a table that holds its own entries or where the home slot is another's. */
TEST(IdHashtable, FirstCandidateIsTheHomeSlotsId)
{
    std::vector<std::string> records = numberedKeys(3);
    TablePtr ids(create_id_hashtable(16, textHash, keyOfRecord, &records));
    TablePtr entries = makeTable(16);
    ASSERT_NE(ids, nullptr);
    ASSERT_NE(entries, nullptr);
    const uint32_t hash = textHash(over(records[2]));
    EXPECT_EQ(hashtable_first_candidate(ids.get(), hash), INDEX_MAX);
    ASSERT_EQ(hashtable_insert(ids.get(), over(records[2]), 2), VORX_OK);
    ASSERT_EQ(hashtable_insert(entries.get(), over(records[2]), 2), VORX_OK);
    EXPECT_EQ(hashtable_first_candidate(ids.get(), hash), 2u);
    EXPECT_EQ(hashtable_first_candidate(ids.get(), hash + 16), INDEX_MAX);
    EXPECT_EQ(hashtable_first_candidate(entries.get(), djbHash(over(records[2]))), INDEX_MAX);
}
