#include "hashtable_private.h"

#include <cstring>

#include "memManagement.h"
#include "stringManipulate.h"

/* Bucket counts, each roughly double the one before and far from powers of
 * two, so that the modulo spreads the hashes well. */
static constexpr uint32_t primes[] = {
    53,        97,        193,       389,       769,       1543,     3079,     6151,      12289,
    24593,     49157,     98317,     196613,    393241,    786433,   1572869,  3145739,   6291469,
    12582917,  25165843,  50331653,  100663319, 201326611, 402653189, 805306457, 1610612741};
static constexpr uint32_t prime_table_length = sizeof(primes) / sizeof(primes[0]);
static_assert(prime_table_length == 26, "bucket-count table");

static constexpr float max_load_factor = 0.65f;

/* Above this many buckets no table is created; a table grows past it with
 * its entries, so that chains stay short however many values it holds. */
#define MAX_HASHTABLE_SIZE 32000

uint32_t djbHash(String str)
{
    uint32_t hash = 5381;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(str.str);
    /* Bytes count as signed values (0x80 to 0xFF add a negative amount);
     * uint32_t arithmetic wraps by definition. */
    for (Index i = 0; i < str.length; i++)
        hash = hash * 33 + (uint32_t)(int32_t)(int8_t)bytes[i];
    return hash;
}

/* count x 0.65 in single precision, raised to the next integer when it has
 * a fraction. */
static uint32_t loadLimitFor(uint32_t count)
{
    const float product = static_cast<float>(count) * max_load_factor;
    const uint32_t whole = static_cast<uint32_t>(product);
    return static_cast<float>(whole) == product ? whole : whole + 1;
}

hashtable* create_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                            boolean (*eqfn)(const String str1, const String str2))
{
    if (minsize > MAX_HASHTABLE_SIZE)
        return nullptr;

    uint32_t pindex = 0;
    while (primes[pindex] < minsize)
        pindex++;

    hashtable* h = static_cast<hashtable*>(memAllocate(sizeof(hashtable)));
    if (h == nullptr)
        return nullptr;
    h->table = static_cast<entry**>(memAllocateZeroed(primes[pindex], sizeof(entry*)));
    if (h->table == nullptr) {
        memFree(h);
        return nullptr;
    }
    h->tablelength = primes[pindex];
    h->primeindex = pindex;
    h->entrycount = 0;
    h->hashfn = hashfn;
    h->eqfn = eqfn;
    h->loadlimit = loadLimitFor(h->tablelength);
    h->blocks = nullptr;
    h->freeEntries = nullptr;
    return h;
}

/* An unused entry: a freed one, or the next of the newest block, or the
 * first of a new block; null when the heap refuses. */
static entry* takeEntry(hashtable* h)
{
    entry* e = h->freeEntries;
    if (e != nullptr) {
        h->freeEntries = e->next;
        return e;
    }
    entryBlock* b = h->blocks;
    if (b == nullptr || b->used == b->capacity) {
        uint32_t capacity = HASHTABLE_FIRST_BLOCK;
        if (b != nullptr)
            capacity = b->capacity < HASHTABLE_LARGEST_BLOCK / 2 ? b->capacity * 2 : HASHTABLE_LARGEST_BLOCK;
        entryBlock* fresh =
            static_cast<entryBlock*>(memAllocate(sizeof(entryBlock) + capacity * sizeof(entry)));
        if (fresh == nullptr)
            return nullptr;
        fresh->next = b;
        fresh->capacity = capacity;
        fresh->used = 0;
        h->blocks = fresh;
        b = fresh;
    }
    static_assert(sizeof(entryBlock) % alignof(entry) == 0, "entries follow the block header aligned");
    return reinterpret_cast<entry*>(b + 1) + b->used++;
}

static void giveBackEntry(hashtable* h, entry* e)
{
    e->next = h->freeEntries;
    h->freeEntries = e;
}

static void pushOnChain(entry** bucket, entry* e)
{
    e->next = *bucket;
    *bucket = e;
}

int hashtable_expand(hashtable* h)
{
    if (h->primeindex + 1 >= prime_table_length)
        return 0;
    const uint32_t oldsize = h->tablelength;
    const uint32_t newsize = primes[h->primeindex + 1];

    entry** newtable = static_cast<entry**>(memAllocateZeroed(newsize, sizeof(entry*)));
    if (newtable != nullptr) {
        for (uint32_t i = 0; i < oldsize; i++) {
            entry* e;
            while ((e = h->table[i]) != nullptr) {
                h->table[i] = e->next;
                pushOnChain(&newtable[e->hash % newsize], e);
            }
        }
        memFree(h->table);
    } else {
        /* No room for a second array: grow the old one in place and move
         * only the entries whose bucket changes. */
        newtable = static_cast<entry**>(memReallocate(h->table, newsize * sizeof(entry*)));
        if (newtable == nullptr)
            return 0;
        memset(newtable + oldsize, 0, (newsize - oldsize) * sizeof(entry*));
        for (uint32_t i = 0; i < oldsize; i++) {
            entry** link = &newtable[i];
            while (*link != nullptr) {
                entry* e = *link;
                const uint32_t target = e->hash % newsize;
                if (target == i) {
                    link = &e->next;
                } else {
                    *link = e->next;
                    pushOnChain(&newtable[target], e);
                }
            }
        }
    }
    h->table = newtable;
    h->primeindex++;
    h->tablelength = newsize;
    h->loadlimit = loadLimitFor(newsize);
    return 1;
}

errorCode hashtable_insert(hashtable* h, String key, Index value)
{
    /* A table that cannot grow still takes the entry; its chains lengthen. */
    if (++(h->entrycount) > h->loadlimit)
        hashtable_expand(h);

    entry* e = takeEntry(h);
    if (e == nullptr) {
        h->entrycount--;
        return VORX_MEMORY_ALLOCATION_ERROR;
    }
    e->key = key;
    e->value = value;
    e->hash = h->hashfn(key);
    pushOnChain(&h->table[e->hash % h->tablelength], e);
    return VORX_OK;
}

/* The link that points at the key's entry, or null when it is absent. */
static entry** findLink(hashtable* h, String key)
{
    const uint32_t hash = h->hashfn(key);
    entry** link = &h->table[hash % h->tablelength];
    for (; *link != nullptr; link = &(*link)->next) {
        if ((*link)->hash == hash && h->eqfn(key, (*link)->key))
            return link;
    }
    return nullptr;
}

Index hashtable_search(hashtable* h, String key)
{
    entry** link = findLink(h, key);
    return link != nullptr ? (*link)->value : INDEX_MAX;
}

Index hashtable_remove(hashtable* h, String key)
{
    entry** link = findLink(h, key);
    if (link == nullptr)
        return INDEX_MAX;
    entry* e = *link;
    const Index value = e->value;
    *link = e->next;
    h->entrycount--;
    giveBackEntry(h, e);
    return value;
}

unsigned int hashtable_count(hashtable* h)
{
    return h->entrycount;
}

void hashtable_destroy(hashtable* h)
{
    entryBlock* b = h->blocks;
    while (b != nullptr) {
        entryBlock* next = b->next;
        memFree(b);
        b = next;
    }
    memFree(h->table);
    memFree(h);
}
