#ifndef VORX_CREATEGRAMMARS_H
#define VORX_CREATEGRAMMARS_H

#include <cstdint>
#include <cstdio>

#include "procTypes.h"

/* Spare capacity written into the static tables, so that a stream borrowing
 * the schema can add entries without growing a static array. */
struct Deviations
{
    uint32_t url;     // spare URI-table entries
    uint32_t ln;      // spare local-name entries in each URI's table
    uint32_t grammar; // spare grammar-table slots
    uint32_t pfx;     // spare prefix slots in each URI's prefix table
};

/* The output forms of vorxg. */
errorCode toText(VORXSchema* schemaPtr, FILE* outfile);
errorCode toStaticSrc(VORXSchema* schemaPtr, const char* prefix, FILE* outfile, Deviations dvis);
/* Whether the static source's names, each the prefix followed by a letter,
 * are C identifiers with it: letters, digits and '_', no digit first. Any
 * length is written whole. */
bool isStaticPrefix(const char* prefix);
errorCode toDynSrc(VORXSchema* schemaPtr, FILE* outfile);
errorCode toVORX(VORXSchema* schemaPtr, FILE* outfile);

#endif
