#ifndef VORX_TEST_SCHEMARELEASE_H
#define VORX_TEST_SCHEMARELEASE_H

#include "memManagement.h"
#include "procTypes.h"

/* Releases what tests build by hand on schema records and value tables,
 * through the stream teardown, so the leak check stays clean. */

/* A record set up by initSchema, with whatever a test added to it
 * (learned grammars, names, local value partitions). */
inline void releaseSchema(VORXSchema* schema)
{
    EXIStream owner{};
    owner.schema = schema;
    owner.ownsSchema = TRUE;
    freeAllMem(&owner);
}

/* A value table with its hash table and value strings. */
inline void releaseValueTable(ValueTable* valueTable)
{
    EXIStream owner{};
    owner.valueTable = *valueTable;
    freeAllMem(&owner);
    valueTable->hashTbl = nullptr;
    valueTable->value = nullptr;
    valueTable->count = 0;
}

#endif
