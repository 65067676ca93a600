/*
 * Feeds hand-built bit strings to the field decoders and checks the value, the error code and, in
 * places, where the stream stops. Inputs are written as text of 0s and 1s, packed by bitsToBytes
 * and read through a ManagedReader, either as a whole or through a callback that refills a small
 * buffer. The first tests cover mostly well-formed fields; the DecodeHostile ones separate
 * malformed input, values too large for the records and input that ends early. Out-parameters are
 * often preset to a wrong value, so that a decoder that reports success without writing is caught.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bitString.h"
#include "managedStream.h"
#include "memManagement.h"
#include "streamDecode.h"
#include "streamRead.h"

namespace {

const unsigned char BIT_PACKED = 0;
const unsigned char BYTE_ALIGNED = ENUM_OPT_BYTE_ALIGNMENT;

/* An Integer field: the sign bit and the magnitude. */
std::string integerBits(bool negative, uint64_t magnitude)
{
    // A negative value v is stored as -v - 1, so magnitude 0 with the sign set means -1, and 2^63
    // - 1 means INT64_MIN. The sign is a single bit here, which suits bit-packed streams only; the
    // byte-aligned cases spell it as a whole octet.
    return std::string(negative ? "1" : "0") + unsignedBits(magnitude);
}

// Each octet carries seven bits, lowest group first, and its top bit says that more follow. Nine
// groups of zeros cover bits 0 to 62, so the 1 in the tenth is bit 63.
const std::string TWO_POW_63 = octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
/* Eleven groups, the last holding bit 70. */
const std::string TWO_POW_70 = octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});

} // namespace

TEST(DecodeBasic, NBitAndBoolean)
{
    // wantIndx and wantBp are the octet index and the bit position within that octet after the
    // read, so a case also fails if the decoder takes too much or too little input.
    struct Case
    {
        const char* name;
        unsigned char enumOpt;
        std::string bits;
        unsigned char n;
        uint32_t want;
        Index wantIndx;
        unsigned char wantBp;
    };
    // A byte-aligned n-bit value takes the fewest whole octets that hold n bits, lowest octet
    // first: 9 bits take two, and FF 01 gives 0xFF + 0x01 * 256 = 0x1FF. With n = 0 the value is 0
    // and the position does not move.
    const Case cases[] = {
        {"5-bit 19", BIT_PACKED, "10011", 5, 19, 0, 5},
        {"0-bit reads nothing", BIT_PACKED, "1111", 0, 0, 0, 0},
        {"byte-aligned 0-bit reads nothing", BYTE_ALIGNED, octetBits({0xFF}), 0, 0, 0, 0},
        {"byte-aligned 9-bit", BYTE_ALIGNED, octetBits({0xFF, 0x01}), 9, 0x1FF, 2, 0},
        {"byte-aligned 16-bit: no sign extension", BYTE_ALIGNED, octetBits({0x80, 0x00}), 16, 0x0080, 2, 0},
        {"byte-aligned 32-bit", BYTE_ALIGNED, octetBits({0xEF, 0xCD, 0xAB, 0x89}), 32, 0x89ABCDEF, 4, 0},
        {"compression selects byte-aligned", ENUM_OPT_COMPRESSION, octetBits({0x01, 0x02}), 12, 0x0201, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedReader r(bitsToBytes(c.bits), c.enumOpt);
        // The preset shows that the 0-bit cases really store 0 and do not just leave the variable
        // alone.
        uint32_t got = 12345;
        ASSERT_EQ(decodeNBitUnsignedInteger(r.strm(), c.n, &got), VORX_OK);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(r.strm()->context.bufferIndx, c.wantIndx);
        EXPECT_EQ(r.strm()->context.bitPointer, c.wantBp);
    }

    for (unsigned char enumOpt : {BIT_PACKED, BYTE_ALIGNED}) {
        // BIT_PACKED is 0, so enumOpt serves as the condition: a boolean takes a whole octet when
        // byte-aligned and one bit otherwise.
        ManagedReader r(bitsToBytes(enumOpt ? octetBits({0x01, 0x00}) : "10"), enumOpt);
        // Each variable starts as the opposite of what is expected, so both reads must store their
        // result.
        boolean first = FALSE, second = TRUE;
        ASSERT_EQ(decodeBoolean(r.strm(), &first), VORX_OK);
        ASSERT_EQ(decodeBoolean(r.strm(), &second), VORX_OK);
        EXPECT_EQ(first, TRUE);
        EXPECT_EQ(second, FALSE);
    }
}

TEST(DecodeBasic, UnsignedAndIntegerValues)
{
    struct UCase
    {
        std::string bits;
        UnsignedInteger want;
    };
    // 300 is AC 02: the low seven bits of AC are 44, and 2 * 128 adds 256. UINT64_MAX needs nine
    // full groups for 63 bits and a tenth that holds just bit 63.
    const UCase unsignedCases[] = {
        {octetBits({0x00}), 0},
        {octetBits({0x7F}), 127},
        {octetBits({0x80, 0x01}), 128},
        {octetBits({0xAC, 0x02}), 300},
        {octetBits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), UINT64_MAX},
        {TWO_POW_63, UINT64_C(1) << 63},
        {octetBits({0x80, 0x80, 0x00}), 0}, // groups of zeros are still a value
    };
    for (const UCase& c : unsignedCases) {
        SCOPED_TRACE(c.bits);
        ManagedReader r(bitsToBytes(c.bits));
        UnsignedInteger got = 1;
        ASSERT_EQ(decodeUnsignedInteger(r.strm(), &got), VORX_OK);
        EXPECT_EQ(got, c.want);
    }

    struct ICase
    {
        unsigned char enumOpt;
        std::string bits;
        Integer want;
    };
    const ICase integerCases[] = {
        {BIT_PACKED, integerBits(true, 0), -1},
        {BIT_PACKED, integerBits(false, 0), 0},
        {BIT_PACKED, integerBits(true, (UINT64_C(1) << 63) - 1), INT64_MIN},
        {BIT_PACKED, integerBits(false, (UINT64_C(1) << 63) - 1), INT64_MAX},
        {BYTE_ALIGNED, octetBits({0x00, 0x05}), 5},
        {BYTE_ALIGNED, octetBits({0x01, 0x00}), -1},
    };
    for (const ICase& c : integerCases) {
        SCOPED_TRACE(c.bits);
        ManagedReader r(bitsToBytes(c.bits), c.enumOpt);
        Integer got = 1;
        ASSERT_EQ(decodeIntegerValue(r.strm(), &got), VORX_OK);
        EXPECT_EQ(got, c.want);
    }
}

TEST(DecodeBasic, WordAtATimeAgreesWithOctetAtATimeAtEveryBitOffset)
{
    /* Unsigned integers of one to ten groups and a string whose ASCII runs
     * are longer than a word and broken by a two-byte character, read at
     * each bit offset, with the input ending right after the fields (octet
     * by octet near the end) and with room behind them (a word at a time). */
    const UnsignedInteger values[] = {5, 300, UINT64_C(1) << 20, UINT64_C(1) << 41, UINT64_C(1) << 48,
                                      UINT64_C(1) << 49, UINT64_C(1) << 56, UINT64_MAX};
    const std::string text = "abcdefghij\xC5\x81klmnopqrstuvwxyz0123456789";
    std::string fields;
    // The values take 1, 2, 3, 6, 7, 8, 9 and 10 groups. Eight groups fill a 64-bit word exactly,
    // so the list has lengths on both sides of that border.
    for (UnsignedInteger v : values)
        fields += unsignedBits(v);
    // The length prefix counts characters, not bytes: 10 letters, one character at 0x141 and 26
    // more make 37, while the decoded UTF-8 is 38 bytes long.
    fields += unsignedBits(37); /* the characters */
    for (char c : std::string("abcdefghij"))
        fields += unsignedBits((unsigned char)c);
    fields += unsignedBits(0x141);
    for (char c : std::string("klmnopqrstuvwxyz0123456789"))
        fields += unsignedBits((unsigned char)c);
    // A marker behind the last field. It reads back as 5 only if the decoders before it stopped on
    // the exact bit.
    fields += "101";
    for (unsigned int offset = 0; offset < 8; offset++) {
        for (int way = 0; way < 3; way++) {
            /* 0: ends right after the fields; 1: room behind them; 2: through
             * a 16-byte buffer that the read callback refills. */
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", way " << way);
            const size_t padding = way == 1 ? 16 : 0;
            // The leading 1 bits push all fields off the octet border by the offset. The callback
            // way uses a buffer much shorter than the input, so refills happen while fields are
            // being read.
            ManagedReader r(bitsToBytes(std::string(offset, '1') + fields + std::string(8 * padding, '0')), 0,
                            way == 2 ? 16 : 64, way == 2);
            uint32_t lead = 0;
            // At offset 0 this asks for zero bits, which must succeed and consume nothing.
            ASSERT_EQ(readBits(r.strm(), (unsigned char)offset, &lead), VORX_OK);
            for (UnsignedInteger v : values) {
                UnsignedInteger got = 0;
                ASSERT_EQ(decodeUnsignedInteger(r.strm(), &got), VORX_OK);
                EXPECT_EQ(got, v);
            }
            String s{nullptr, 0};
            ASSERT_EQ(decodeString(r.strm(), &s), VORX_OK);
            EXPECT_EQ(std::string(s.str, s.length), text);
            uint32_t tail = 0;
            ASSERT_EQ(readBits(r.strm(), 3, &tail), VORX_OK);
            EXPECT_EQ(tail, 5u);
        }
    }
}

TEST(DecodeBasic, StringsAndBinary)
{
    {
        ManagedReader r(bitsToBytes(octetBits({0x03, 0x61, 0x62, 0x63, 0x00})));
        String s{nullptr, 0};
        ASSERT_EQ(decodeString(r.strm(), &s), VORX_OK);
        EXPECT_EQ(std::string(s.str, s.length), "abc");
        // A bogus pointer and length go in, because an empty string must be reported as a null
        // pointer with length 0 and not leave the old contents behind. The pointer is never
        // followed.
        String empty{reinterpret_cast<CharType*>(1), 9};
        ASSERT_EQ(decodeString(r.strm(), &empty), VORX_OK);
        EXPECT_EQ(empty.length, 0u);
        EXPECT_EQ(empty.str, nullptr);
    }
    {
        // Code point 0x141 is kept as its UTF-8, C5 81.
        ManagedReader r(bitsToBytes(octetBits({0x61, 0xC1, 0x02, 0x63})));
        char chars[4];
        // On entry length is the capacity of the caller's storage; on return it is the number of
        // bytes used. Four bytes are an exact fit here: one for a, two for 0x141 and one for c.
        String s{chars, sizeof chars};
        ASSERT_EQ(decodeStringOnly(r.strm(), 3, &s), VORX_OK);
        // The literal is split because a hex escape takes in every hex digit that follows it, and
        // c is one.
        EXPECT_EQ(std::string(s.str, s.length), "a\xC5\x81" "c");
    }
    {
        // Caller storage too small for the UTF-8 of the characters.
        ManagedReader r(bitsToBytes(octetBits({0x61, 0xC1, 0x02, 0x63})));
        char chars[3];
        // The capacity passed is 2, not the size of the array. The a uses one byte, and the next
        // character needs two where one is left.
        String s{chars, 2};
        EXPECT_EQ(decodeStringOnly(r.strm(), 3, &s), VORX_OUT_OF_BOUND_BUFFER);
    }
    {
        ManagedReader r(bitsToBytes(octetBits({0x00, 0x02, 0xDE, 0xAD})));
        char* bytes = nullptr;
        Index nbytes = 99;
        ASSERT_EQ(decodeBinary(r.strm(), &bytes, &nbytes), VORX_OK);
        EXPECT_EQ(nbytes, 0u);
        // Unlike an empty string, an empty binary value comes back with a non-null pointer, which
        // the caller has to free like any other.
        EXPECT_NE(bytes, nullptr);
        // Must come before the next call, which stores a new pointer in the same variable.
        std::free(bytes);
        ASSERT_EQ(decodeBinary(r.strm(), &bytes, &nbytes), VORX_OK);
        ASSERT_EQ(nbytes, 2u);
        EXPECT_EQ((unsigned char)bytes[0], 0xDE);
        EXPECT_EQ((unsigned char)bytes[1], 0xAD);
        std::free(bytes);
    }
}

TEST(DecodeBasic, RestrictedCharacterSetStrings)
{
    static const uint16_t SSN[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    {
        // Eleven characters plus one escape make twelve codes, so an index takes 4 bits. 0010 is
        // index 2, the character 1; 0000 is the hyphen; 1011 is index 11, the escape, followed by
        // the code point as an unsigned integer. E9 01 is 0x69 + 128 = 0xE9, which is C3 A9 in
        // UTF-8.
        ManagedReader r(bitsToBytes("0010 0000 1011" + octetBits({0x61}) + "1011" + octetBits({0xE9, 0x01})));
        String s{nullptr, 0};
        ASSERT_EQ(decodeRestrictedStringOnlyToHeap(r.strm(), 4, SSN, 11, &s), VORX_OK);
        EXPECT_EQ(std::string(s.str, s.length), "1-a\xC3\xA9");
        // This decoder puts the characters on the heap and the caller owns them, so they are
        // released with memFree.
        memFree(s.str);
    }
    // Indexes 12 to 15 name no character; an escaped surrogate is no
    // character either.
    for (const std::string& bits : {std::string("0010 1100"), std::string("1111"),
                                    "1011" + octetBits({0x80, 0xB0, 0x03})}) {
        // The extra zero octet keeps input available after the bad index, so the error comes from
        // the index and not from the end of the stream.
        ManagedReader r(bitsToBytes(bits + "00000000"));
        String s{nullptr, 0};
        EXPECT_EQ(decodeRestrictedStringOnlyToHeap(r.strm(), 2, SSN, 11, &s), VORX_INVALID_EXI_INPUT) << bits;
        // The first of these inputs decodes one good character before it fails, and even then no
        // pointer may reach the caller.
        EXPECT_EQ(s.str, nullptr);
    }
}

TEST(DecodeComposite, DecimalAndFloat)
{
    struct Case
    {
        const char* name;
        unsigned char enumOpt;
        std::string bits;
        int64_t mantissa;
        int16_t exponent;
    };
    // A Decimal is a sign, the integral part and the fraction digits in reverse order, which keeps
    // leading zeros: AE 03 is 46 + 3 * 128 = 430, reversed 034, so the mantissa is 34 and the
    // exponent -3. The sign negates the value directly, without the offset by one that an Integer
    // has, so -0.5 stores 0 and 5.
    const Case decimals[] = {
        {"12.5", BIT_PACKED, "0" + octetBits({0x0C, 0x05}), 125, -1},
        {"0.034", BIT_PACKED, "0" + octetBits({0x00, 0xAE, 0x03}), 34, -3},
        {"-0.5", BIT_PACKED, "1" + octetBits({0x00, 0x05}), -5, -1},
        {"1200 (no fraction)", BIT_PACKED, "0" + octetBits({0xB0, 0x09, 0x00}), 1200, 0},
        {"1.5 (trailing zero lost)", BIT_PACKED, "0" + octetBits({0x01, 0x05}), 15, -1},
        {"0.007", BIT_PACKED, "0" + octetBits({0x00, 0xBC, 0x05}), 7, -3},
        {"most negative", BIT_PACKED, "1" + TWO_POW_63 + octetBits({0x00}), INT64_MIN, 0},
        {"19 fraction digits", BIT_PACKED, "0" + octetBits({0x00}) + unsignedBits(9223372036854775807u),
         7085774586302733229, -19},
        {"byte-aligned -0.5", BYTE_ALIGNED, octetBits({0x01, 0x00, 0x05}), -5, -1},
    };
    for (const Case& c : decimals) {
        SCOPED_TRACE(c.name);
        ManagedReader r(bitsToBytes(c.bits), c.enumOpt);
        Decimal got{1, 1};
        ASSERT_EQ(decodeDecimalValue(r.strm(), &got), VORX_OK);
        EXPECT_EQ(got.mantissa, c.mantissa);
        EXPECT_EQ(got.exponent, c.exponent);
    }

    // Mantissa and exponent are both Integers, so a negative one is offset by one: exponent -1 is
    // stored as magnitude 0 and -32768 as 32767. The last two cases sit on the limits of the
    // 16-bit exponent.
    const Case floats[] = {
        {"1.5", BIT_PACKED, integerBits(false, 15) + integerBits(true, 0), 15, -1},
        {"largest exponent", BIT_PACKED, integerBits(true, 2) + integerBits(false, 32767), -3, 32767},
        {"smallest exponent", BIT_PACKED, integerBits(false, 0) + integerBits(true, 32767), 0, -32768},
    };
    for (const Case& c : floats) {
        SCOPED_TRACE(c.name);
        ManagedReader r(bitsToBytes(c.bits), c.enumOpt);
        Float got{1, 1};
        ASSERT_EQ(decodeFloatValue(r.strm(), &got), VORX_OK);
        EXPECT_EQ(got.mantissa, c.mantissa);
        EXPECT_EQ(got.exponent, c.exponent);
    }
}

TEST(DecodeComposite, DateTimeKinds)
{
    // Value expected in each tm field that the decoded type does not carry, such as the month of a
    // plain year.
    const int ABSENT = INT_MIN;
    struct Case
    {
        const char* name;
        EXIType type;
        std::string bits;
        int year, mon, mday, hour, min, sec;
        unsigned char mask;
        FractionalSecs fSecs;
        int16_t zone;
    };
    // The year field counts from 2000 and tm_year from 1900, so 12 becomes 112. Month and day are
    // month * 32 + day: 287 = 8 * 32 + 31, with tm_mon one lower. Time is (hour * 64 + minute) *
    // 64 + second, so 660 is 00:10:20. The zone is hours * 64 + minutes + 896: 1024 gives 128, or
    // +02:00, and 2000 gives 1104, lowered to 14 * 64 + 59 = 955.
    const Case cases[] = {
        {"dateTime 2012-08-31T00:10:20.839+02:00", VALUE_TYPE_DATE_TIME,
         integerBits(false, 12) + bitsOf(287, 9) + bitsOf(660, 17) + "1" + unsignedBits(938) + "1" + bitsOf(1024, 11),
         112, 7, 31, 0, 10, 20, FRACT_PRESENCE | TZONE_PRESENCE, {2, 839}, 128},
        {"gYear without zone", VALUE_TYPE_YEAR, integerBits(true, 4) + "0", 95, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT,
         0, {0, 0}, 0},
        {"date", VALUE_TYPE_DATE, integerBits(false, 0) + bitsOf(33, 9) + "0", 100, 0, 1, ABSENT, ABSENT, ABSENT, 0,
         {0, 0}, 0},
        {"gMonthDay at zone -14:00", VALUE_TYPE_MONTH, bitsOf(12 * 32 + 24, 9) + "1" + bitsOf(0, 11), ABSENT, 11, 24,
         ABSENT, ABSENT, ABSENT, TZONE_PRESENCE, {0, 0}, -896},
        {"time without fraction and zone", VALUE_TYPE_TIME, bitsOf((23 * 64 + 59) * 64 + 58, 17) + "00", ABSENT, ABSENT,
         ABSENT, 23, 59, 58, 0, {0, 0}, 0},
        {"zone field 2000 lowered to +14:59", VALUE_TYPE_TIME, bitsOf(0, 17) + "01" + bitsOf(2000, 11), ABSENT, ABSENT,
         ABSENT, 0, 0, 0, TZONE_PRESENCE, {0, 0}, 955},
        {"year field at the top of int", VALUE_TYPE_YEAR, integerBits(false, INT_MAX - 100) + "0", INT_MAX, ABSENT,
         ABSENT, ABSENT, ABSENT, ABSENT, 0, {0, 0}, 0},
        {"year field at the bottom of int", VALUE_TYPE_YEAR,
         integerBits(true, -(int64_t(INT_MIN) - 100) - 1) + "0", INT_MIN, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, 0,
         {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedReader r(bitsToBytes(c.bits));
        VORXDateTime got{};
        // Every bit is set beforehand, so the decoder must clear those of parts that are absent
        // and not just add the ones it finds.
        got.presenceMask = 0xFF;
        ASSERT_EQ(decodeDateTimeValue(r.strm(), c.type, &got), VORX_OK);
        EXPECT_EQ(got.dateTime.tm_year, c.year);
        EXPECT_EQ(got.dateTime.tm_mon, c.mon);
        EXPECT_EQ(got.dateTime.tm_mday, c.mday);
        EXPECT_EQ(got.dateTime.tm_hour, c.hour);
        EXPECT_EQ(got.dateTime.tm_min, c.min);
        EXPECT_EQ(got.dateTime.tm_sec, c.sec);
        EXPECT_EQ(got.presenceMask, c.mask);
        // Fraction and zone are compared only when their bit is expected; otherwise their contents
        // are not checked.
        if (c.mask & FRACT_PRESENCE) {
            EXPECT_EQ(got.fSecs.offset, c.fSecs.offset);
            EXPECT_EQ(got.fSecs.value, c.fSecs.value);
        }
        if (c.mask & TZONE_PRESENCE) {
            EXPECT_EQ(got.TimeZone, c.zone);
        }
    }
}

TEST(DecodeComposite, FractionalSecondsReadBack)
{
    // offset is the number of fraction digits less one, so the fraction is value / 10^(offset +
    // 1). Field 500 reversed is 005: three digits, offset 2, value 5. Field 1000000000 has ten
    // digits and gives offset 9, value 1.
    struct Case
    {
        UnsignedInteger field;
        unsigned char offset;
        unsigned int value;
    };
    // 21 is .12 (the zero of .120 was lost on writing); 500 is .005; 201 is .102.
    const Case cases[] = {{21, 1, 12}, {500, 2, 5}, {201, 2, 102}, {0, 0, 0}, {1000000000, 9, 1}, {5, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A zero time of 17 bits, a set presence bit, the fraction, then a clear presence bit for
        // the zone.
        ManagedReader r(bitsToBytes(bitsOf(0, 17) + "1" + unsignedBits(c.field) + "0"));
        VORXDateTime got{};
        ASSERT_EQ(decodeDateTimeValue(r.strm(), VALUE_TYPE_TIME, &got), VORX_OK);
        EXPECT_EQ(got.presenceMask, FRACT_PRESENCE);
        EXPECT_EQ(got.fSecs.offset, c.offset);
        EXPECT_EQ(got.fSecs.value, c.value);
    }
}

/* ------------------------------------------------- hostile streams */

namespace {

/* One field decoded by one of the coders; the record is dropped. */
struct FieldCase
{
    const char* name;
    unsigned char enumOpt;
    std::string bits;
    // Brings decoders with different record types to one signature, so a single table can hold
    // them all.
    std::function<errorCode(EXIStream*)> decode;
};

/* A coder with its record on the stack. */
template <typename T, errorCode (*DECODE)(EXIStream*, T*)>
errorCode decodeInto(EXIStream* s)
{
    // The record is left uninitialised and is never read; only the error code leaves the function.
    T v;
    return DECODE(s, &v);
}
// The kind is a template argument because a decoder in the table takes nothing but the stream.
template <EXIType KIND>
errorCode decodeDateTimeInto(EXIStream* s)
{
    VORXDateTime v;
    return decodeDateTimeValue(s, KIND, &v);
}
const auto asUnsigned = decodeInto<UnsignedInteger, decodeUnsignedInteger>;
const auto asInteger = decodeInto<Integer, decodeIntegerValue>;
const auto asBoolean = decodeInto<boolean, decodeBoolean>;
const auto asDecimal = decodeInto<Decimal, decodeDecimalValue>;
const auto asFloat = decodeInto<Float, decodeFloatValue>;
const auto asYear = decodeDateTimeInto<VALUE_TYPE_YEAR>;
const auto asTime = decodeDateTimeInto<VALUE_TYPE_TIME>;

} // namespace

TEST(DecodeHostile, MalformedFieldsAreInvalidInput)
{
    // 2^40 has its low 32 bits clear, so an exponent cut to a narrower type before the range check
    // would look like 0 and pass. Byte-aligned signs and booleans have a whole octet to
    // themselves, but only 0 and 1 are valid in it.
    const FieldCase cases[] = {
        {"byte-aligned boolean byte 2", BYTE_ALIGNED, octetBits({0x02}), asBoolean},
        {"byte-aligned boolean byte 0xFF", BYTE_ALIGNED, octetBits({0xFF}), asBoolean},
        {"byte-aligned integer sign byte 2", BYTE_ALIGNED, octetBits({0x02, 0x05}), asInteger},
        {"byte-aligned decimal sign byte 2", BYTE_ALIGNED, octetBits({0x02, 0x05, 0x00}), asDecimal},
        // A Float's mantissa and exponent are bounded (EXI 1.0 §7.1.4).
        {"float mantissa 2^63", BIT_PACKED, "0" + TWO_POW_63 + integerBits(false, 0), asFloat},
        {"float mantissa beyond 64 bits", BIT_PACKED, "1" + TWO_POW_70 + integerBits(false, 0), asFloat},
        {"float exponent 32768", BIT_PACKED, integerBits(false, 1) + integerBits(false, 32768), asFloat},
        {"float exponent -32769", BIT_PACKED, integerBits(false, 1) + integerBits(true, 32768), asFloat},
        {"float exponent 2^40", BIT_PACKED, integerBits(false, 1) + integerBits(false, UINT64_C(1) << 40), asFloat},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedReader r(bitsToBytes(c.bits), c.enumOpt);
        EXPECT_EQ(c.decode(r.strm()), VORX_INVALID_EXI_INPUT);
    }

    // Asking for a type that is no date or time is a mistake of the caller, not of the input, and
    // so it has a different error code.
    ManagedReader r(std::vector<unsigned char>(8, 0));
    VORXDateTime v;
    EXPECT_EQ(decodeDateTimeValue(r.strm(), VALUE_TYPE_STRING, &v), VORX_UNEXPECTED_ERROR);
}

/* Integers, decimals and date-time fields have no bound in EXI: a value
 * beyond what the records hold is valid input that the codec reports as
 * VORX_NOT_IMPLEMENTED_YET, unlike a field that is malformed. */
TEST(DecodeHostile, ValuesBeyondTheRecordsAreNotImplemented)
{
    std::string twentyGroups;
    for (int i = 0; i < 19; i++)
        twentyGroups += octetBits({0xFF});
    twentyGroups += octetBits({0x7F});
    // Many cases lie one step past a limit. The year field INT_MAX - 99 plus 100 is INT_MAX + 1.
    // 2^62 fits by itself, but one fraction digit multiplies it by ten. Nineteen nines fit 64 bits
    // unsigned but not the signed mantissa, and UINT64_MAX reversed, 51615590737044764481, does
    // not fit 64 bits at all.
    const FieldCase cases[] = {
        {"unsigned 2^64", BIT_PACKED, octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}),
         asUnsigned},
        {"unsigned 2^70 - 1", BIT_PACKED, octetBits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         asUnsigned},
        {"unsigned 2^70", BIT_PACKED, TWO_POW_70, asUnsigned},
        {"unsigned of twenty full groups", BIT_PACKED, twentyGroups, asUnsigned},
        {"unsigned 2^64, byte-aligned", BYTE_ALIGNED,
         octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}), asUnsigned},
        {"integer 2^63", BIT_PACKED, "0" + TWO_POW_63, asInteger},
        {"integer -2^63 - 1", BIT_PACKED, "1" + TWO_POW_63, asInteger},
        {"integer 2^64 - 1", BIT_PACKED, integerBits(false, UINT64_MAX), asInteger},
        {"integer -2^64", BIT_PACKED, integerBits(true, UINT64_MAX), asInteger},
        {"integer 2^70", BIT_PACKED, "0" + TWO_POW_70, asInteger},
        {"integer 2^63, byte-aligned", BYTE_ALIGNED, octetBits({0x00}) + TWO_POW_63, asInteger},
        {"decimal 2^63", BIT_PACKED, "0" + TWO_POW_63 + octetBits({0x00}), asDecimal},
        {"decimal -2^63 - 0.1", BIT_PACKED, "1" + TWO_POW_63 + octetBits({0x01}), asDecimal},
        {"decimal integral 2^64", BIT_PACKED,
         "0" + octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}) + octetBits({0x00}),
         asDecimal},
        {"decimal integral 2^62 with one fraction digit", BIT_PACKED,
         "0" + unsignedBits(UINT64_C(1) << 62) + octetBits({0x01}), asDecimal},
        {"decimal fraction of 19 nines", BIT_PACKED, "0" + octetBits({0x00}) + unsignedBits(9999999999999999999u),
         asDecimal},
        {"decimal fraction whose reversal passes 64 bits", BIT_PACKED,
         "0" + octetBits({0x00}) + unsignedBits(UINT64_MAX), asDecimal},
        {"decimal fraction beyond 64 bits", BIT_PACKED, "0" + octetBits({0x00}) + TWO_POW_70, asDecimal},
        {"year field INT_MAX - 99", BIT_PACKED, integerBits(false, INT_MAX - 99) + "0", asYear},
        {"year field INT_MIN - 101", BIT_PACKED, integerBits(true, -(int64_t(INT_MIN) - 101) - 1) + "0", asYear},
        {"year field 2^63", BIT_PACKED, "0" + TWO_POW_63 + "0", asYear},
        {"fractional seconds beyond 32 bits", BIT_PACKED, bitsOf(0, 17) + "1" + unsignedBits(9999999999u) + "0",
         asTime},
        {"fractional seconds of 11 digits", BIT_PACKED, bitsOf(0, 17) + "1" + unsignedBits(12345678901u) + "0",
         asTime},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of supplying input must give the same answer. The twenty-group number is
        // longer than the 16-byte buffer, so with the callback a refill falls inside it.
        for (bool withCallback : {false, true}) {
            SCOPED_TRACE(withCallback ? "read callback" : "whole input");
            ManagedReader r(bitsToBytes(c.bits), c.enumOpt, 16, withCallback);
            EXPECT_EQ(c.decode(r.strm()), VORX_NOT_IMPLEMENTED_YET);
        }
    }

    // Groups of zeros past the tenth add nothing: the value still fits.
    ManagedReader padded(bitsToBytes(octetBits({0x85, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80,
                                                0x80, 0x00, 0x2A})));
    // Octet 0x85 gives 5 and the tenth, 0x81, gives bit 63 and says that more follow. Three zero
    // groups come after it; 0x2A then reads as 42 only if they were consumed as part of the first
    // number.
    UnsignedInteger value = 0;
    ASSERT_EQ(decodeUnsignedInteger(padded.strm(), &value), VORX_OK);
    EXPECT_EQ(value, (UINT64_C(1) << 63) | 5u);
    ASSERT_EQ(decodeUnsignedInteger(padded.strm(), &value), VORX_OK);
    EXPECT_EQ(value, 42u);

    // A number whose octets all say that more follow is cut off by the end
    // of the input, however long: that is no limit of the codec.
    const std::vector<unsigned char> endless(40, 0xFF);
    for (bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback ? "read callback" : "whole input");
        ManagedReader r(endless, BIT_PACKED, 16, withCallback);
        // The value is too large from the tenth octet on, yet the decoder has to go on to the
        // final group before it may report that; here the input ends first. The code for the end
        // depends on whether a callback is in use.
        EXPECT_EQ(asUnsigned(r.strm()), withCallback ? VORX_UNEXPECTED_ERROR : VORX_BUFFER_END_REACHED);
    }
}

TEST(DecodeHostile, HugeLengthsWithShortInputEndWithoutAHugeAllocation)
{
    // Each claimed length is far beyond what the heap would give at once;
    // only storage for what actually arrives may be taken.
    const uint64_t lengths[] = {UINT64_C(1) << 40, (UINT64_C(1) << 62) + 5, UINT64_MAX};
    // The lengths also probe size arithmetic: at four bytes per character, 2^62 + 5 would wrap in
    // 64 bits to 20, and UINT64_MAX plus one would wrap to 0.
    for (uint64_t length : lengths) {
        for (bool withCallback : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << length << (withCallback ? ", callback" : ""));
            std::vector<unsigned char> bytes = bitsToBytes(unsignedBits(length) + octetBits({0x61, 0x62, 0x63}));
            errorCode wantEnd = withCallback ? VORX_UNEXPECTED_ERROR : VORX_BUFFER_END_REACHED;
            {
                ManagedReader r(bytes, BIT_PACKED, 16, withCallback);
                r.t.maxChunk = 1;
                String s{nullptr, 0};
                EXPECT_EQ(decodeString(r.strm(), &s), wantEnd);
            }
            {
                ManagedReader r(bytes, BIT_PACKED, 16, withCallback);
                // Starts non-null to show that the failing call itself resets the pointer.
                char* binary = reinterpret_cast<char*>(1);
                Index nbytes = 0;
                EXPECT_EQ(decodeBinary(r.strm(), &binary, &nbytes), wantEnd);
                EXPECT_EQ(binary, nullptr); // freed, and not to be used
            }
        }
    }
}

TEST(DecodeHostile, CodePointsUtf8CannotCarryAreRefused)
{
    // The first and last surrogates, the first code point past U+10FFFF (in
    // three and in four groups), and one past 32 bits.
    const std::vector<unsigned char> codes[] = {{0x80, 0xB0, 0x03},       {0xFF, 0xBF, 0x03},
                                                {0x80, 0x80, 0x44},       {0x80, 0x80, 0xC4, 0x00},
                                                {0x80, 0x80, 0x80, 0x80, 0x10}};
    // The groups add up as 7-bit digits: 80 B0 03 is 0x30 * 128 + 3 * 16384 = 0xD800, and 80 80 44
    // is 0x44 * 16384 = 0x110000. The last one is 2^32, which cut to 32 bits would turn into code
    // point 0.
    for (const auto& code : codes) {
        SCOPED_TRACE(testing::PrintToString(code));
        // Length 2 and a valid a come first, so the refusal happens when part of the string is
        // already decoded.
        std::vector<unsigned char> octets = {0x02, 0x61};
        octets.insert(octets.end(), code.begin(), code.end());
        // Form 0 reads the length itself; the others read it here and then decode into caller
        // storage (1) or onto the heap (2). All three must refuse the same code points.
        for (int form = 0; form < 3; form++) {
            std::string bits;
            for (unsigned char o : octets)
                bits += octetBits({o});
            ManagedReader r(bitsToBytes(bits));
            String s{nullptr, 0};
            errorCode err;
            if (form == 0) {
                err = decodeString(r.strm(), &s);
            } else {
                UnsignedInteger length = 0;
                ASSERT_EQ(decodeUnsignedInteger(r.strm(), &length), VORX_OK);
                // Ample room for two characters, so the refusal cannot be mistaken for a lack of
                // storage.
                char chars[16];
                String into{chars, sizeof chars};
                err = form == 1 ? decodeStringOnly(r.strm(), length, &into)
                                : decodeStringOnlyToHeap(r.strm(), length, &s);
                EXPECT_EQ(s.str, nullptr);
            }
            EXPECT_EQ(err, VORX_INVALID_EXI_INPUT) << form;
        }
    }
    // Positive control: U+10FFFF and U+E000 around those bounds decode.
    ManagedReader r(bitsToBytes(octetBits({0x02, 0xFF, 0xFF, 0x43, 0x80, 0xC0, 0x03})));
    String s{nullptr, 0};
    ASSERT_EQ(decodeString(r.strm(), &s), VORX_OK);
    // FF FF 43 is 127 + 127 * 128 + 67 * 16384 = 0x10FFFF, four bytes in UTF-8; 80 C0 03 is
    // 0xE000, three bytes.
    EXPECT_EQ(std::string(s.str, s.length), "\xF4\x8F\xBF\xBF\xEE\x80\x80");
}

TEST(DecodeHostile, ShortInputEndsEveryDecoderCleanly)
{
    // Every field cut at every byte: an end-of-input error, never a crash.
    std::string whole = integerBits(true, 123456789) + unsignedBits(UINT64_MAX) + octetBits({0x03, 'a', 'b', 'c'}) +
                        "0" + unsignedBits(1234) + unsignedBits(5) + integerBits(false, 7) + integerBits(true, 2);
    // The fields take 188 bits, packed into 24 octets. The last octet still holds four bits of the
    // Float's exponent, so even the shortest cut loses data and no run can succeed.
    std::vector<unsigned char> bytes = bitsToBytes(whole);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        SCOPED_TRACE(cut);
        // With a 16-byte buffer the longer cuts need a refill, so the end is met both in the first
        // buffer and after a refill.
        ManagedReader r(std::vector<unsigned char>(bytes.begin(), bytes.begin() + cut), BIT_PACKED, 16, true);
        Integer i;
        UnsignedInteger u;
        String s;
        Decimal d;
        Float f;
        // Decoders run in the order the fields were written, and each runs only if the one before
        // succeeded, so err ends up as the error of the field that was cut.
        errorCode err = decodeIntegerValue(r.strm(), &i);
        if (err == VORX_OK)
            err = decodeUnsignedInteger(r.strm(), &u);
        if (err == VORX_OK)
            err = decodeString(r.strm(), &s);
        if (err == VORX_OK)
            err = decodeDecimalValue(r.strm(), &d);
        if (err == VORX_OK)
            err = decodeFloatValue(r.strm(), &f);
        // Either end-of-input code will do, but VORX_INVALID_EXI_INPUT would not: what did arrive
        // is well formed.
        EXPECT_TRUE(err == VORX_UNEXPECTED_ERROR || err == VORX_BUFFER_END_REACHED) << err;
    }
}
