#ifndef VORX_DYNAMICARRAY_H
#define VORX_DYNAMICARRAY_H

#include "procTypes.h"

/* Every table record starts with a DynArray header followed by its entry
 * pointer and an Index-wide count (GenericDynTable), so one set of
 * operations serves every table. */
errorCode createDynArray(DynArray* dynArray, size_t entrySize, uint16_t chunkEntries);
errorCode addEmptyDynEntry(DynArray* dynArray, void** entry, Index* entryID);
errorCode addDynEntry(DynArray* dynArray, void* entry, Index* entryID);
errorCode delDynEntry(DynArray* dynArray, Index entryID);
void destroyDynArray(DynArray* dynArray);
/* A static table that outgrew its static capacity goes back to its static
 * entries, taking the values of the first ones from the heap copy (whose
 * count must be at most the static capacity by then); the copy is freed.
 * Nothing for any other table. */
void restoreStaticStorage(DynArray* dynArray);
/* Moves a table record that was copied from a shared record onto a heap
 * copy of its entries, so that additions and teardown touch only the copy;
 * the growth chunk stays. Refused, the table is left empty (no entries, no
 * storage) and VORX_MEMORY_ALLOCATION_ERROR returned. */
errorCode copyDynArrayEntries(DynArray* dynArray);

#endif
