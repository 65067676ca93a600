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

TEST(HashtableCreate, BucketCountAndLoadLimit)
{
    struct Case
    {
        unsigned int minsize;
        uint32_t buckets, loadlimit, primeindex;
    };
    const Case cases[] = {
        {0, 53, 35, 0},         {53, 53, 35, 0},         {54, 97, 64, 1},
        {193, 193, 126, 2},     {389, 389, 253, 3},      {769, 769, 500, 4},
        {1543, 1543, 1003, 5},  {3079, 3079, 2002, 6},   {6151, 6151, 3999, 7},
        {6152, 12289, 7988, 8}, {24593, 24593, 15986, 9}, {24594, 49157, 31953, 10},
        {32000, 49157, 31953, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minsize);
        TablePtr h = makeTable(c.minsize);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->tablelength, c.buckets);
        EXPECT_EQ(h->loadlimit, c.loadlimit);
        EXPECT_EQ(h->primeindex, c.primeindex);
        EXPECT_EQ(h->entrycount, 0u);
        EXPECT_EQ(hashtable_count(h.get()), 0u);
    }
    EXPECT_EQ(create_hashtable(32001, djbHash, stringEqual), nullptr);
    EXPECT_EQ(create_hashtable(UINT32_MAX, djbHash, stringEqual), nullptr);
}

TEST(HashtableGrowth, GrowsFrom6151WithItsEntries)
{
    std::vector<std::string> keys = numberedKeys(20000);
    TablePtr h = makeTable(6151);
    ASSERT_NE(h, nullptr);

    struct Step
    {
        size_t inserted;
        uint32_t buckets, loadlimit;
    };
    const Step steps[] = {
        {3999, 6151, 3999}, {4000, 12289, 7988}, {7988, 12289, 7988},
        {7989, 24593, 15986}, {15986, 24593, 15986}, {15987, 49157, 31953}, {20000, 49157, 31953},
    };
    size_t next = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.inserted);
        for (; next < s.inserted; next++)
            ASSERT_EQ(hashtable_insert(h.get(), over(keys[next]), next), VORX_OK);
        EXPECT_EQ(h->tablelength, s.buckets);
        EXPECT_EQ(h->loadlimit, s.loadlimit);
        EXPECT_EQ(hashtable_count(h.get()), s.inserted);
    }
    /* Every rehash kept every entry in the bucket of its stored hash. */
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
    EXPECT_EQ(h->tablelength, 98317u);
    EXPECT_EQ(hashtable_count(h.get()), keys.size());
    EXPECT_EQ(hashtable_search(h.get(), over(keys[32999])), 32999u);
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
    std::string kept = "kept", refused = "refused";
    std::vector<std::string> fillers = numberedKeys(HASHTABLE_FIRST_BLOCK - 1);
    TablePtr h = makeTable(53);
    ASSERT_EQ(hashtable_insert(h.get(), over(kept), 1), VORX_OK);
    /* The first block of entries is full: the next entry needs a block. */
    for (size_t i = 0; i < fillers.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(fillers[i]), 100 + i), VORX_OK);
    refuseAllocation(1, FALSE);
    EXPECT_EQ(hashtable_insert(h.get(), over(refused), 2), VORX_MEMORY_ALLOCATION_ERROR);
    EXPECT_EQ(hashtable_count(h.get()), HASHTABLE_FIRST_BLOCK);
    EXPECT_EQ(hashtable_search(h.get(), over(refused)), INDEX_MAX);
    EXPECT_EQ(hashtable_search(h.get(), over(kept)), 1u);

    refuseAllocation(1, FALSE);
    EXPECT_EQ(create_hashtable(53, djbHash, stringEqual), nullptr);
    refuseAllocation(2, FALSE); /* the bucket array after the record */
    EXPECT_EQ(create_hashtable(53, djbHash, stringEqual), nullptr);
}

TEST(HashtableGrowth, RefusedSecondArrayGrowsInPlace)
{
    /* 53 buckets hold 35 entries; the 36th grows the table, and with no
     * room for a second array the old one is resized and rehashed where
     * it lies. */
    std::vector<std::string> keys = numberedKeys(200);
    TablePtr h = makeTable(53);
    for (size_t i = 0; i < 35; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    EXPECT_EQ(h->tablelength, 53u);
    refuseAllocation(1, FALSE);
    ASSERT_EQ(hashtable_insert(h.get(), over(keys[35]), 35), VORX_OK);
    EXPECT_TRUE(allocationRefused());
    EXPECT_EQ(h->tablelength, 97u);
    for (size_t i = 36; i < keys.size(); i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i) << keys[i];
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

TEST(Hashtable, RemovedEntriesAreReusedSoChurnTakesNoMoreBlocks)
{
    /* A bounded value table replaces its oldest value by a new one: the
     * table's storage must stay as it is however long that goes on. */
    std::vector<std::string> keys = numberedKeys(3000);
    TablePtr h = makeTable(53);
    const size_t live = 200;
    for (size_t i = 0; i < live; i++)
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    auto blocks = [&] {
        size_t n = 0;
        for (entryBlock* b = h->blocks; b != nullptr; b = b->next)
            n++;
        return n;
    };
    const size_t before = blocks();
    for (size_t i = live; i < keys.size(); i++) {
        ASSERT_EQ(hashtable_remove(h.get(), over(keys[i - live])), i - live);
        ASSERT_EQ(hashtable_insert(h.get(), over(keys[i]), i), VORX_OK);
    }
    EXPECT_EQ(blocks(), before);
    EXPECT_EQ(hashtable_count(h.get()), live);
    for (size_t i = keys.size() - live; i < keys.size(); i++)
        ASSERT_EQ(hashtable_search(h.get(), over(keys[i])), i);
    EXPECT_EQ(hashtable_search(h.get(), over(keys[0])), INDEX_MAX);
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
