#ifndef VORX_STREAMENCODE_H
#define VORX_STREAMENCODE_H

#include "procTypes.h"
#include "streamWrite.h"

/* The byte-aligned forms of encodeNBitUnsignedInteger. */
errorCode encodeNBitUnsignedIntegerAligned(EXIStream* strm, unsigned char n, uint32_t int_val);

/* n bits bit-packed, ceil(n/8) bytes least significant first byte-aligned.
 * Inline: event codes and value ids take this way. */
inline errorCode encodeNBitUnsignedInteger(EXIStream* strm, unsigned char n, uint32_t int_val)
{
    if (!IS_BYTE_ALIGNED_FORM(strm->header.opts.enumOpt))
        return writeNBits(strm, n, int_val);
    /* One byte, the aligned form of most codes and ids, where it fits. */
    if (n != 0 && n <= 8 && strm->context.bufferIndx < strm->buffer.bufLen) {
        strm->buffer.buf[strm->context.bufferIndx++] = (char)(unsigned char)int_val;
        return VORX_OK;
    }
    return encodeNBitUnsignedIntegerAligned(strm, n, int_val);
}
errorCode encodeBoolean(EXIStream* strm, boolean bool_val);
errorCode encodeUnsignedInteger(EXIStream* strm, UnsignedInteger int_val);
/* A String's UTF-8 is written as code points, its length as their count.
 * Ill-formed UTF-8 gives VORX_INVALID_STRING_OPERATION: encodeString finds
 * it before writing anything, encodeStringOnly where it meets it, so its
 * callers check the text first (utf8CharCount). */
errorCode encodeString(EXIStream* strm, const String* string_val);
errorCode encodeStringOnly(EXIStream* strm, const String* string_val);
/* encodeStringOnly of a String known to be ASCII: each byte is a code
 * point of one octet. */
errorCode encodeAsciiOnly(EXIStream* strm, const String* string_val);
/* The characters of a String whose type has a restricted character set
 * (EXI 1.0 §7.1.10.1): each one of the `size` characters of `charSet`
 * (sorted) as its n-bit index, any other as the index `size` followed by
 * its code point; n holds `size`. */
errorCode encodeRestrictedStringOnly(EXIStream* strm, const String* string_val, const uint16_t* charSet,
                                     uint32_t size);
errorCode encodeBinary(EXIStream* strm, char* binary_val, Index nbytes);
errorCode encodeIntegerValue(EXIStream* strm, Integer sint_val);
errorCode encodeDecimalValue(EXIStream* strm, Decimal dec_val);
errorCode encodeFloatValue(EXIStream* strm, Float fl_val);
errorCode encodeDateTimeValue(EXIStream* strm, EXIType dtType, VORXDateTime dt_val);
errorCode writeEventCode(EXIStream* strm, EventCode ec);

#endif
