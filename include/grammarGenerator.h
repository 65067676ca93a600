#ifndef VORX_GRAMMARGENERATOR_H
#define VORX_GRAMMARGENERATOR_H

/* Schema-informed grammars from XML Schema documents. */

#include "procTypes.h"

/* The form of a schema document. Only XML Schema documents encoded as EXI
 * streams are read; the others give VORX_NOT_IMPLEMENTED_YET. */
enum SchemaFormat
{
    SCHEMA_FORMAT_XSD_EXI = 0,
    SCHEMA_FORMAT_XSD_XML = 1,
    SCHEMA_FORMAT_DTD = 2,
    SCHEMA_FORMAT_RELAX_NG = 3
};

/* Fetches the documents that an import or include names and that none of
 * the documents present satisfies. The library opens no file and no URL: it
 * asks this callback, giving the import's namespace (null for an include)
 * and its schemaLocation (empty when there is none), both exactly as the
 * document wrote them. On success the callback sets all four out-parameters:
 * an array of buffers holding the delivered documents, their number (0 when
 * it delivers nothing), their format and their out-of-band options (null
 * when each header carries its own). The buffers and options stay the
 * application's; they are read only until generateSchemaInformedGrammars
 * returns. A non-zero result ends the generation with that code. */
typedef errorCode (*loadSchemaHandler)(const String* namespaceUri, const String* schemaLocation,
                                       BinaryBuffer** buffers, unsigned int* bufCount, SchemaFormat* format,
                                       EXIOptions** opts);

/* At most this many schema documents (given and delivered) take part in one
 * generation, so that a loading callback that keeps delivering documents
 * with new imports cannot grow the working set without end. */
#define MAX_SCHEMA_DOCUMENTS 256

/* Fills `schema` (its contents are not read) from bufCount schema documents:
 * the main document first, then any documents it refers to, in any order.
 * `opt` gives out-of-band options for every given document, or is null when
 * each header carries its own. Without `loadSchema`, an import or include
 * that no given document satisfies gives VORX_INVALID_VORX_CONFIGURATION.
 * A redefine is taken as an include of the document it names; one that
 * redefines components, and an include of a document without target
 * namespace into one with (a chameleon include), give
 * VORX_NOT_IMPLEMENTED_YET.
 *
 * On VORX_OK the record belongs to the caller, serves one stream at a time
 * and is released with destroySchema. On failure everything built is
 * released and the record is left empty, so destroySchema on it is
 * harmless. */
errorCode generateSchemaInformedGrammars(BinaryBuffer* buffers, unsigned int bufCount, SchemaFormat schemaFormat,
                                         EXIOptions* opt, VORXSchema* schema, loadSchemaHandler loadSchema);

/* Releases what generateSchemaInformedGrammars built, not the record
 * itself. Not for the library's static schema records. */
void destroySchema(VORXSchema* schema);

#endif
