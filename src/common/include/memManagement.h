#ifndef VORX_MEMMANAGEMENT_H
#define VORX_MEMMANAGEMENT_H

#include "procTypes.h"

errorCode initAllocList(AllocList* list);
/* Null when the heap refuses; callers report VORX_MEMORY_ALLOCATION_ERROR. */
void* memManagedAllocate(AllocList* list, size_t size);
void freeAllocList(AllocList* list);

/* Frees the storage of a schema record's tables and its allocation list
 * (its grammars, rules, productions and strings); learned grammars and local
 * value partitions are released before, by freeAllMem. */
void freeSchemaTables(VORXSchema* schema);

/* Releases everything a stream owns; a borrowed schema is cut back to its
 * static part. */
void freeAllMem(EXIStream* strm);

#endif
