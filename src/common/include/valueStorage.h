#ifndef VORX_VALUESTORAGE_H
#define VORX_VALUESTORAGE_H

#include "procTypes.h"

/* The storage of a value table: its entries lie in one heap block behind a
 * private header, and the characters of its strings in blocks that header
 * chains, rather than in a heap block each. A string takes room at the end
 * of the newest block. A bounded table gives strings back in the order it
 * took them (each new value replaces the oldest, EXI 1.0 §7.3.3), so the
 * blocks in use are those of its live strings, and a block whose strings
 * have all gone is used again: memory follows the live values. The table
 * record's `value` points at the entries; only these functions create,
 * grow and free them. */
errorCode createValueStorage(ValueTable* valueTable, Index chunkEntries);
/* One more entry at the end, the entries never growing beyond maxEntries
 * (the table's capacity); its id is the table's count before the call. */
errorCode addValueStorageEntry(ValueTable* valueTable, Index maxEntries, ValueEntry** entry, Index* entryId);
/* A copy of the characters of `chars` in the table's blocks; the empty
 * string takes no room. */
errorCode copyValueChars(ValueTable* valueTable, String chars, String* stored);
/* Gives back the room of a string copyValueChars stored. */
void releaseValueChars(ValueTable* valueTable, String stored);
/* Frees the entries and every block; the table is left without storage. */
void destroyValueStorage(ValueTable* valueTable);

#endif
