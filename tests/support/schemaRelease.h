#ifndef VORX_TEST_SCHEMARELEASE_H
#define VORX_TEST_SCHEMARELEASE_H

#include <cstdlib>

#include "dynamicArray.h"
#include "hashtable.h"
#include "memManagement.h"
#include "procTypes.h"

/* Releases by hand what tests build on schema records and value tables, so
 * that the leak check stays clean without the stream teardown. */

/* Built-in element grammars appended after the schema's own grammars. */
inline void releaseLearnedGrammars(VORXSchema* schema)
{
    for (Index g = schema->staticGrCount; g < schema->grammarTable.count; g++) {
        EXIGrammar* grammar = &schema->grammarTable.grammar[g];
        if (!HAS_GRAMMAR_PROP(grammar->props, GR_PROP_BUILT_IN_ELEMENT))
            continue; /* a test's own record without heap parts */
        DynGrammarRule* rules = reinterpret_cast<DynGrammarRule*>(grammar->rule);
        for (SmallIndex r = 0; r < grammar->count; r++)
            free(rules[r].production);
        free(rules);
    }
    schema->grammarTable.count = schema->staticGrCount;
}

/* The storage of every URI's prefix and local-name tables (with the local
 * value partitions hanging on the names), then the URI table's. */
inline void releaseUriTable(UriTable* uriTable)
{
    for (SmallIndex u = 0; u < uriTable->count; u++) {
        LnTable* lnTable = &uriTable->uri[u].lnTable;
        for (Index l = 0; l < lnTable->count; l++) {
            if (lnTable->ln[l].vxTable != nullptr) {
                destroyDynArray(&lnTable->ln[l].vxTable->dynArray);
                lnTable->ln[l].vxTable = nullptr;
            }
        }
        destroyDynArray(&lnTable->dynArray);
        destroyDynArray(&uriTable->uri[u].pfxTable.dynArray);
    }
    destroyDynArray(&uriTable->dynArray);
}

/* A record set up by initSchema, with whatever a test added to it. */
inline void releaseSchema(VORXSchema* schema)
{
    releaseLearnedGrammars(schema);
    releaseUriTable(&schema->uriTable);
    destroyDynArray(&schema->grammarTable.dynArray);
    destroyDynArray(&schema->simpleTypeTable.dynArray);
    destroyDynArray(&schema->enumTable.dynArray);
    freeAllocList(&schema->memList);
}

/* The hash table goes before the characters its keys point at. */
inline void releaseValueTable(ValueTable* valueTable)
{
    if (valueTable->hashTbl != nullptr)
        hashtable_destroy(valueTable->hashTbl);
    valueTable->hashTbl = nullptr;
    for (Index i = 0; i < valueTable->count; i++)
        free(valueTable->value[i].valueStr.str);
    destroyDynArray(&valueTable->dynArray);
}

#endif
