#ifndef VORX_STREAMREAD_H
#define VORX_STREAMREAD_H

#include "byteOrder.h"
#include "procTypes.h"

extern const unsigned char BIT_MASK[9];

errorCode readNextBit(EXIStream* strm, boolean* bit_val);

/* The n bits (0 to 32) at the bit pointer, most significant first. */
inline errorCode readBits(EXIStream* strm, unsigned char n, uint32_t* bits_val);

/* readBits where the eight bytes from the current one are not all in the
 * buffer, or n is 0 or too wide. */
errorCode readBitsSlow(EXIStream* strm, unsigned char n, uint32_t* bits_val);

/* Inline: every event code and value goes through here, and the common
 * case is one load and two shifts. */
inline errorCode readBits(EXIStream* strm, unsigned char n, uint32_t* bits_val)
{
    StreamContext* ctx = &strm->context;
    if (__builtin_expect(n == 0 || n > 32 || ctx->bufferIndx + 8 > strm->buffer.bufContent, 0))
        return readBitsSlow(strm, n, bits_val);
    const unsigned int bp = ctx->bitPointer;
    const uint64_t word = loadBigEndian64(strm->buffer.buf + ctx->bufferIndx);
    *bits_val = (uint32_t)((word << bp) >> (64 - n));
    ctx->bufferIndx += (bp + n) / 8;
    ctx->bitPointer = (unsigned char)((bp + n) % 8);
    return VORX_OK;
}

#endif
