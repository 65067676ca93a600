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

#endif
