#include "streamWrite.h"

#include "byteOrder.h"
#include "ioUtil.h"
#include "streamRead.h"

errorCode writeNextBit(EXIStream* strm, boolean bit_val)
{
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (ctx->bufferIndx >= buffer->bufLen) {
        if (buffer->ioStrm.readWriteToStream == nullptr)
            return VORX_BUFFER_END_REACHED;
        if (buffer->bufLen == 0)
            return VORX_OUT_OF_BOUND_BUFFER;
        if (buffer->ioStrm.readWriteToStream(buffer->buf, buffer->bufLen, buffer->ioStrm.stream) < buffer->bufLen) {
            strm->writeBroken = TRUE; // bytes of the stream are lost
            return VORX_BUFFER_END_REACHED;
        }
        ctx->bufferIndx = 0;
        ctx->bitPointer = 0;
    }
    unsigned char bit = (unsigned char)(0x80u >> ctx->bitPointer);
    unsigned char* cur = reinterpret_cast<unsigned char*>(buffer->buf) + ctx->bufferIndx;
    *cur = (unsigned char)(bit_val ? (*cur | bit) : (*cur & ~bit));
    moveBitPointer(strm, 1);
    return VORX_OK;
}

/* Number of bytes that nbits (1 to 32) written at bitPointer touch. */
static inline unsigned int bytesSpanned(unsigned int bitPointer, unsigned int nbits)
{
    return (bitPointer + nbits + 7) / 8;
}

/* The used high bits of the current byte followed by the field, as the
 * big-endian word of the eight bytes from the current one on; every bit
 * behind the field is 0. */
static inline uint64_t fieldWord(const char* cur, unsigned int bp, unsigned int nbits, uint32_t bits_val)
{
    uint64_t field = (uint64_t)bits_val & ((UINT64_C(1) << nbits) - 1);
    uint64_t used = (uint64_t)((unsigned char)*cur & (unsigned char)~BIT_MASK[8 - bp]) << 56;
    return used | (field << (64 - bp - nbits));
}

static inline void advance(StreamContext* ctx, unsigned int bp, unsigned int nbits)
{
    ctx->bufferIndx += (bp + nbits) / 8;
    ctx->bitPointer = (unsigned char)((bp + nbits) % 8);
}

/* Writes nbits (0 to 32) known to fit, storing only the bytes they span:
 * fewer than eight bytes of the buffer are left. */
__attribute__((noinline)) static errorCode writeNearEnd(EXIStream* strm, unsigned int nbits, uint32_t bits_val)
{
    if (nbits == 0)
        return VORX_OK;
    StreamContext* ctx = &strm->context;
    unsigned int bp = ctx->bitPointer;
    char* cur = strm->buffer.buf + ctx->bufferIndx;
    uint64_t word = fieldWord(cur, bp, nbits, bits_val);
    for (unsigned int i = 0; i < bytesSpanned(bp, nbits); i++)
        cur[i] = (char)(unsigned char)(word >> (56 - 8 * i));
    advance(ctx, bp, nbits);
    return VORX_OK;
}

/* The rarely taken way of writeNBits: the flush test said the field might
 * not fit, so the complete bytes are handed over first. */
__attribute__((noinline, cold)) static errorCode flushThenWrite(EXIStream* strm, unsigned int nbits, uint32_t bits_val)
{
    TRY(writeEncodedEXIChunk(strm));
    // Only a buffer smaller than the widest field can still be short.
    if (nbits != 0 &&
        strm->context.bufferIndx + bytesSpanned(strm->context.bitPointer, nbits) > strm->buffer.bufLen)
        return VORX_OUT_OF_BOUND_BUFFER;
    return writeNearEnd(strm, nbits, bits_val);
}

errorCode writeNBitsSlow(EXIStream* strm, unsigned char nbits, uint32_t bits_val)
{
    if (nbits > 32)
        return VORX_OUT_OF_BOUND_BUFFER;
    StreamContext* ctx = &strm->context;
    unsigned int bp = ctx->bitPointer;
    // Pessimistic by one byte at bitPointer 0 and nbits a multiple of 8; the
    // callers rely on this exact test (a write without callback may fail
    // although its bits would have fitted).
    Index lastByte = ctx->bufferIndx + nbits / 8u + ((8u - bp < nbits % 8u) ? 1 : 0);
    if (__builtin_expect(lastByte >= strm->buffer.bufLen, 0))
        return flushThenWrite(strm, nbits, bits_val);
    if (__builtin_expect(ctx->bufferIndx + 8 > strm->buffer.bufLen || nbits == 0, 0))
        return writeNearEnd(strm, nbits, bits_val);
    // The common case: one store of the eight bytes from the current one on.
    // The bytes behind the field are not written yet, so they may be cleared;
    // not reading them back keeps each write free of a stall on the last.
    char* cur = strm->buffer.buf + ctx->bufferIndx;
    storeBigEndian64(cur, fieldWord(cur, bp, nbits, bits_val));
    advance(ctx, bp, nbits);
    return VORX_OK;
}
