#ifndef VORX_SCHEMAOUTPUTUTILS_H
#define VORX_SCHEMAOUTPUTUTILS_H

#include <cstdio>

#include "createGrammars.h"
#include "procTypes.h"

/* ------------------------------------------------- grammar listing */

errorCode textGrammarOutput(QNameID qnameid, Index grIndex, EXIGrammar* gr, VORXSchema* schema, FILE* out);
errorCode recursiveTextGrammarOutput(QNameID qnameid, Index grIndex, EXIGrammar* gr, VORXSchema* schema,
                                     FILE* out);
void writeValueTypeString(FILE* out, EXIType exiType);
/* The descent of one listing writes at most this many blocks per grammar of
 * the schema before it stops repeating grammars already listed: the paths
 * through a large schema (the XML Schema for schemas) are too many to list. */
const size_t LISTING_BLOCKS_PER_GRAMMAR = 10;
/* Every global element's grammar and, after each block, the blocks of the
 * grammars its SE(qname) productions lead to, each time one is reached. */
errorCode listElementGrammars(VORXSchema* schema, FILE* out);

/* ---------------------------------------------- static grammar source */

/* A production's three indexes as text, the absent index as its constant
 * name. */
#define INDEX_STRING_SIZE 24 // any 64-bit index in decimal, and its terminator
struct IndexStrings
{
    char typeIdStr[INDEX_STRING_SIZE];
    char uriIdStr[INDEX_STRING_SIZE];
    char lnIdStr[INDEX_STRING_SIZE];
};

void setProdStrings(IndexStrings* indexStrings, const Production* prod);
void staticStringDefOutput(const String* str, const char* varName, FILE* out);
void staticStringTblDefsOutput(const UriTable* uriTbl, const char* prefix, FILE* out);
void staticProductionsOutput(const EXIGrammar* gr, const char* prefix, Index grId, FILE* out);
void staticRulesOutput(const EXIGrammar* gr, const char* prefix, Index grId, FILE* out);
void staticPrefixOutput(const PfxTable* pfxTbl, const char* prefix, Index uriId, Deviations dvis, FILE* out);
void staticLnEntriesOutput(const LnTable* lnTbl, const char* prefix, Index uriId, Deviations dvis, FILE* out);
void staticUriTableOutput(const UriTable* uriTbl, const char* prefix, Deviations dvis, FILE* out);
void staticDocGrammarOutput(const EXIGrammar* docGr, const char* prefix, FILE* out);
void staticEnumTableOutput(const VORXSchema* schema, const char* prefix, FILE* out);

/* Declared dynamic form; writes nothing. */
errorCode dynVorxSchemaOutput();

#endif
