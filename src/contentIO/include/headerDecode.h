#ifndef VORX_HEADERDECODE_H
#define VORX_HEADERDECODE_H

#include "procTypes.h"

/* Reads the EXI header into strm->header. outOfBandOpts is TRUE when the
 * application has put the stream's options into strm->header.opts. */
errorCode decodeHeader(EXIStream* strm, boolean outOfBandOpts);

#endif
