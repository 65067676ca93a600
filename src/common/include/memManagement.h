#ifndef VORX_MEMMANAGEMENT_H
#define VORX_MEMMANAGEMENT_H

#include "procTypes.h"

errorCode initAllocList(AllocList* list);
/* Null when the heap refuses; callers report VORX_MEMORY_ALLOCATION_ERROR. */
void* memManagedAllocate(AllocList* list, size_t size);
void freeAllocList(AllocList* list);

/* Releases everything a stream owns; a borrowed schema is cut back to its
 * static part. */
void freeAllMem(EXIStream* strm);

#endif
