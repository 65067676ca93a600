#ifndef VORX_TEST_SCHEMAFIXTURE_H
#define VORX_TEST_SCHEMAFIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "procTypes.h"

/* A small schema-informed record built by hand: the built-in types, the
 * element urn:t root (grammar 46) with the unqualified attributes a (int)
 * and e (an enumeration of "x" and "y", simple type 46), and a document
 * grammar offering root. The writers of vorxg are tested on it, and its
 * static source is compiled into a test. Released with releaseSchema. */
errorCode buildFixtureSchema(VORXSchema* schema);

/* The schema record of the EXI options document as its tables are
 * described for the library (URIs, the 39 names of the EXI namespace,
 * simple types 46 to 66, grammars 46 to 74, the document grammar), built by
 * hand: what grammar generation must give for the options schema. */
errorCode buildOptionsSchemaFromTables(VORXSchema* schema);

/* What a writer puts into a FILE, as text. */
template <typename Write>
std::string captured(Write write)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    write(f);
    fclose(f);
    std::string text(data, size);
    free(data);
    return text;
}

#endif
