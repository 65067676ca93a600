#ifndef VORX_IOUTIL_H
#define VORX_IOUTIL_H

#include "procTypes.h"

void moveBitPointer(EXIStream* strm, unsigned int bitPositions);
/* Bits needed for val (0 for 0); inline because every event code and table
 * index asks for one. */
inline unsigned char getBitsNumber(uint64_t val)
{
    return val == 0 ? 0 : (unsigned char)(64 - __builtin_clzll(val));
}
/* floor(log2(val)); 0 for 0. */
inline unsigned int log2INT(uint64_t val)
{
    return val == 0 ? 0 : (unsigned int)(63 - __builtin_clzll(val));
}
/* Hands the complete bytes before the write position to the write callback
 * and carries a partly written byte over to the buffer's start. */
errorCode writeEncodedEXIChunk(EXIStream* strm);
/* Keeps the unread tail, moves it to the buffer's start and refills the rest
 * until at least numBytesToBeRead bytes are there. */
errorCode readEXIChunkForParsing(EXIStream* strm, unsigned int numBytesToBeRead);
/* VORX_OUT_OF_BOUND_BUFFER for a buffer the bit layer cannot work in: fewer
 * than MIN_WRITE_BUFFER_SIZE (writing) or MIN_READ_BUFFER_SIZE (reading)
 * bytes, no bytes at all, or (reading) more valid bytes than capacity. */
errorCode checkStreamBuffer(const BinaryBuffer* buffer, boolean forWriting);

#endif
