#include "streamEncode.h"

#include <algorithm>
#include <cstring>

#include "dateTimeLayout.h"
#include "ioUtil.h"
#include "stringManipulate.h"
#include "streamWrite.h"

/* ------------------------------------------------------ basic coders */

errorCode encodeNBitUnsignedIntegerAligned(EXIStream* strm, unsigned char n, uint32_t int_val)
{
    if (n > 32)
        return VORX_OUT_OF_BOUND_BUFFER;
    // Byte-aligned: ceil(n/8) whole bytes, least significant first.
    unsigned int bytes = (n + 7u) / 8u;
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (buffer->bufLen < ctx->bufferIndx + bytes) {
        TRY(writeEncodedEXIChunk(strm));
        if (buffer->bufLen < ctx->bufferIndx + bytes)
            return VORX_OUT_OF_BOUND_BUFFER;
    }
    for (unsigned int i = 0; i < bytes; i++) {
        buffer->buf[ctx->bufferIndx] = (char)(unsigned char)(int_val >> (8 * i));
        ctx->bufferIndx++;
    }
    return VORX_OK;
}

errorCode encodeBoolean(EXIStream* strm, boolean bool_val)
{
    return encodeNBitUnsignedInteger(strm, 1, bool_val ? 1 : 0);
}

/* Up to four octets go through the bit writer as one field: the same bits
 * as one 8-bit field per octet, with a quarter of the flush tests. */
static errorCode writeOctets(EXIStream* strm, const unsigned char* octets, Index count)
{
    for (; count >= 4; octets += 4, count -= 4) {
        uint32_t field;
        memcpy(&field, octets, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        field = __builtin_bswap32(field);
#endif
        TRY(writeNBits(strm, 32, field));
    }
    if (count == 0)
        return VORX_OK;
    uint32_t field = 0;
    for (Index i = 0; i < count; i++)
        field = (field << 8) | octets[i];
    return writeNBits(strm, (unsigned char)(8 * count), field);
}

errorCode encodeUnsignedInteger(EXIStream* strm, UnsignedInteger int_val)
{
    // EXI 1.0 §7.1.6: 7-bit groups, least significant first, 0x80 when more follow.
    unsigned char octets[10];
    unsigned int count = 0;
    do {
        unsigned char group = (unsigned char)(int_val & 0x7F);
        int_val >>= 7;
        if (int_val != 0)
            group |= 0x80;
        octets[count++] = group;
    } while (int_val != 0);
    if (count == 1)
        return writeNBits(strm, 8, octets[0]);
    return writeOctets(strm, octets, count);
}

errorCode encodeStringOnly(EXIStream* strm, const String* string_val)
{
    // EXI 1.0 §7.1.10: each character as the Unsigned Integer of its code
    // point. An ASCII code point is one octet, so ASCII runs go out four
    // octets at a time.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(string_val->str);
    const unsigned char* end = p + string_val->length;
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && *p < 0x80)
            p++;
        if (p != run)
            TRY(writeOctets(strm, run, (Index)(p - run)));
        if (p == end)
            break;
        uint32_t cp = 0;
        const unsigned int n = utf8DecodeChar(p, end, &cp);
        if (n == 0)
            return VORX_INVALID_STRING_OPERATION;
        TRY(encodeUnsignedInteger(strm, cp));
        p += n;
    }
    return VORX_OK;
}

errorCode encodeAsciiOnly(EXIStream* strm, const String* string_val)
{
    return writeOctets(strm, reinterpret_cast<const unsigned char*>(string_val->str), string_val->length);
}

errorCode encodeString(EXIStream* strm, const String* string_val)
{
    Index chars = 0;
    const errorCode err = utf8CharCount(string_val, &chars);
    if (err != VORX_OK)
        return err;
    TRY(encodeUnsignedInteger(strm, chars));
    return encodeStringOnly(strm, string_val);
}

errorCode encodeBinary(EXIStream* strm, char* binary_val, Index nbytes)
{
    TRY(encodeUnsignedInteger(strm, nbytes));
    return writeOctets(strm, reinterpret_cast<const unsigned char*>(binary_val), nbytes);
}

errorCode encodeIntegerValue(EXIStream* strm, Integer sint_val)
{
    // EXI 1.0 §7.1.5: a negative v is sent as -(v + 1), the bitwise complement.
    boolean negative = sint_val < 0;
    UnsignedInteger magnitude = negative ? ~(UnsignedInteger)sint_val : (UnsignedInteger)sint_val;
    TRY(encodeBoolean(strm, negative));
    return encodeUnsignedInteger(strm, magnitude);
}

errorCode writeEventCode(EXIStream* strm, EventCode ec)
{
    if (ec.length > 3)
        return VORX_OUT_OF_BOUND_BUFFER;
    for (unsigned int i = 0; i < ec.length; i++) {
        if (ec.bits[i] > 32)
            return VORX_OUT_OF_BOUND_BUFFER;
        TRY(encodeNBitUnsignedInteger(strm, (unsigned char)ec.bits[i], (uint32_t)ec.part[i]));
    }
    return VORX_OK;
}

/* -------------------------------------------------- composite coders */

/* The lowest `digits` decimal digits of value, lowest first, as a number
 * (so leading zeros of the digit run become trailing zeros). FALSE when
 * the result does not fit 64 bits. */
static bool reverseLowDigits(UnsignedInteger value, unsigned int digits, UnsignedInteger* reversed)
{
    UnsignedInteger r = 0;
    for (unsigned int i = 0; i < digits; i++) {
        if (value == 0 && r == 0)
            break; // only zeros remain: the result stays 0
        if (__builtin_mul_overflow(r, 10u, &r) || __builtin_add_overflow(r, value % 10, &r))
            return false;
        value /= 10;
    }
    *reversed = r;
    return true;
}

errorCode encodeDecimalValue(EXIStream* strm, Decimal dec_val)
{
    // EXI 1.0 §7.1.3: sign, integral part, fractional digits in reverse order.
    boolean negative = dec_val.mantissa < 0;
    UnsignedInteger m = negative ? 0 - (UnsignedInteger)dec_val.mantissa : (UnsignedInteger)dec_val.mantissa;
    UnsignedInteger integral = m;
    UnsignedInteger fraction = 0;
    if (dec_val.exponent > 0) {
        for (int i = 0; i < dec_val.exponent && integral != 0; i++) {
            if (__builtin_mul_overflow(integral, 10u, &integral))
                return VORX_OUT_OF_BOUND_BUFFER; // refused rather than written wrapped
        }
    } else if (dec_val.exponent < 0) {
        unsigned int digits = (unsigned int)(-(int)dec_val.exponent);
        if (!reverseLowDigits(m, digits, &fraction))
            return VORX_OUT_OF_BOUND_BUFFER;
        for (unsigned int i = 0; i < digits && integral != 0; i++)
            integral /= 10;
    }
    TRY(encodeBoolean(strm, negative));
    TRY(encodeUnsignedInteger(strm, integral));
    return encodeUnsignedInteger(strm, fraction);
}

errorCode encodeFloatValue(EXIStream* strm, Float fl_val)
{
    TRY(encodeIntegerValue(strm, fl_val.mantissa));
    return encodeIntegerValue(strm, (Integer)fl_val.exponent);
}

/* The fractional-seconds field: the digits of value reversed, then zeros
 * appended until offset + 1 digits (they stand for the fraction's leading
 * zeros). FALSE when it does not fit 64 bits. */
static bool fractionalSecsField(FractionalSecs fSecs, UnsignedInteger* field)
{
    UnsignedInteger r = 0;
    unsigned int digits = 0;
    for (uint32_t v = fSecs.value; v != 0; v /= 10, digits++)
        r = r * 10 + v % 10; // a 32-bit value has at most 10 digits: no overflow
    for (; digits < (unsigned int)fSecs.offset + 1 && r != 0; digits++) {
        if (__builtin_mul_overflow(r, 10u, &r))
            return false;
    }
    *field = r;
    return true;
}

errorCode encodeDateTimeValue(EXIStream* strm, EXIType dtType, VORXDateTime dt_val)
{
    // EXI 1.0 §7.1.8
    DateTimeParts parts;
    if (!dateTimePartsOf(dtType, &parts))
        return VORX_UNEXPECTED_ERROR;
    const struct tm* t = &dt_val.dateTime;
    boolean hasFraction = (dt_val.presenceMask & FRACT_PRESENCE) != 0;
    UnsignedInteger fraction = 0;
    if (parts.time && hasFraction && !fractionalSecsField(dt_val.fSecs, &fraction))
        return VORX_OUT_OF_BOUND_BUFFER;

    if (parts.year)
        TRY(encodeIntegerValue(strm, (Integer)t->tm_year - 100));
    if (parts.monthDay)
        TRY(encodeNBitUnsignedInteger(strm, 9, ((uint32_t)t->tm_mon + 1u) * 32u + (uint32_t)t->tm_mday));
    if (parts.time) {
        uint32_t hms = (((uint32_t)t->tm_hour * 64u) + (uint32_t)t->tm_min) * 64u + (uint32_t)t->tm_sec;
        TRY(encodeNBitUnsignedInteger(strm, 17, hms));
        TRY(encodeBoolean(strm, hasFraction));
        if (hasFraction)
            TRY(encodeUnsignedInteger(strm, fraction));
    }
    boolean hasZone = (dt_val.presenceMask & TZONE_PRESENCE) != 0;
    TRY(encodeBoolean(strm, hasZone));
    if (!hasZone)
        return VORX_OK;
    int zone = dt_val.TimeZone;
    if (zone < DATE_TIME_ZONE_MIN)
        zone = DATE_TIME_ZONE_MIN;
    if (zone > DATE_TIME_ZONE_MAX)
        zone = DATE_TIME_ZONE_MAX;
    return encodeNBitUnsignedInteger(strm, 11, (uint32_t)(zone - DATE_TIME_ZONE_MIN));
}

errorCode encodeRestrictedStringOnly(EXIStream* strm, const String* string_val, const uint16_t* charSet,
                                     uint32_t size)
{
    const unsigned char bits = getBitsNumber(size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(string_val->str);
    const unsigned char* end = p + string_val->length;
    while (p < end) {
        uint32_t cp = 0;
        const unsigned int n = utf8DecodeChar(p, end, &cp);
        if (n == 0)
            return VORX_INVALID_STRING_OPERATION;
        p += n;
        const uint16_t* at = std::lower_bound(charSet, charSet + size, cp);
        if (at != charSet + size && *at == cp) {
            TRY(encodeNBitUnsignedInteger(strm, bits, (uint32_t)(at - charSet)));
        } else {
            TRY(encodeNBitUnsignedInteger(strm, bits, size));
            TRY(encodeUnsignedInteger(strm, cp));
        }
    }
    return VORX_OK;
}
