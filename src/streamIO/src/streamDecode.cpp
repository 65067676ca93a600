#include "streamDecode.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "byteOrder.h"
#include "dateTimeLayout.h"
#include "ioUtil.h"
#include "memManagement.h"
#include "stringManipulate.h"
#include "streamRead.h"

/* ------------------------------------------------------ basic coders */

errorCode decodeNBitUnsignedIntegerAligned(EXIStream* strm, unsigned char n, uint32_t* int_val)
{
    if (n == 0) {
        *int_val = 0;
        return VORX_OK;
    }

    if (n > 32)
        return VORX_OUT_OF_BOUND_BUFFER;
    // Byte-aligned: ceil(n/8) whole bytes, least significant first.
    unsigned int bytes = (n + 7u) / 8u;
    BinaryBuffer* buffer = &strm->buffer;
    StreamContext* ctx = &strm->context;
    if (buffer->bufContent < ctx->bufferIndx + bytes)
        TRY(readEXIChunkForParsing(strm, bytes));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer->buf) + ctx->bufferIndx;
    uint32_t value = 0;
    for (unsigned int i = 0; i < bytes; i++)
        value |= (uint32_t)p[i] << (8 * i);
    ctx->bufferIndx += bytes;
    *int_val = value;
    return VORX_OK;
}

errorCode decodeBoolean(EXIStream* strm, boolean* bool_val)
{
    uint32_t value = 0;
    TRY(decodeNBitUnsignedInteger(strm, 1, &value));
    // Byte-aligned a Boolean is a whole byte; only 0 and 1 are Booleans.
    if (value > 1)
        return VORX_INVALID_EXI_INPUT;
    *bool_val = (boolean)value;
    return VORX_OK;
}

/* The 56 or more bits from the bit pointer on, at the top of a word, when
 * the eight bytes from the current one are in the buffer; false otherwise.
 * Seven whole octets of the word are valid. */
static inline bool peekOctets(const EXIStream* strm, uint64_t* word)
{
    const StreamContext* ctx = &strm->context;
    if (ctx->bufferIndx + 8 > strm->buffer.bufContent)
        return false;
    *word = loadBigEndian64(strm->buffer.buf + ctx->bufferIndx) << ctx->bitPointer;
    return true;
}

errorCode decodeUnsignedIntegerSlow(EXIStream* strm, UnsignedInteger* int_val)
{
    // EXI 1.0 §7.1.6. The common case: at most seven groups, taken from one
    // word of the buffer.
    uint64_t word = 0;
    if (peekOctets(strm, &word)) {
        UnsignedInteger value = 0;
        for (unsigned int k = 0; k < 7; k++, word <<= 8) {
            const unsigned int octet = (unsigned int)(word >> 56);
            value |= (UnsignedInteger)(octet & 0x7F) << (7 * k);
            if ((octet & 0x80) == 0) {
                strm->context.bufferIndx += k + 1;
                *int_val = value;
                return VORX_OK;
            }
        }
    }
    // The representation has no bound: groups beyond the ten a 64-bit value
    // fills are read to the octet that ends the number, and a number with a
    // bit set beyond bit 63 is valid input that this codec cannot hold.
    UnsignedInteger value = 0;
    bool tooBig = false;
    for (unsigned int shift = 0;; shift = shift < 64 ? shift + 7 : shift) {
        uint32_t octet = 0;
        TRY(readBits(strm, 8, &octet));
        const UnsignedInteger group = octet & 0x7F;
        if (shift < 64)
            value |= group << shift;
        if ((shift == 63 && group > 1) || (shift > 63 && group != 0))
            tooBig = true;
        if ((octet & 0x80) == 0)
            break;
    }
    if (tooBig)
        return VORX_NOT_IMPLEMENTED_YET;
    *int_val = value;
    return VORX_OK;
}

/* One character of an EXI string (EXI 1.0 §7.1.10): a code point, which
 * UTF-8 can carry only up to U+10FFFF and outside the surrogates. */
static inline errorCode decodeCodePoint(EXIStream* strm, uint32_t* cp)
{
    UnsignedInteger code = 0;
    TRY(decodeUnsignedInteger(strm, &code));
    if (code > UNICODE_MAX_CODE_POINT || IS_SURROGATE(code))
        return VORX_INVALID_EXI_INPUT;
    *cp = (uint32_t)code;
    return VORX_OK;
}

/* Storage for decoded UTF-8 that a `grow` call enlarges to hold at least
 * `need` bytes. */
struct Utf8Sink
{
    unsigned char* data;
    Index used;
    Index capacity;
};

/* Stores a code point as UTF-8, `left` characters (this one included)
 * still to come. `grow(sink, need)` is called only when it does not fit,
 * so storage follows the characters as they arrive. */
template <typename Grow>
static inline errorCode appendCodePoint(Utf8Sink* sink, uint32_t cp, Index left, Grow& grow)
{
    if (cp < 0x80 && sink->used < sink->capacity) {
        sink->data[sink->used++] = (unsigned char)cp;
        return VORX_OK;
    }
    unsigned char bytes[UTF8_MAX_SEQUENCE];
    const unsigned int n = utf8EncodeChar(cp, bytes);
    if (sink->capacity - sink->used < n) {
        /* Room for this character and, at most, every one still to come
         * at four bytes: never more than the string can need. */
        const Index most = sink->used + (left > (INDEX_MAX - sink->used) / UTF8_MAX_SEQUENCE
                                             ? INDEX_MAX - sink->used
                                             : left * UTF8_MAX_SEQUENCE);
        Index want = sink->capacity > INDEX_MAX / 2 ? INDEX_MAX : sink->capacity * 2;
        if (want < sink->used + n)
            want = sink->used + n;
        TRY(grow(sink, want < most ? want : most));
    }
    std::memcpy(sink->data + sink->used, bytes, n);
    sink->used += n;
    return VORX_OK;
}

/* Reads `count` code points into the sink as UTF-8. `grow(sink, need)` is
 * called only when the next character does not fit, so storage follows the
 * characters as they arrive. */
template <typename Grow>
static errorCode readCodePoints(EXIStream* strm, Index count, Utf8Sink* sink, Grow grow)
{
    for (Index i = 0; i < count; i++) {
        /* A run of ASCII characters is a run of octets below 0x80: up to
         * seven of them come from one word of the buffer. */
        uint64_t word = 0;
        if (peekOctets(strm, &word)) {
            Index most = count - i;
            if (most > sink->capacity - sink->used)
                most = sink->capacity - sink->used;
            if (most > 7)
                most = 7;
            Index run = 0;
            for (; run < most && (word >> 63) == 0; run++, word <<= 8)
                sink->data[sink->used + run] = (unsigned char)(word >> 56);
            if (run > 0) {
                sink->used += run;
                strm->context.bufferIndx += run;
                i += run - 1;
                continue;
            }
        }
        uint32_t cp = 0;
        TRY(decodeCodePoint(strm, &cp));
        TRY(appendCodePoint(sink, cp, count - i, grow));
    }
    return VORX_OK;
}

errorCode decodeStringOnly(EXIStream* strm, Index str_length, String* string_val)
{
    if (string_val->length > 0 && string_val->str == nullptr)
        return VORX_NULL_POINTER_REF;
    Utf8Sink sink = {reinterpret_cast<unsigned char*>(string_val->str), 0, string_val->length};
    TRY(readCodePoints(strm, str_length, &sink, [](Utf8Sink*, Index) { return VORX_OUT_OF_BOUND_BUFFER; }));
    string_val->length = sink.used;
    return VORX_OK;
}

/* Up to four 8-bit fields come through the bit reader as one field. */
static errorCode readOctets(EXIStream* strm, Index count, unsigned char* out)
{
    while (count > 0) {
        unsigned int chunk = count < 4 ? (unsigned int)count : 4;
        uint32_t field = 0;
        TRY(readBits(strm, (unsigned char)(8 * chunk), &field));
        for (unsigned int i = 0; i < chunk; i++)
            out[i] = (unsigned char)(field >> (8 * (chunk - 1 - i)));
        out += chunk;
        count -= chunk;
    }
    return VORX_OK;
}

/* A length read from the stream is only a claim: storage beyond this much
 * is taken as the bytes actually arrive, so a hostile length with a short
 * input costs a bounded amount of memory. */
#define DECODE_FIRST_BLOCK 4096

/* Moves a heap block to `grown` bytes; on failure the block is freed. */
static errorCode growBlock(unsigned char** data, Index* capacity, Index grown)
{
    unsigned char* bigger = static_cast<unsigned char*>(memReallocate(*data, grown));
    if (bigger == nullptr) {
        memFree(*data);
        return VORX_MEMORY_ALLOCATION_ERROR;
    }
    *data = bigger;
    *capacity = grown;
    return VORX_OK;
}

/* Reads `length` items of one byte each with readRun into a heap block that
 * starts small and doubles as the items arrive (never beyond `length`). On
 * failure the block is freed. */
static errorCode readIntoGrowingBlock(EXIStream* strm, Index length,
                                      errorCode (*readRun)(EXIStream*, Index, unsigned char*),
                                      unsigned char** block)
{
    Index capacity = length < DECODE_FIRST_BLOCK ? length : DECODE_FIRST_BLOCK;
    unsigned char* data = static_cast<unsigned char*>(memAllocate(capacity));
    if (data == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    Index done = 0;
    while (done < length) {
        if (done == capacity)
            TRY(growBlock(&data, &capacity, capacity > length / 2 ? length : capacity * 2));
        Index run = capacity - done;
        TRY_CATCH(readRun(strm, run, data + done), memFree(data));
        done += run;
    }
    *block = data;
    return VORX_OK;
}

static_assert(sizeof(Index) >= sizeof(UnsignedInteger), "every decoded length fits an Index");

/* `count` characters into a heap block that starts at one byte a character
 * (at most DECODE_FIRST_BLOCK) and grows as they arrive. */
static errorCode openHeapSink(Utf8Sink* sink, Index count)
{
    sink->used = 0;
    sink->capacity = count < DECODE_FIRST_BLOCK ? count : DECODE_FIRST_BLOCK;
    sink->data = static_cast<unsigned char*>(memAllocate(sink->capacity > 0 ? sink->capacity : 1));
    return sink->data == nullptr ? VORX_MEMORY_ALLOCATION_ERROR : VORX_OK;
}

static errorCode growHeapSink(Utf8Sink* sink, Index want)
{
    unsigned char* bigger = static_cast<unsigned char*>(memReallocate(sink->data, want));
    if (bigger == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    sink->data = bigger;
    sink->capacity = want;
    return VORX_OK;
}

static errorCode readCharsToHeap(EXIStream* strm, Index count, Utf8Sink* sink)
{
    TRY(openHeapSink(sink, count));
    TRY_CATCH(readCodePoints(strm, count, sink, growHeapSink), memFree(sink->data));
    return VORX_OK;
}

errorCode decodeString(EXIStream* strm, String* string_val)
{
    UnsignedInteger length = 0;
    TRY(decodeUnsignedInteger(strm, &length));
    if (length == 0) {
        getEmptyString(string_val);
        return VORX_OK;
    }
    if (length <= DECODE_FIRST_BLOCK) {
        // One byte a character first; a character beyond ASCII moves the
        // string to storage for the longest UTF-8 it can have, a bounded
        // size for a short string.
        Utf8Sink sink = {nullptr, 0, (Index)length};
        TRY(allocateStringMemoryManaged(reinterpret_cast<CharType**>(&sink.data), sink.capacity, &strm->memList));
        AllocList* memList = &strm->memList;
        auto grow = [memList, length](Utf8Sink* s, Index) {
            const Index most = (Index)length * UTF8_MAX_SEQUENCE;
            CharType* bigger = nullptr;
            if (allocateStringMemoryManaged(&bigger, most, memList) != VORX_OK)
                return VORX_MEMORY_ALLOCATION_ERROR;
            std::memcpy(bigger, s->data, s->used);
            s->data = reinterpret_cast<unsigned char*>(bigger);
            s->capacity = most;
            return VORX_OK;
        };
        TRY(readCodePoints(strm, (Index)length, &sink, grow));
        string_val->str = reinterpret_cast<CharType*>(sink.data);
        string_val->length = sink.used;
        return VORX_OK;
    }
    // A long string is gathered on the heap first; only once all its
    // characters are there does it get its storage of the stream's lifetime.
    Utf8Sink gathered;
    TRY(readCharsToHeap(strm, (Index)length, &gathered));
    CharType* storage = nullptr;
    TRY_CATCH(allocateStringMemoryManaged(&storage, gathered.used, &strm->memList), memFree(gathered.data));
    std::memcpy(storage, gathered.data, gathered.used);
    memFree(gathered.data);
    string_val->str = storage;
    string_val->length = gathered.used;
    return VORX_OK;
}

errorCode decodeStringOnlyToHeap(EXIStream* strm, Index str_length, String* string_val)
{
    getEmptyString(string_val);
    if (str_length == 0)
        return VORX_OK;
    Utf8Sink gathered;
    TRY(readCharsToHeap(strm, str_length, &gathered));
    string_val->str = reinterpret_cast<CharType*>(gathered.data);
    string_val->length = gathered.used;
    return VORX_OK;
}

errorCode decodeBinary(EXIStream* strm, char** binary_val, Index* nbytes)
{
    UnsignedInteger count = 0;
    TRY(decodeUnsignedInteger(strm, &count));
    *nbytes = (Index)count;
    unsigned char* bytes = nullptr;
    errorCode err = readIntoGrowingBlock(strm, (Index)count, readOctets, &bytes);
    *binary_val = reinterpret_cast<char*>(bytes);
    return err;
}

/* The sign Boolean and the magnitude of an EXI Integer as one signed value:
 * -(magnitude + 1) for a negative sign (EXI 1.0 §7.1.5). An Integer has no
 * bound: one beyond 64 bits is valid input that this codec cannot hold. */
static errorCode toSignedValue(boolean negative, UnsignedInteger magnitude, Integer* value)
{
    if (magnitude > (UnsignedInteger)INT64_MAX)
        return VORX_NOT_IMPLEMENTED_YET;
    *value = negative ? -(Integer)magnitude - 1 : (Integer)magnitude;
    return VORX_OK;
}

errorCode decodeIntegerValue(EXIStream* strm, Integer* sint_val)
{
    boolean negative = FALSE;
    UnsignedInteger magnitude = 0;
    TRY(decodeBoolean(strm, &negative));
    TRY(decodeUnsignedInteger(strm, &magnitude));
    return toSignedValue(negative, magnitude, sint_val);
}

/* -------------------------------------------------- composite coders */

errorCode decodeDecimalValue(EXIStream* strm, Decimal* dec_val)
{
    // EXI 1.0 §7.1.3: the fraction's digits come in reverse order.
    boolean negative = FALSE;
    UnsignedInteger integral = 0;
    UnsignedInteger reversed = 0;
    TRY(decodeBoolean(strm, &negative));
    TRY(decodeUnsignedInteger(strm, &integral));
    TRY(decodeUnsignedInteger(strm, &reversed));

    // A 64-bit reversed fraction has at most 20 digits: the exponent always
    // fits 16 bits, but the digits turned round and the scaled value may not
    // fit 64. A Decimal has no bound: one whose mantissa does not fit is
    // valid input that this codec cannot hold.
    UnsignedInteger fraction = 0;
    int exponent = 0;
    for (; reversed != 0; reversed /= 10, exponent--) {
        if (__builtin_mul_overflow(fraction, 10u, &fraction) ||
            __builtin_add_overflow(fraction, reversed % 10, &fraction))
            return VORX_NOT_IMPLEMENTED_YET;
        if (__builtin_mul_overflow(integral, 10u, &integral))
            return VORX_NOT_IMPLEMENTED_YET;
    }
    UnsignedInteger magnitude = 0;
    if (__builtin_add_overflow(integral, fraction, &magnitude))
        return VORX_NOT_IMPLEMENTED_YET;
    // The most negative mantissa has a magnitude one beyond the largest positive.
    UnsignedInteger limit = (UnsignedInteger)INT64_MAX + (negative ? 1u : 0u);
    if (magnitude > limit)
        return VORX_NOT_IMPLEMENTED_YET;
    dec_val->mantissa = negative ? (Integer)(0 - magnitude) : (Integer)magnitude;
    dec_val->exponent = (int16_t)exponent;
    return VORX_OK;
}

errorCode decodeFloatValue(EXIStream* strm, Float* fl_val)
{
    // Unlike an Integer, a Float bounds both parts (EXI 1.0 §7.1.4): a
    // mantissa beyond 64 bits is malformed input.
    Integer mantissa = 0;
    Integer exponent = 0;
    errorCode err = decodeIntegerValue(strm, &mantissa);
    if (err == VORX_OK)
        err = decodeIntegerValue(strm, &exponent);
    if (err == VORX_NOT_IMPLEMENTED_YET)
        return VORX_INVALID_EXI_INPUT;
    TRY(err);
    if (exponent < INT16_MIN || exponent > INT16_MAX)
        return VORX_INVALID_EXI_INPUT;
    fl_val->mantissa = mantissa;
    fl_val->exponent = (int16_t)exponent;
    return VORX_OK;
}

/* The fractional-seconds field turned back: its digits from the lowest up,
 * zeros included, are the digits of `value`; their count less one is the
 * offset (EXI 1.0 §7.1.8). FALSE when the value does not fit 32 bits. */
static bool toFractionalSecs(UnsignedInteger field, FractionalSecs* fSecs)
{
    static_assert(std::numeric_limits<UnsignedInteger>::digits10 + 1 <= UCHAR_MAX + 1,
                  "the digits of any field fit the offset");
    uint64_t value = 0;
    unsigned int digits = 0;
    do {
        value = value * 10 + field % 10;
        if (value > UINT32_MAX)
            return false;
        field /= 10;
        digits++;
    } while (field != 0);
    fSecs->value = (unsigned int)value;
    fSecs->offset = (unsigned char)(digits - 1);
    return true;
}

errorCode decodeDateTimeValue(EXIStream* strm, EXIType dtType, VORXDateTime* dt_val)
{
    DateTimeParts parts;
    if (!dateTimePartsOf(dtType, &parts))
        return VORX_UNEXPECTED_ERROR;
    struct tm* t = &dt_val->dateTime;
    dt_val->presenceMask = 0;

    t->tm_year = INT_MIN; // absent fields are marked with the smallest int
    if (parts.year) {
        Integer year = 0;
        TRY(decodeIntegerValue(strm, &year));
        // The field is the year minus 2000, tm_year counts from 1900; any
        // year is valid input, the record holds those of an int.
        if (year < (Integer)INT_MIN - 100 || year > (Integer)INT_MAX - 100)
            return VORX_NOT_IMPLEMENTED_YET;
        t->tm_year = (int)(year + 100);
    }

    t->tm_mon = INT_MIN;
    t->tm_mday = INT_MIN;
    if (parts.monthDay) {
        uint32_t monthDay = 0;
        TRY(decodeNBitUnsignedInteger(strm, 9, &monthDay));
        t->tm_mon = (int)(monthDay / 32) - 1;
        t->tm_mday = (int)(monthDay % 32);
    }

    t->tm_hour = INT_MIN;
    t->tm_min = INT_MIN;
    t->tm_sec = INT_MIN;
    if (parts.time) {
        uint32_t hms = 0;
        boolean hasFraction = FALSE;
        TRY(decodeNBitUnsignedInteger(strm, 17, &hms));
        t->tm_hour = (int)(hms >> 12);
        t->tm_min = (int)((hms >> 6) & 63);
        t->tm_sec = (int)(hms & 63);
        TRY(decodeBoolean(strm, &hasFraction));
        if (hasFraction) {
            UnsignedInteger field = 0;
            dt_val->presenceMask |= FRACT_PRESENCE;
            TRY(decodeUnsignedInteger(strm, &field));
            // Any number of digits is valid input; the record holds 32 bits.
            if (!toFractionalSecs(field, &dt_val->fSecs))
                return VORX_NOT_IMPLEMENTED_YET;
        }
    }

    boolean hasZone = FALSE;
    TRY(decodeBoolean(strm, &hasZone));
    if (hasZone) {
        uint32_t zone = 0;
        dt_val->presenceMask |= TZONE_PRESENCE;
        TRY(decodeNBitUnsignedInteger(strm, 11, &zone));
        const uint32_t zoneFieldMax = (uint32_t)(DATE_TIME_ZONE_MAX - DATE_TIME_ZONE_MIN);
        if (zone > zoneFieldMax)
            zone = zoneFieldMax;
        dt_val->TimeZone = (int16_t)((int)zone + DATE_TIME_ZONE_MIN);
    }
    return VORX_OK;
}

errorCode decodeRestrictedStringOnlyToHeap(EXIStream* strm, Index str_length, const uint16_t* charSet,
                                           uint32_t size, String* string_val)
{
    getEmptyString(string_val);
    if (str_length == 0)
        return VORX_OK;
    const unsigned char bits = getBitsNumber(size);
    Utf8Sink sink;
    TRY(openHeapSink(&sink, str_length));
    for (Index i = 0; i < str_length; i++) {
        uint32_t index = 0;
        TRY_CATCH(decodeNBitUnsignedInteger(strm, bits, &index), memFree(sink.data));
        /* An index of the set, or the set's size and the code point. */
        uint32_t cp = 0;
        if (index < size) {
            cp = charSet[index];
        } else if (index == size) {
            TRY_CATCH(decodeCodePoint(strm, &cp), memFree(sink.data));
        } else {
            memFree(sink.data);
            return VORX_INVALID_EXI_INPUT;
        }
        TRY_CATCH(appendCodePoint(&sink, cp, str_length - i, growHeapSink), memFree(sink.data));
    }
    string_val->str = reinterpret_cast<CharType*>(sink.data);
    string_val->length = sink.used;
    return VORX_OK;
}
