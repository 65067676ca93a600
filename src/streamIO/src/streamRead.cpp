#include "streamRead.h"

#include "byteOrder.h"
#include "ioUtil.h"

const unsigned char BIT_MASK[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

errorCode readNextBit(EXIStream* strm, boolean* bit_val)
{
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (ctx->bufferIndx >= buffer->bufContent) {
        ctx->bitPointer = 0;
        ctx->bufferIndx = 0;
        buffer->bufContent = 0;
        if (buffer->ioStrm.readWriteToStream == nullptr)
            return VORX_BUFFER_END_REACHED;
        // A short delivery is not the end of the input; only nothing at all is.
        size_t got = buffer->ioStrm.readWriteToStream(buffer->buf, buffer->bufLen, buffer->ioStrm.stream);
        if (got == 0)
            return VORX_BUFFER_END_REACHED;
        if (got > buffer->bufLen)
            return VORX_UNEXPECTED_ERROR;
        buffer->bufContent = got;
    }
    unsigned char cur = (unsigned char)buffer->buf[ctx->bufferIndx];
    *bit_val = (boolean)((cur >> (7 - ctx->bitPointer)) & 1u);
    moveBitPointer(strm, 1);
    return VORX_OK;
}

/* The n bits (1 to 32) at bit pointer bp of the big-endian word. */
static inline uint32_t fieldOf(uint64_t word, unsigned int bp, unsigned int n)
{
    return (uint32_t)((word << bp) >> (64 - n));
}

static inline void advance(StreamContext* ctx, unsigned int bp, unsigned int n)
{
    ctx->bufferIndx += (bp + n) / 8;
    ctx->bitPointer = (unsigned char)((bp + n) % 8);
}

/* The rarely taken way of readBits: fewer than eight valid bytes are left,
 * so only the bytes the field spans (at most five) are gathered, after a
 * refill when they are not all here. */
__attribute__((noinline)) static errorCode readBitsNearEnd(EXIStream* strm, unsigned int n, uint32_t* bits_val)
{
    StreamContext* ctx = &strm->context;
    unsigned int bp = ctx->bitPointer;
    unsigned int bytes = (bp + n + 7) / 8;
    if (strm->buffer.bufContent < ctx->bufferIndx + bytes)
        TRY(readEXIChunkForParsing(strm, bytes));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strm->buffer.buf) + ctx->bufferIndx;
    uint64_t word = 0;
    for (unsigned int i = 0; i < bytes; i++)
        word |= (uint64_t)p[i] << (56 - 8 * i);
    *bits_val = fieldOf(word, bp, n);
    advance(ctx, bp, n);
    return VORX_OK;
}

errorCode readBitsSlow(EXIStream* strm, unsigned char n, uint32_t* bits_val)
{
    if (n > 32)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (n == 0) {
        *bits_val = 0;
        return VORX_OK;
    }
    StreamContext* ctx = &strm->context;
    if (ctx->bufferIndx + 8 > strm->buffer.bufContent)
        return readBitsNearEnd(strm, n, bits_val);
    unsigned int bp = ctx->bitPointer;
    *bits_val = fieldOf(loadBigEndian64(strm->buffer.buf + ctx->bufferIndx), bp, n);
    advance(ctx, bp, n);
    return VORX_OK;
}
