#ifndef VORX_HEADERENCODE_H
#define VORX_HEADERENCODE_H

#include "procTypes.h"

/* Writes the EXI header of an encoding stream from strm->header. */
errorCode encodeHeader(EXIStream* strm);

#endif
