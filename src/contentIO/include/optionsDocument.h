#ifndef VORX_OPTIONSDOCUMENT_H
#define VORX_OPTIONSDOCUMENT_H

#include "procTypes.h"

/* The EXI options document inside the header (EXI 1.0 §5.4), written and
 * read with the strict grammars of the static options schema. */

/* Writes the options document of strm->header.opts at the stream's
 * position and moves the position past it (padding is the header's). */
errorCode encodeOptionsDocument(EXIStream* strm);
/* Reads an options document at the stream's position into
 * strm->header.opts (a decoded schemaId lives in strm->memList) and moves
 * the position past it. */
errorCode decodeOptionsStream(EXIStream* strm);

/* The document itself on the options stream `options_strm`; `uriTbl`
 * gives the names of xsi:nil. */
errorCode serializeOptionsStream(EXIStream* options_strm, const EXIOptions* opts, const UriTable* uriTbl);
/* Pops every grammar of the options stream and releases what it owns. */
void closeOptionsStream(EXIStream* strm);

#endif
