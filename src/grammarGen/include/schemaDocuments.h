#ifndef VORX_SCHEMADOCUMENTS_H
#define VORX_SCHEMADOCUMENTS_H

/* The reading half of grammar generation, on its own: the documents read,
 * completed through the loading callback and resolved, with the schema's
 * string tables sorted, ready for conversion into grammars. */

#include "grammarGenerator.h"
#include "treeTableSchema.h"

/* The working data of one generation. */
struct SchemaDocuments
{
    TreeTable** treeT;  /* one tree table per document: given, then delivered */
    unsigned int count;
    SubstituteTable subsTbl;
};

/* Sets `schema` up, reads every given document into its tree table, adds
 * what the loading callback delivers, sorts the string tables, assigns the
 * target namespace ids and resolves every reference. On VORX_OK the caller
 * owns both *docs (releaseSchemaDocuments) and the schema (destroySchema);
 * on failure both are released and left empty. */
errorCode readSchemaDocuments(BinaryBuffer* buffers, unsigned int bufCount, SchemaFormat schemaFormat,
                              EXIOptions* opt, VORXSchema* schema, loadSchemaHandler loadSchema,
                              SchemaDocuments* docs);

/* Releases the tree tables, the substitution table and the array; leaves
 * *docs empty. */
void releaseSchemaDocuments(SchemaDocuments* docs);

#endif
