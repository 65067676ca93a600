#include "hashtable_private.h"

#include <cstring>

#include "memManagement.h"
#include "stringManipulate.h"

/* Above this many slots asked for no table is created; a table grows past
 * it with its entries. */
#define MAX_HASHTABLE_SIZE 32000

/* The fewest slots a table has. */
#define MIN_HASHTABLE_SLOTS 16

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

namespace {

inline uint64_t load64(const unsigned char* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline uint64_t load32(const unsigned char* p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

inline uint64_t mixWord(uint64_t h, uint64_t w)
{
    h ^= w;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

/* textHash of the bytes, and the OR of every byte (in some lane of *high),
 * which tells ASCII text from the rest. The last word overlaps the one
 * before rather than being assembled byte by byte. */
inline uint32_t hashWords(const unsigned char* p, Index length, uint64_t* high)
{
    uint64_t h = 0x243F6A8885A308D3ull ^ (uint64_t)length;
    uint64_t seen = 0;
    Index i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t w = load64(p + i);
        seen |= w;
        h = mixWord(h, w);
    }
    const Index rest = length - i;
    if (rest != 0) {
        uint64_t w;
        if (length >= 8)
            w = load64(p + length - 8);
        else if (rest >= 4)
            w = load32(p) | (load32(p + rest - 4) << 32);
        else
            w = (uint64_t)p[0] | ((uint64_t)p[rest / 2] << 8) | ((uint64_t)p[rest - 1] << 16);
        seen |= w;
        h = mixWord(h, w);
    }
    *high = seen;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return (uint32_t)h;
}

} // namespace

uint32_t textHash(String str)
{
    uint64_t high = 0;
    return hashWords(reinterpret_cast<const unsigned char*>(str.str), str.length, &high);
}

errorCode hashUtf8Text(const String* text, uint32_t* hash, Index* chars)
{
    uint64_t high = 0;
    *hash = hashWords(reinterpret_cast<const unsigned char*>(text->str), text->length, &high);
    if ((high & 0x8080808080808080ull) == 0) {
        *chars = text->length;
        return VORX_OK;
    }
    return utf8CharCount(text, chars);
}

/* Entries before a table of that many slots doubles: five eighths, where
 * a linear probe for an absent key still reads about four slots. */
static uint32_t loadLimitFor(uint32_t capacity)
{
    return capacity / 2 + capacity / 8;
}

/* Block pointers the first array of them holds. */
#define HASHTABLE_FIRST_BLOCKS 4

static inline hashEntry* entryAt(const hashtable* h, uint32_t entry)
{
    const uint32_t index = entry - 1;
    return &h->blocks[index >> HASHTABLE_BLOCK_SHIFT][index & (HASHTABLE_BLOCK_ENTRIES - 1)];
}

hashtable* create_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                            boolean (*eqfn)(const String str1, const String str2))
{
    if (minsize > MAX_HASHTABLE_SIZE)
        return nullptr;
    uint32_t capacity = MIN_HASHTABLE_SLOTS;
    while (capacity < minsize)
        capacity *= 2;

    hashtable* h = static_cast<hashtable*>(memAllocate(sizeof(hashtable)));
    if (h == nullptr)
        return nullptr;
    h->slots = static_cast<hashSlot*>(memAllocateZeroed(capacity, sizeof(hashSlot)));
    if (h->slots == nullptr) {
        memFree(h);
        return nullptr;
    }
    h->capacity = capacity;
    h->entrycount = 0;
    h->loadlimit = loadLimitFor(capacity);
    h->blocks = nullptr;
    h->blockCount = 0;
    h->blockCapacity = 0;
    h->entriesTaken = 0;
    h->freeEntry = 0;
    h->hashfn = hashfn;
    h->eqfn = eqfn;
    h->keyOf = nullptr;
    h->keyOwner = nullptr;
    return h;
}

hashtable* create_id_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                               String (*keyOf)(const void* owner, Index id), const void* owner)
{
    hashtable* h = create_hashtable(minsize, hashfn, stringEqual);
    if (h != nullptr) {
        h->keyOf = keyOf;
        h->keyOwner = owner;
    }
    return h;
}

/* Puts a slot in the first free place of its probe sequence: behind every
 * slot already there, equal keys included. */
static void appendToProbe(hashSlot* slots, uint32_t mask, hashSlot slot)
{
    uint32_t i = slot.hash & mask;
    while (slots[i].entry != 0)
        i = (i + 1) & mask;
    slots[i] = slot;
}

int hashtable_expand(hashtable* h)
{
    if (h->capacity > UINT32_MAX / 4)
        return 0;
    const uint32_t oldCapacity = h->capacity;
    const uint32_t capacity = oldCapacity * 2;
    hashSlot* slots = static_cast<hashSlot*>(memAllocateZeroed(capacity, sizeof(hashSlot)));
    if (slots == nullptr)
        return 0;
    /* Moved from a free slot on, every probe sequence is met in its order,
     * none cut by the end of the array: equal keys keep theirs. */
    uint32_t start = 0;
    while (h->slots[start].entry != 0)
        start++;
    const uint32_t oldMask = oldCapacity - 1;
    for (uint32_t n = 1; n <= oldCapacity; n++) {
        const hashSlot s = h->slots[(start + n) & oldMask];
        if (s.entry != 0)
            appendToProbe(slots, capacity - 1, s);
    }
    memFree(h->slots);
    h->slots = slots;
    h->capacity = capacity;
    h->loadlimit = loadLimitFor(capacity);
    return 1;
}

/* An unused entry's index + 1: a freed one, or the next of the newest
 * block, or the first of a new block; 0 when the heap refuses. */
static uint32_t takeEntry(hashtable* h)
{
    if (h->freeEntry != 0) {
        const uint32_t taken = h->freeEntry;
        h->freeEntry = (uint32_t)entryAt(h, taken)->value;
        return taken;
    }
    if (h->entriesTaken == h->blockCount * HASHTABLE_BLOCK_ENTRIES) {
        if (h->blockCount >= (UINT32_MAX >> HASHTABLE_BLOCK_SHIFT) - 1)
            return 0;
        if (h->blockCount == h->blockCapacity) {
            const uint32_t grown = h->blockCapacity == 0 ? HASHTABLE_FIRST_BLOCKS : h->blockCapacity * 2;
            hashEntry** blocks =
                static_cast<hashEntry**>(memReallocate(h->blocks, (size_t)grown * sizeof(hashEntry*)));
            if (blocks == nullptr)
                return 0;
            h->blocks = blocks;
            h->blockCapacity = grown;
        }
        hashEntry* block = static_cast<hashEntry*>(memAllocate(HASHTABLE_BLOCK_ENTRIES * sizeof(hashEntry)));
        if (block == nullptr)
            return 0;
        h->blocks[h->blockCount++] = block;
    }
    return ++h->entriesTaken;
}

/* Key equality; stringEqual, which both kinds of table use, without the
 * call through the pointer. A table of ids reads the key from its owner. */
static inline bool sameKey(const hashtable* h, const String& key, uint32_t entry)
{
    String stored;
    if (h->keyOf != nullptr) {
        stored = h->keyOf(h->keyOwner, entry - 1);
    } else {
        stored = entryAt(h, entry)->key;
        if (h->eqfn != stringEqual)
            return h->eqfn(key, stored);
    }
    return key.length == stored.length && (key.length == 0 || memcmp(key.str, stored.str, key.length) == 0);
}

/* The value a slot's entry holds. */
static inline Index slotValue(const hashtable* h, uint32_t entry)
{
    return h->keyOf != nullptr ? (Index)(entry - 1) : entryAt(h, entry)->value;
}

errorCode hashtable_insert(hashtable* h, String key, Index value)
{
    return hashtable_insert_hashed(h, key, value, h->hashfn(key));
}

errorCode hashtable_insert_hashed(hashtable* h, String key, Index value, uint32_t hash)
{
    if (h->keyOf != nullptr && value >= UINT32_MAX)
        return VORX_OUT_OF_BOUND_BUFFER; /* an id a slot cannot name */
    /* A table that cannot grow still takes entries while a slot stays free
     * to end every probe; its probes lengthen. */
    if (h->entrycount + 1 > h->loadlimit)
        hashtable_expand(h);
    if (h->entrycount + 1 >= h->capacity)
        return VORX_MEMORY_ALLOCATION_ERROR;
    uint32_t entry;
    if (h->keyOf != nullptr) {
        /* The slot names the id; the owner's record holds the key. */
        entry = (uint32_t)value + 1;
    } else {
        entry = takeEntry(h);
        if (entry == 0)
            return VORX_MEMORY_ALLOCATION_ERROR;
        entryAt(h, entry)->key = key;
        entryAt(h, entry)->value = value;
    }

    hashSlot carry{hash, entry};
    const uint32_t mask = h->capacity - 1;
    uint32_t i = carry.hash & mask;
    /* The new entry takes the place of the newest equal key, which moves to
     * the next one's, and so on: equal keys stay newest first. */
    for (; h->slots[i].entry != 0; i = (i + 1) & mask) {
        hashSlot& s = h->slots[i];
        if (s.hash == carry.hash && sameKey(h, key, s.entry)) {
            const hashSlot older = s;
            s = carry;
            carry = older;
        }
    }
    h->slots[i] = carry;
    h->entrycount++;
    return VORX_OK;
}

/* The slot of the newest entry of the key, or -1 when it is absent. */
static int64_t findSlot(const hashtable* h, String key, uint32_t hash)
{
    const uint32_t mask = h->capacity - 1;
    for (uint32_t i = hash & mask; h->slots[i].entry != 0; i = (i + 1) & mask) {
        const hashSlot s = h->slots[i];
        if (s.hash == hash && sameKey(h, key, s.entry))
            return i;
    }
    return -1;
}

void hashtable_prefetch(hashtable* h, uint32_t hash)
{
    __builtin_prefetch(&h->slots[hash & (h->capacity - 1)]);
}

Index hashtable_first_candidate(const hashtable* h, uint32_t hash)
{
    const hashSlot s = h->slots[hash & (h->capacity - 1)];
    return h->keyOf != nullptr && s.entry != 0 && s.hash == hash ? (Index)(s.entry - 1) : INDEX_MAX;
}

Index hashtable_search_hashed(hashtable* h, String key, uint32_t hash)
{
    const int64_t i = findSlot(h, key, hash);
    return i >= 0 ? slotValue(h, h->slots[i].entry) : INDEX_MAX;
}

Index hashtable_search(hashtable* h, String key)
{
    return hashtable_search_hashed(h, key, h->hashfn(key));
}

/* Frees the entry of slot `found` and closes the slot's hole. */
static Index removeSlot(hashtable* h, int64_t found)
{
    const uint32_t entry = h->slots[found].entry;
    const Index value = slotValue(h, entry);
    if (h->keyOf == nullptr) {
        entryAt(h, entry)->value = h->freeEntry;
        h->freeEntry = entry;
    }
    /* Backward shift: a slot behind the hole moves into it unless the hole
     * lies before its home, until a free slot ends the run. */
    const uint32_t mask = h->capacity - 1;
    uint32_t hole = (uint32_t)found;
    for (uint32_t j = (hole + 1) & mask; h->slots[j].entry != 0; j = (j + 1) & mask) {
        const uint32_t home = h->slots[j].hash & mask;
        const uint32_t fromHome = (j - home) & mask;
        const uint32_t toHole = (j - hole) & mask;
        if (toHole <= fromHome) {
            h->slots[hole] = h->slots[j];
            hole = j;
        }
    }
    h->slots[hole].entry = 0;
    h->entrycount--;
    return value;
}

Index hashtable_remove(hashtable* h, String key)
{
    const int64_t found = findSlot(h, key, h->hashfn(key));
    return found < 0 ? INDEX_MAX : removeSlot(h, found);
}

boolean hashtable_remove_value(hashtable* h, String key, Index value)
{
    const int64_t found = findSlot(h, key, h->hashfn(key));
    if (found < 0 || slotValue(h, h->slots[found].entry) != value)
        return FALSE;
    removeSlot(h, found);
    return TRUE;
}

unsigned int hashtable_count(hashtable* h)
{
    return h->entrycount;
}

void hashtable_destroy(hashtable* h)
{
    for (uint32_t b = 0; b < h->blockCount; b++)
        memFree(h->blocks[b]);
    memFree(h->blocks);
    memFree(h->slots);
    memFree(h);
}
