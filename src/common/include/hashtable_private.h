#ifndef VORX_HASHTABLE_PRIVATE_H
#define VORX_HASHTABLE_PRIVATE_H

#include "hashtable.h"

/* One key in the slot array, its hash and value beside it, so that a probe
 * reads one slot and only a slot of equal hash reads the key's characters. */
struct hashSlot
{
    String key;
    Index value;
    uint32_t hash;
    uint32_t used;
};

/* Open addressing with linear probing over a power-of-two slot array.
 * Among entries of equal keys the newest comes first in probe order; a
 * removal shifts the entries behind it back, so no probe ever passes a
 * deleted slot and a table with constant churn keeps its probe lengths. */
struct hashtable
{
    hashSlot* slots;
    uint32_t capacity; /* a power of two */
    uint32_t entrycount;
    uint32_t loadlimit; /* entries before the array doubles */
    uint32_t (*hashfn)(String key);
    boolean (*eqfn)(const String str1, const String str2);
};

/* Doubles the slot array; non-zero when it grew. */
int hashtable_expand(hashtable* h);

#endif
