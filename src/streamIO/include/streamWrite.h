#ifndef VORX_STREAMWRITE_H
#define VORX_STREAMWRITE_H

#include "byteOrder.h"
#include "procTypes.h"

errorCode writeNextBit(EXIStream* strm, boolean bit_val);

/* writeNBits where fewer than eight bytes of the buffer are left, or nbits
 * is 0 or too wide. */
errorCode writeNBitsSlow(EXIStream* strm, unsigned char nbits, uint32_t bits_val);

/* Writes the low nbits (0 to 32) of bits_val at the bit pointer. Inline:
 * every event code and value goes through here, and the common case is one
 * store of the eight bytes from the current one on. The bytes behind the
 * field are not written yet, so they may be cleared. */
__attribute__((always_inline)) inline errorCode writeNBits(EXIStream* strm, unsigned char nbits, uint32_t bits_val)
{
    StreamContext* ctx = &strm->context;
    if (__builtin_expect(nbits == 0 || nbits > 32 || ctx->bufferIndx + 8 > strm->buffer.bufLen, 0))
        return writeNBitsSlow(strm, nbits, bits_val);
    const unsigned int bp = ctx->bitPointer;
    char* cur = strm->buffer.buf + ctx->bufferIndx;
    const uint64_t field = (uint64_t)bits_val & ((UINT64_C(1) << nbits) - 1);
    const uint64_t used = (uint64_t)((unsigned char)*cur & (0xFF00u >> bp)) << 56;
    storeBigEndian64(cur, used | (field << (64 - bp - nbits)));
    ctx->bufferIndx += (bp + nbits) / 8;
    ctx->bitPointer = (unsigned char)((bp + nbits) % 8);
    return VORX_OK;
}

#endif
