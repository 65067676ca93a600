#ifndef VORX_HASHTABLE_H
#define VORX_HASHTABLE_H

#include "procTypes.h"

struct hashtable;

uint32_t djbHash(String str);
/* A hash of a text's bytes taken a word at a time; the encoder's value
 * table is keyed by it. */
uint32_t textHash(String str);
/* textHash of a text, with its character count and its UTF-8 check as
 * utf8CharCount gives them, in one pass over ASCII text: the encoder scans
 * a value once for its look-up, its length and its writing. */
errorCode hashUtf8Text(const String* text, uint32_t* hash, Index* chars);

/* Keys are borrowed: the table keeps only their pointer and length. A key
 * inserted again shadows the older entry until it is removed. */
hashtable* create_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                            boolean (*eqfn)(const String str1, const String str2));
/* A table whose values are ids of records its owner keeps, each record
 * holding its key: keyOf(owner, id) gives the key of id. The table stores
 * no keys or entries of its own, so a hit reads a slot and then the
 * owner's record; a key must stay readable through keyOf while its id is
 * in the table, and ids must stay below INDEX_MAX. */
hashtable* create_id_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                               String (*keyOf)(const void* owner, Index id), const void* owner);
errorCode hashtable_insert(hashtable* h, String key, Index value);
/* hashtable_insert with the key's hash already taken, as for
 * hashtable_search_hashed. */
errorCode hashtable_insert_hashed(hashtable* h, String key, Index value, uint32_t hash);
Index hashtable_search(hashtable* h, String key);
/* hashtable_search with the key's hash already taken: hash must be the
 * table's hash function of key. */
Index hashtable_search_hashed(hashtable* h, String key, uint32_t hash);
/* Starts loading the slot a search for that hash reads first, so that a
 * caller with other work before its search does not wait for memory. */
void hashtable_prefetch(hashtable* h, uint32_t hash);
/* In a table of ids, the id of the first slot a search for that hash reads
 * when that slot holds the hash; INDEX_MAX otherwise. A guess, no search:
 * it lets a caller load the record a search will likely compare. */
Index hashtable_first_candidate(const hashtable* h, uint32_t hash);
Index hashtable_remove(hashtable* h, String key);
/* Removes the key's newest entry if it holds value: TRUE when it did. */
boolean hashtable_remove_value(hashtable* h, String key, Index value);
unsigned int hashtable_count(hashtable* h);
void hashtable_destroy(hashtable* h);

#endif
