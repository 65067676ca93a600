#ifndef VORX_STREAMWRITE_H
#define VORX_STREAMWRITE_H

#include "procTypes.h"

errorCode writeNextBit(EXIStream* strm, boolean bit_val);
errorCode writeNBits(EXIStream* strm, unsigned char nbits, uint32_t bits_val);

#endif
