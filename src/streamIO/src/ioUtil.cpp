#include "ioUtil.h"

#include <cstring>

void moveBitPointer(EXIStream* strm, unsigned int bitPositions)
{
    StreamContext* ctx = &strm->context;
    unsigned int rest = bitPositions % 8;
    ctx->bufferIndx += bitPositions / 8;
    if (rest < 8u - ctx->bitPointer) {
        ctx->bitPointer = (unsigned char)(ctx->bitPointer + rest);
    } else {
        ctx->bufferIndx += 1;
        ctx->bitPointer = (unsigned char)(ctx->bitPointer + rest - 8);
    }
}

errorCode writeEncodedEXIChunk(EXIStream* strm)
{
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (buffer->ioStrm.readWriteToStream == nullptr)
        return VORX_BUFFER_END_REACHED;
    if (ctx->bufferIndx > buffer->bufLen)
        return VORX_INCONSISTENT_PROC_STATE;
    if (buffer->ioStrm.readWriteToStream(buffer->buf, ctx->bufferIndx, buffer->ioStrm.stream) < ctx->bufferIndx) {
        strm->writeBroken = TRUE; // bytes of the stream are lost
        return VORX_UNEXPECTED_ERROR;
    }
    // Only a partly written byte is carried; at bitPointer 0 the write position
    // may be bufLen itself, which holds no byte.
    if (ctx->bitPointer != 0 && ctx->bufferIndx < buffer->bufLen)
        buffer->buf[0] = buffer->buf[ctx->bufferIndx];
    ctx->bufferIndx = 0;
    return VORX_OK;
}

/* Asks the read callback until `need` bytes are in the buffer: pipes and
 * sockets may deliver less than asked without being at their end. */
static errorCode fillBufferFrom(BinaryBuffer* buffer, Index need)
{
    while (buffer->bufContent < need) {
        size_t room = buffer->bufLen - buffer->bufContent;
        size_t got = buffer->ioStrm.readWriteToStream(buffer->buf + buffer->bufContent, room, buffer->ioStrm.stream);
        if (got == 0)
            return VORX_UNEXPECTED_ERROR;
        if (got > room) // a callback that claims more than it was given room for
            return VORX_UNEXPECTED_ERROR;
        buffer->bufContent += got;
    }
    return VORX_OK;
}

errorCode readEXIChunkForParsing(EXIStream* strm, unsigned int numBytesToBeRead)
{
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (buffer->ioStrm.readWriteToStream == nullptr)
        return VORX_BUFFER_END_REACHED;
    if (numBytesToBeRead > buffer->bufLen)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (ctx->bufferIndx > buffer->bufContent || buffer->bufContent > buffer->bufLen)
        return VORX_INCONSISTENT_PROC_STATE;
    Index tail = buffer->bufContent - ctx->bufferIndx;
    if (tail > buffer->bufLen - tail) // more than half of the buffer unread
        return VORX_INCONSISTENT_PROC_STATE;
    if (tail > 0)
        std::memmove(buffer->buf, buffer->buf + ctx->bufferIndx, tail);
    buffer->bufContent = tail;
    FORWARD_IF_ERROR(fillBufferFrom(buffer, numBytesToBeRead));
    ctx->bufferIndx = 0;
    return VORX_OK;
}

errorCode checkStreamBuffer(const BinaryBuffer* buffer, boolean forWriting)
{
    if (buffer == nullptr)
        return VORX_NULL_POINTER_REF;
    Index need = forWriting ? MIN_WRITE_BUFFER_SIZE : MIN_READ_BUFFER_SIZE;
    if (buffer->buf == nullptr || buffer->bufLen < need)
        return VORX_OUT_OF_BOUND_BUFFER;
    if (!forWriting && buffer->bufContent > buffer->bufLen)
        return VORX_OUT_OF_BOUND_BUFFER;
    return VORX_OK;
}
