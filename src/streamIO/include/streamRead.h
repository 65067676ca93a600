#ifndef VORX_STREAMREAD_H
#define VORX_STREAMREAD_H

#include "procTypes.h"

extern const unsigned char BIT_MASK[9];

errorCode readNextBit(EXIStream* strm, boolean* bit_val);
errorCode readBits(EXIStream* strm, unsigned char n, uint32_t* bits_val);

#endif
