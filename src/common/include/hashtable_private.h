#ifndef VORX_HASHTABLE_PRIVATE_H
#define VORX_HASHTABLE_PRIVATE_H

#include "hashtable.h"

/* A probe reads slots of eight bytes: the hash, and the entry that holds
 * the key and value (its index + 1; 0 for a free slot), or in a table of
 * ids the id + 1 itself. Only a slot of equal hash leads to its key's
 * characters. */
struct hashSlot
{
    uint32_t hash;
    uint32_t entry;
};

/* Entries lie in the order they were taken, so that recent keys, the ones
 * a stream of values looks up most, share cache lines; a removed entry is
 * taken again first (its value links the free ones). They come in blocks
 * of HASHTABLE_BLOCK_ENTRIES that never move. */
#define HASHTABLE_BLOCK_SHIFT 8
#define HASHTABLE_BLOCK_ENTRIES (1u << HASHTABLE_BLOCK_SHIFT)
struct hashEntry
{
    String key;
    Index value;
};

/* Open addressing with linear probing over a power-of-two slot array.
 * Among entries of equal keys the newest comes first in probe order; a
 * removal shifts the slots behind it back, so no probe ever passes a
 * deleted slot and a table with constant churn keeps its probe lengths. */
struct hashtable
{
    hashSlot* slots;
    uint32_t capacity; /* a power of two */
    uint32_t entrycount;
    uint32_t loadlimit; /* entries before the slot array doubles */
    hashEntry** blocks;
    uint32_t blockCount;
    uint32_t blockCapacity; /* of the array of block pointers */
    uint32_t entriesTaken; /* entries ever taken, free ones included */
    uint32_t freeEntry;    /* index + 1 of a free entry, 0 for none */
    uint32_t (*hashfn)(String key);
    boolean (*eqfn)(const String str1, const String str2);
    /* Set in a table of ids (create_id_hashtable), which takes no entries. */
    String (*keyOf)(const void* owner, Index id);
    const void* keyOwner;
};

/* Doubles the slot array; non-zero when it grew. */
int hashtable_expand(hashtable* h);

#endif
