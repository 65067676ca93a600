#ifndef VORX_HASHTABLE_PRIVATE_H
#define VORX_HASHTABLE_PRIVATE_H

#include "hashtable.h"

/* One key in a chain. The key's characters are borrowed: the entry keeps
 * only the pointer and length. */
struct entry
{
    String key;
    Index value;
    uint32_t hash; /* kept so that rehashing and chain walks skip hashing */
    entry* next;
};

/* Entries come from blocks that the table owns, each twice the one before
 * up to HASHTABLE_LARGEST_BLOCK entries; a removed entry is kept on a free
 * list for the next insertion. */
#define HASHTABLE_FIRST_BLOCK 16
#define HASHTABLE_LARGEST_BLOCK 4096

struct entryBlock
{
    entryBlock* next;
    uint32_t capacity;
    uint32_t used;
    /* capacity entries follow the header */
};

struct hashtable
{
    uint32_t tablelength;
    entry** table;
    uint32_t entrycount;
    uint32_t loadlimit;
    uint32_t primeindex;
    uint32_t (*hashfn)(String key);
    boolean (*eqfn)(const String str1, const String str2);
    entryBlock* blocks; /* the newest first */
    entry* freeEntries;
};

/* Grows the bucket array to the next prime; non-zero when it grew. */
int hashtable_expand(hashtable* h);

#endif
