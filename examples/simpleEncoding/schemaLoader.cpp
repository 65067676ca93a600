#include "schemaLoader.h"

#include <cstdio>
#include <cstdlib>

void parseSchema(const char* xsdList, VORXSchema* schema)
{
    // No out-of-band options: every schema document states its own.
    const errorCode err = loadSchemaDocuments(xsdList, nullptr, schema);
    if (err != VORX_OK) {
        // Standard error: the programs' standard output carries their data.
        fprintf(stderr, "\nGrammar generation error occurred: %d", (int)err);
        exit(1);
    }
}
