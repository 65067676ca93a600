#ifndef VORX_HASHTABLE_H
#define VORX_HASHTABLE_H

#include "procTypes.h"

struct hashtable;

uint32_t djbHash(String str);
hashtable* create_hashtable(unsigned int minsize, uint32_t (*hashfn)(String key),
                            boolean (*eqfn)(const String str1, const String str2));
errorCode hashtable_insert(hashtable* h, String key, Index value);
Index hashtable_search(hashtable* h, String key);
Index hashtable_remove(hashtable* h, String key);
unsigned int hashtable_count(hashtable* h);
void hashtable_destroy(hashtable* h);

#endif
