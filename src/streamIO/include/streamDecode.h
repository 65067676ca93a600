#ifndef VORX_STREAMDECODE_H
#define VORX_STREAMDECODE_H

#include "procTypes.h"
#include "streamRead.h"

/* The byte-aligned forms of decodeNBitUnsignedInteger. */
errorCode decodeNBitUnsignedIntegerAligned(EXIStream* strm, unsigned char n, uint32_t* int_val);

/* n bits bit-packed, ceil(n/8) bytes least significant first byte-aligned.
 * Inline: event codes and value ids take this way. */
inline errorCode decodeNBitUnsignedInteger(EXIStream* strm, unsigned char n, uint32_t* int_val)
{
    if (!IS_BYTE_ALIGNED_FORM(strm->header.opts.enumOpt))
        return readBits(strm, n, int_val);
    return decodeNBitUnsignedIntegerAligned(strm, n, int_val);
}
errorCode decodeBoolean(EXIStream* strm, boolean* bool_val);
/* decodeUnsignedInteger past its first octet, or near the buffer's end. */
errorCode decodeUnsignedIntegerSlow(EXIStream* strm, UnsignedInteger* int_val);
/* Inline: value flags, lengths and ids nearly always end in their first
 * octet (EXI 1.0 §7.1.6). */
inline errorCode decodeUnsignedInteger(EXIStream* strm, UnsignedInteger* int_val)
{
    StreamContext* ctx = &strm->context;
    if (__builtin_expect(ctx->bufferIndx + 8 <= strm->buffer.bufContent, 1)) {
        const uint64_t word = loadBigEndian64(strm->buffer.buf + ctx->bufferIndx) << ctx->bitPointer;
        if ((word >> 63) == 0) {
            ctx->bufferIndx++;
            *int_val = (UnsignedInteger)(word >> 56);
            return VORX_OK;
        }
    }
    return decodeUnsignedIntegerSlow(strm, int_val);
}
/* Strings are read as code points and kept as UTF-8: a character takes one
 * to four bytes, and a String's length is its byte count. A surrogate or a
 * code point above U+10FFFF is VORX_INVALID_EXI_INPUT. */

/* A length, then that many characters, in storage of the stream's
 * allocation list. */
errorCode decodeString(EXIStream* strm, String* string_val);
/* str_length characters into the caller's storage: string_val->length is
 * its size in bytes on entry and the bytes stored on return;
 * VORX_OUT_OF_BOUND_BUFFER when the characters do not fit. */
errorCode decodeStringOnly(EXIStream* strm, Index str_length, String* string_val);
/* str_length characters into a new heap block the caller frees (a null
 * pointer for length 0); storage grows as the characters arrive. */
errorCode decodeStringOnlyToHeap(EXIStream* strm, Index str_length, String* string_val);
/* As decodeStringOnlyToHeap, for a type with a restricted character set
 * (encodeRestrictedStringOnly). */
errorCode decodeRestrictedStringOnlyToHeap(EXIStream* strm, Index str_length, const uint16_t* charSet,
                                           uint32_t size, String* string_val);
errorCode decodeBinary(EXIStream* strm, char** binary_val, Index* nbytes);
errorCode decodeIntegerValue(EXIStream* strm, Integer* sint_val);
errorCode decodeDecimalValue(EXIStream* strm, Decimal* dec_val);
errorCode decodeFloatValue(EXIStream* strm, Float* fl_val);
errorCode decodeDateTimeValue(EXIStream* strm, EXIType dtType, VORXDateTime* dt_val);

#endif
