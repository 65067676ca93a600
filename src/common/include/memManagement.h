#ifndef VORX_MEMMANAGEMENT_H
#define VORX_MEMMANAGEMENT_H

#include "procTypes.h"

/* Every heap block of the library is taken, resized and given back here, so
 * that the test build can refuse any one of them. A size of 0 takes one
 * byte: a null result always means a refusal. A refused resize leaves the
 * old block as it was. */
void* memAllocate(size_t size);
void* memAllocateZeroed(size_t count, size_t size);
void* memReallocate(void* ptr, size_t size);
void memFree(void* ptr);

#ifdef VORX_TEST_ALLOCATION_FAILURES
/* Test build only: the nth heap request from now (1: the next one) is
 * refused, and with andLater every request after it as well; 0 refuses
 * none. Every request counts, whether it comes through memAllocate,
 * memAllocateZeroed, memReallocate or an allocation list. */
void refuseAllocation(unsigned long nth, boolean andLater);
/* Whether the refusal set by the last refuseAllocation has happened. */
boolean allocationRefused(void);
/* Heap blocks taken and not yet given back, so that a test can tell that an
 * operation released everything it took. */
long heapBlocksInUse(void);
#endif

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
