#include "streamWrite.h"

#include "byteOrder.h"
#include "ioUtil.h"

errorCode writeNextBit(EXIStream* strm, boolean bit_val)
{
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (ctx->bufferIndx >= buffer->bufLen) {
        if (buffer->ioStrm.readWriteToStream == nullptr)
            return VORX_BUFFER_END_REACHED;
        if (buffer->bufLen == 0)
            return VORX_OUT_OF_BOUND_BUFFER;
        if (buffer->ioStrm.readWriteToStream(buffer->buf, buffer->bufLen, buffer->ioStrm.stream) < buffer->bufLen)
            return VORX_BUFFER_END_REACHED;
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

/* The rarely taken part of writeNBits: hand the complete bytes over when
 * the flush test says the field might not fit. */
__attribute__((noinline, cold)) static errorCode flushBeforeField(EXIStream* strm, unsigned int nbits)
{
    TRY(writeEncodedEXIChunk(strm));
    // Only a buffer smaller than the widest field can still be short.
    if (nbits != 0 && strm->context.bufferIndx + bytesSpanned(strm->context.bitPointer, nbits) > strm->buffer.bufLen)
        return VORX_OUT_OF_BOUND_BUFFER;
    return VORX_OK;
}

/* Stores the spanned bytes one by one where fewer than eight remain. */
__attribute__((noinline)) static void storeNearEnd(unsigned char* cur, unsigned int nbytes, uint64_t keep,
                                                   uint64_t placed)
{
    for (unsigned int i = 0; i < nbytes; i++) {
        unsigned int shift = 56 - 8 * i;
        cur[i] = (unsigned char)((cur[i] & (unsigned char)(keep >> shift)) | (unsigned char)(placed >> shift));
    }
}

errorCode writeNBits(EXIStream* strm, unsigned char nbits, uint32_t bits_val)
{
    if (nbits > 32)
        return VORX_OUT_OF_BOUND_BUFFER;
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    unsigned int bp = ctx->bitPointer;
    // Pessimistic by one byte at bitPointer 0 and nbits a multiple of 8; the
    // callers rely on this exact test (a write without callback may fail
    // although its bits would have fitted).
    Index lastByte = ctx->bufferIndx + nbits / 8u + ((8u - bp < nbits % 8u) ? 1 : 0);
    if (__builtin_expect(lastByte >= buffer->bufLen, 0)) {
        errorCode err = flushBeforeField(strm, nbits);
        if (err != VORX_OK)
            return err;
    }
    if (nbits == 0)
        return VORX_OK;

    unsigned char* cur = reinterpret_cast<unsigned char*>(buffer->buf) + ctx->bufferIndx;
    unsigned int nbytes = bytesSpanned(bp, nbits);
    // As one big-endian word from the current byte on: the field goes right
    // behind the used high bits; what is kept is those bits and every byte
    // behind the field, so the rest of the last byte touched is cleared.
    uint64_t field = (uint64_t)bits_val & ((UINT64_C(1) << nbits) - 1);
    uint64_t placed = field << (64 - bp - nbits);
    uint64_t keep = ~(~UINT64_C(0) >> bp) | (~UINT64_C(0) >> (8 * nbytes));
    if (__builtin_expect(ctx->bufferIndx + 8 <= buffer->bufLen, 1))
        storeBigEndian64(cur, (loadBigEndian64(cur) & keep) | placed);
    else
        storeNearEnd(cur, nbytes, keep, placed);
    ctx->bufferIndx += (bp + nbits) / 8;
    ctx->bitPointer = (unsigned char)((bp + nbits) % 8);
    return VORX_OK;
}
