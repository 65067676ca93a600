#ifndef VORX_EXAMPLES_DECODETESTEXI_H
#define VORX_EXAMPLES_DECODETESTEXI_H

#include <cstdio>

#include "procTypes.h"

#define OUT_EXI 0 /* event trace form */
#define OUT_XML 1 /* XML rendering form */

typedef size_t (*InputCallback)(void* buf, size_t size, void* stream);

/* Decodes the EXI stream that `inputStream` reads from `infile` and prints
 * its events on standard output, as an event trace (OUT_EXI) or as XML text
 * (OUT_XML). With `outOfBandOpts` TRUE, `opts` (when not null) gives the
 * options for a header that states none. `schemaPtr` is the schema, or
 * null. VORX_OK when the stream was read to its end, else the first
 * failing code; output that cannot be written to standard output stops
 * decoding with VORX_HANDLER_STOP (standard output's error indicator
 * tells that case apart). */
errorCode decode(VORXSchema* schemaPtr, unsigned char outFlag, FILE* infile, boolean outOfBandOpts,
                 EXIOptions* opts, InputCallback inputStream);

#endif
