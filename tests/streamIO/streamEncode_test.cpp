/*
 * Checks the value encoders by comparing the bytes they leave in a stream with expected bits
 * worked out by hand. Successful encodings are rows of a table: runEncodeCases gives a row a new
 * TestStream, calls its lambda, requires VORX_OK and compares the written bytes with the padded
 * bits. Refused values are passed to the encoder directly, and those tests look at the error code
 * and mostly also at the stream staying empty. The fractional-seconds test builds its expectation
 * in a second stream from simpler encoders, so it relies on those being right.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "bitString.h"
#include "streamEncode.h"
#include "streamFixture.h"

namespace {

// No option bit is set, so a field starts at the very bit where the one before it ended.
const unsigned char BIT_PACKED = 0;
const unsigned char BYTE_ALIGNED = ENUM_OPT_BYTE_ALIGNMENT;

struct EncodeCase
{
    const char* name;
    unsigned char enumOpt;
    // Some lambdas capture the test's String and date-time locals by reference, so the table has
    // to be run before the test function returns.
    std::function<errorCode(EXIStream*)> encode;
    // Spaces group the bits for the reader: "1 101 0" is the five bits 11010, which pad to the
    // byte 0xD0.
    std::string wantBits; // the stream from bit 0, zero-padded to a byte
};

// The String borrows the literal's characters, and strlen gives its length in octets, so a zero
// octet would end the text early. Callers also pass UTF-8 beyond ASCII, where octets and
// characters differ.
String ascii(const char* text)
{
    return String{const_cast<CharType*>(text), std::strlen(text)};
}

// Takes the numbers as struct tm keeps them: year 112 is 2012 and month 7 is August. The empty
// braces clear presenceMask, so fraction and zone count as absent until the two helpers below set
// their bits.
VORXDateTime dateTime(int year, int mon, int mday, int hour, int min, int sec)
{
    VORXDateTime dt{};
    dt.dateTime.tm_year = year;
    dt.dateTime.tm_mon = mon;
    dt.dateTime.tm_mday = mday;
    dt.dateTime.tm_hour = hour;
    dt.dateTime.tm_min = min;
    dt.dateTime.tm_sec = sec;
    return dt;
}

// The offset is the number of fraction digits less one, and value holds the digits as an integer:
// offset 2 with 839 is .839, while offset 2 with 5 is .005. dt is the helper's own copy, so calls
// can be nested and the caller's value stays as it was.
VORXDateTime withFraction(VORXDateTime dt, unsigned char offset, unsigned int value)
{
    dt.fSecs = {offset, value};
    dt.presenceMask |= FRACT_PRESENCE;
    return dt;
}

// The zone counts 64 for an hour plus the minutes, so 128 is +02:00. The expected field is the
// zone plus 896, in 11 bits: 128 gives 1024 and 0 gives 896. Zones too far out are clamped: 960
// (+15:00) is expected as 1851, which is 955 + 896 or +14:59, and -960 as 0, which is -14:00.
VORXDateTime withZone(VORXDateTime dt, int16_t zone)
{
    dt.TimeZone = zone;
    dt.presenceMask |= TZONE_PRESENCE;
    return dt;
}

// ASSERT_EQ returns from this helper, so an encoder that fails stops the rest of the table,
// whereas wrong bytes are reported and the loop goes on.
void runEncodeCases(const std::vector<EncodeCase>& cases)
{
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream t;
        // There is no flush callback, so a row's output has to fit in these 64 bytes.
        t.initWriter(64, false, c.enumOpt);
        ASSERT_EQ(c.encode(&t.strm), VORX_OK);
        EXPECT_EQ(t.written(), bitsToBytes(c.wantBits));
    }
}

} // namespace

TEST(EncodeBasic, ByteVectors)
{
    String abc = ascii("abc");
    String empty{nullptr, 0};
    // Nine octets but six characters, so a length prefix of 9 in the result would mean that octets
    // were counted.
    String cafe = ascii("caf\xC3\xA9 \xE2\x82\xAC");
    String clef = ascii("\xF0\x9D\x84\x9E");
    // Static storage lets the lambda without captures name the array. The casts are needed because
    // 0xDE does not fit a signed char and braces refuse a narrowing conversion.
    static char twoBytes[] = {(char)0xDE, (char)0xAD};
    // Unsigned integers go out seven bits at a time, lowest group first, with the top bit set
    // while more follow: 300 = 2 * 128 + 44 gives 0xAC 0x02. Signed ones start with a sign bit,
    // and a negative value stores its magnitude less one, so -1 is a 1 and then 0x00, and
    // INT64_MIN needs no 64th bit. Byte-aligned n-bit fields take whole octets, lowest first:
    // 0x1ABCD in 17 bits is CD AB 01. An event code writes its parts in order, and a part of 0
    // bits adds nothing.
    std::vector<EncodeCase> cases = {
        {"5-bit 19", BIT_PACKED, [](EXIStream* s) { return encodeNBitUnsignedInteger(s, 5, 19); }, "10011"},
        {"0-bit", BIT_PACKED, [](EXIStream* s) { return encodeNBitUnsignedInteger(s, 0, 0); }, ""},
        {"byte-aligned 9-bit 0x1FF", BYTE_ALIGNED, [](EXIStream* s) { return encodeNBitUnsignedInteger(s, 9, 0x1FF); },
         octetBits({0xFF, 0x01})},
        {"byte-aligned 0-bit", BYTE_ALIGNED, [](EXIStream* s) { return encodeNBitUnsignedInteger(s, 0, 0); }, ""},
        {"compression selects byte-aligned", ENUM_OPT_COMPRESSION,
         [](EXIStream* s) { return encodeNBitUnsignedInteger(s, 17, 0x1ABCD); }, octetBits({0xCD, 0xAB, 0x01})},
        {"boolean TRUE", BIT_PACKED, [](EXIStream* s) { return encodeBoolean(s, TRUE); }, "1"},
        {"byte-aligned boolean TRUE", BYTE_ALIGNED, [](EXIStream* s) { return encodeBoolean(s, TRUE); },
         octetBits({0x01})},
        {"unsigned 0", BIT_PACKED, [](EXIStream* s) { return encodeUnsignedInteger(s, 0); }, octetBits({0x00})},
        {"unsigned 127", BIT_PACKED, [](EXIStream* s) { return encodeUnsignedInteger(s, 127); }, octetBits({0x7F})},
        {"unsigned 128", BIT_PACKED, [](EXIStream* s) { return encodeUnsignedInteger(s, 128); },
         octetBits({0x80, 0x01})},
        {"unsigned 300", BIT_PACKED, [](EXIStream* s) { return encodeUnsignedInteger(s, 300); },
         octetBits({0xAC, 0x02})},
        {"unsigned 2^64-1", BIT_PACKED, [](EXIStream* s) { return encodeUnsignedInteger(s, UINT64_MAX); },
         octetBits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"unsigned 300 at bit pointer 3", BIT_PACKED,
         [](EXIStream* s) {
             // Starting inside a byte makes the two octets lie across three bytes. The three
             // skipped bits are the "000" that opens the expected string.
             s->context.bitPointer = 3;
             return encodeUnsignedInteger(s, 300);
         },
         "000" + octetBits({0xAC, 0x02})},
        {"integer -1", BIT_PACKED, [](EXIStream* s) { return encodeIntegerValue(s, -1); }, "1" + octetBits({0x00})},
        {"integer 0", BIT_PACKED, [](EXIStream* s) { return encodeIntegerValue(s, 0); }, "0" + octetBits({0x00})},
        {"integer INT64_MIN", BIT_PACKED, [](EXIStream* s) { return encodeIntegerValue(s, INT64_MIN); },
         "1" + octetBits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"integer INT64_MAX", BIT_PACKED, [](EXIStream* s) { return encodeIntegerValue(s, INT64_MAX); },
         "0" + octetBits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"byte-aligned integer 5", BYTE_ALIGNED, [](EXIStream* s) { return encodeIntegerValue(s, 5); },
         octetBits({0x00, 0x05})},
        {"string abc", BIT_PACKED, [&](EXIStream* s) { return encodeString(s, &abc); },
         octetBits({0x03, 0x61, 0x62, 0x63})},
        {"empty string", BIT_PACKED, [&](EXIStream* s) { return encodeString(s, &empty); }, octetBits({0x00})},
        {"string only", BIT_PACKED, [&](EXIStream* s) { return encodeStringOnly(s, &abc); },
         octetBits({0x61, 0x62, 0x63})},
        // Six characters; U+00E9 and U+20AC take two octets each.
        {"string caf\u00e9 \u20ac", BIT_PACKED, [&](EXIStream* s) { return encodeString(s, &cafe); },
         octetBits({0x06, 0x63, 0x61, 0x66, 0xE9, 0x01, 0x20, 0xAC, 0x41})},
        {"byte-aligned string caf\u00e9 \u20ac at bit 0", BYTE_ALIGNED,
         [&](EXIStream* s) { return encodeString(s, &cafe); },
         octetBits({0x06, 0x63, 0x61, 0x66, 0xE9, 0x01, 0x20, 0xAC, 0x41})},
        // U+1D11E beyond the 16-bit plane: one character of three octets.
        {"string U+1D11E", BIT_PACKED, [&](EXIStream* s) { return encodeString(s, &clef); },
         octetBits({0x01, 0x9E, 0xA2, 0x07})},
        {"binary of 0 bytes", BIT_PACKED, [](EXIStream* s) { return encodeBinary(s, nullptr, 0); }, octetBits({0x00})},
        {"binary DE AD", BIT_PACKED, [](EXIStream* s) { return encodeBinary(s, twoBytes, 2); },
         octetBits({0x02, 0xDE, 0xAD})},
        {"event code 2/2 bits, 0/0 bits", BIT_PACKED,
         [](EXIStream* s) { return writeEventCode(s, EventCode{{2, 0, 0}, {2, 0, 0}, 2}); }, "10"},
        {"byte-aligned event code 2/2 bits, 0/0 bits", BYTE_ALIGNED,
         [](EXIStream* s) { return writeEventCode(s, EventCode{{2, 0, 0}, {2, 0, 0}, 2}); }, octetBits({0x02})},
        {"event code of three parts", BIT_PACKED,
         [](EXIStream* s) { return writeEventCode(s, EventCode{{1, 5, 0}, {1, 3, 1}, 3}); }, "1 101 0"},
    };
    runEncodeCases(cases);
}

/* EXI 1.0 §7.1.10.1: a restricted set of 11 characters takes 4 bits a
 * character; index 11 escapes a character outside it, followed by its code
 * point as an Unsigned Integer. */
TEST(EncodeBasic, RestrictedCharacterSetStrings)
{
    // A character's code is its position here, so the order matters: '-' is 0 and '1' is 2. Eleven
    // characters plus the escape make twelve codes, hence 4 bits.
    static const uint16_t SSN[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    String text = ascii("1-a\xC3\xA9");
    String empty{nullptr, 0};
    // The lead octet 0xC3 has no continuation octet behind it, so the text is refused although its
    // first character is in the set.
    String bad = ascii("1\xC3");
    // No length is written in front, so the empty string gives no bits. In the first row '1' and
    // '-' become 0010 and 0000, while 'a' becomes the escape 1011 followed by 0x61. With an empty
    // set the escape itself takes 0 bits and just the code points remain.
    std::vector<EncodeCase> cases = {
        {"in and out of the set", BIT_PACKED,
         [&](EXIStream* s) { return encodeRestrictedStringOnly(s, &text, SSN, 11); },
         "0010 0000 1011" + octetBits({0x61}) + "1011" + octetBits({0xE9, 0x01})},
        {"byte-aligned", BYTE_ALIGNED, [&](EXIStream* s) { return encodeRestrictedStringOnly(s, &text, SSN, 11); },
         octetBits({0x02, 0x00, 0x0B, 0x61, 0x0B, 0xE9, 0x01})},
        {"empty", BIT_PACKED, [&](EXIStream* s) { return encodeRestrictedStringOnly(s, &empty, SSN, 11); }, ""},
        {"an empty set escapes every character in 0 bits", BIT_PACKED,
         [&](EXIStream* s) { return encodeRestrictedStringOnly(s, &text, SSN, 0); },
         octetBits({0x31, 0x2D, 0x61, 0xE9, 0x01})},
    };
    runEncodeCases(cases);
    TestStream t;
    t.initWriter(64, false);
    EXPECT_EQ(encodeRestrictedStringOnly(&t.strm, &bad, SSN, 11), VORX_INVALID_STRING_OPERATION);
}

TEST(EncodeBasic, RefusesIllFormedUtf8BeforeWritingAnything)
{
    // In order: a sequence cut short, an overlong form, the surrogate U+D800, a code point above
    // U+10FFFF and a continuation octet without a lead.
    const std::string texts[] = {"ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "x\x80y"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        TestStream t;
        t.initWriter(16, false, BIT_PACKED);
        String s{const_cast<CharType*>(text.data()), text.size()};
        EXPECT_EQ(encodeString(&t.strm, &s), VORX_INVALID_STRING_OPERATION);
        // Even the length prefix must be missing, although "ab" and "x" are well-formed
        // beginnings. The whole text therefore has to be checked before the first octet goes out.
        EXPECT_TRUE(t.written().empty());
    }
}

TEST(EncodeBasic, RefusesWidthsBeyondThirtyTwoBits)
{
    for (unsigned char enumOpt : {BIT_PACKED, BYTE_ALIGNED}) {
        // Without the cast the option would be printed as a character.
        SCOPED_TRACE(int(enumOpt));
        TestStream t;
        t.initWriter(16, false, enumOpt);
        EXPECT_EQ(encodeNBitUnsignedInteger(&t.strm, 33, 0), VORX_OUT_OF_BOUND_BUFFER);
        // A width of 40 in the very first part is refused just as it is for a single field.
        EXPECT_EQ(writeEventCode(&t.strm, EventCode{{0, 0, 0}, {40, 0, 0}, 1}), VORX_OUT_OF_BOUND_BUFFER);
        // The arrays hold three parts, so a count of 4 must be refused before a fourth is read.
        EXPECT_EQ(writeEventCode(&t.strm, EventCode{{0, 0, 0}, {1, 1, 1}, 4}), VORX_OUT_OF_BOUND_BUFFER);
        EXPECT_TRUE(t.written().empty());
    }
}

TEST(EncodeComposite, ByteVectors)
{
    // The date part is month * 32 + day, 8 * 32 + 31 = 287, and the time part (hour * 64 + minute)
    // * 64 + second, 10 * 64 + 20 = 660. The year goes out as its distance from 2000, here 12. The
    // date row leaves out the time and fraction although both are set.
    VORXDateTime dt2012 = withZone(withFraction(dateTime(112, 7, 31, 0, 10, 20), 2, 839), 128);
    // Noon is 12 * 4096 = 0xC000 in 17 bits, which the byte-aligned row spreads over the octets 00
    // C0 00 before two octets for the absent fraction and zone.
    VORXDateTime noon = dateTime(0, 0, 0, 12, 0, 0);
    // A decimal is a sign bit, the integral part and the fraction digits in reverse order, which
    // keeps leading zeros and drops trailing ones: 0.034 stores 430 (AE 03) and 1.50 stores 5. The
    // magnitude is not lessened by one for negative values, so INT64_MIN needs the full 2^63. 1e19
    // is still below 2^64.
    std::vector<EncodeCase> cases = {
        {"decimal 12.5", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{125, -1}); },
         "0" + octetBits({0x0C, 0x05})},
        {"decimal 0.034", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{34, -3}); },
         "0" + octetBits({0x00, 0xAE, 0x03})},
        {"decimal -0.5", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{-5, -1}); },
         "1" + octetBits({0x00, 0x05})},
        {"decimal 12e2", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{12, 2}); },
         "0" + octetBits({0xB0, 0x09, 0x00})},
        {"decimal 1.50", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{150, -2}); },
         "0" + octetBits({0x01, 0x05})},
        {"decimal 0.007", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{7, -3}); },
         "0" + octetBits({0x00, 0xBC, 0x05})},
        {"decimal 1e19 still fits", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{1, 19}); },
         "0" + octetBits({0x80, 0x80, 0xA0, 0xCF, 0xC8, 0xE0, 0xC8, 0xE3, 0x8A, 0x01, 0x00})},
        {"decimal INT64_MIN", BIT_PACKED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{INT64_MIN, 0}); },
         "1" + octetBits({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00})},
        {"byte-aligned decimal -0.5", BYTE_ALIGNED, [](EXIStream* s) { return encodeDecimalValue(s, Decimal{-5, -1}); },
         octetBits({0x01, 0x00, 0x05})},
        {"float 1.5", BIT_PACKED, [](EXIStream* s) { return encodeFloatValue(s, Float{15, -1}); },
         "0" + octetBits({0x0F}) + "1" + octetBits({0x00})},
        {"dateTime 2012-08-31T00:10:20.839+02:00", BIT_PACKED,
         [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_DATE_TIME, dt2012); },
         "0" + octetBits({12}) + bitsOf(287, 9) + bitsOf(660, 17) + "1" + octetBits({0xAA, 0x07}) + "1" +
             bitsOf(1024, 11)},
        {"date", BIT_PACKED, [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_DATE, dt2012); },
         "0" + octetBits({12}) + bitsOf(287, 9) + "1" + bitsOf(1024, 11)},
        {"gYear without zone", BIT_PACKED,
         [](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_YEAR, dateTime(95, 0, 0, 0, 0, 0)); },
         "1" + octetBits({4}) + "0"},
        {"gMonthDay", BIT_PACKED,
         [](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_MONTH, withZone(dateTime(0, 11, 24, 0, 0, 0), 0)); },
         bitsOf(12 * 32 + 24, 9) + "1" + bitsOf(896, 11)},
        {"time without fraction and zone", BIT_PACKED,
         [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_TIME, noon); }, bitsOf(12 * 4096, 17) + "00"},
        {"byte-aligned time", BYTE_ALIGNED,
         [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_TIME, noon); },
         octetBits({0x00, 0xC0, 0x00, 0x00, 0x00})},
        {"zone +15:00 clamped", BIT_PACKED,
         [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_TIME, withZone(noon, 960)); },
         bitsOf(12 * 4096, 17) + "01" + bitsOf(1851, 11)},
        {"zone -15:00 clamped", BIT_PACKED,
         [&](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_TIME, withZone(noon, -960)); },
         bitsOf(12 * 4096, 17) + "01" + bitsOf(0, 11)},
        {"tm_year INT_MIN: the year field is computed in 64 bits", BIT_PACKED,
         [](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_YEAR, dateTime(INT_MIN, 0, 0, 0, 0, 0)); },
         "1" + octetBits({0xE3, 0x80, 0x80, 0x80, 0x08}) + "0"},
    };
    runEncodeCases(cases);
}

TEST(EncodeComposite, FractionalSecondsKeepTheirLeadingZeros)
{
    struct Case
    {
        unsigned char offset;
        unsigned int value;
        // The digits read backwards: offset 5 with 7 is .000007 and gives 700000. For .0 the field
        // is 0, yet the fraction still counts as present.
        UnsignedInteger field;
    };
    // .120 loses its trailing zero; .005 and .102 keep their zeros.
    const Case cases[] = {{2, 120, 21}, {2, 5, 500}, {2, 102, 201}, {2, 839, 938}, {0, 0, 0}, {5, 7, 700000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << int(c.offset) << " value " << c.value);
        TestStream t;
        t.initWriter(32, false);
        VORXDateTime dt = withFraction(dateTime(0, 0, 0, 1, 2, 3), c.offset, c.value);
        ASSERT_EQ(encodeDateTimeValue(&t.strm, VALUE_TYPE_TIME, dt), VORX_OK);

        // The expected stream is put together from the parts in wire order: time, fraction flag,
        // fraction, zone flag.
        TestStream want;
        want.initWriter(32, false);
        // 01:02:03 gives (1 * 64 + 2) * 64 + 3 = 4227.
        ASSERT_EQ(encodeNBitUnsignedInteger(&want.strm, 17, (1 * 64 + 2) * 64 + 3), VORX_OK);
        ASSERT_EQ(encodeBoolean(&want.strm, TRUE), VORX_OK);
        ASSERT_EQ(encodeUnsignedInteger(&want.strm, c.field), VORX_OK);
        ASSERT_EQ(encodeBoolean(&want.strm, FALSE), VORX_OK);
        EXPECT_EQ(t.written(), want.written());
    }
}

TEST(EncodeComposite, ValuesThatWouldWrapAreRefusedBeforeAnyBit)
{
    struct Case
    {
        const char* name;
        std::function<errorCode(EXIStream*)> encode;
        errorCode want;
    };
    // The limit is 2^64 - 1, about 1.8e19. 2e19 passes it in the integral part, while 7e-25 passes
    // it in the reversed fraction.
    const Case cases[] = {
        {"decimal 2e19", [](EXIStream* s) { return encodeDecimalValue(s, Decimal{2, 19}); }, VORX_OUT_OF_BOUND_BUFFER},
        {"decimal 1e32767",
         [](EXIStream* s) { return encodeDecimalValue(s, Decimal{1, INT16_MAX}); }, VORX_OUT_OF_BOUND_BUFFER},
        {"decimal 7e-25 (fraction 7 followed by 24 zeros)",
         [](EXIStream* s) { return encodeDecimalValue(s, Decimal{7, -25}); }, VORX_OUT_OF_BOUND_BUFFER},
        {"fractional seconds with 31 digits",
         [](EXIStream* s) {
             // Offset 30 means 31 digits, so the reversed value would be 5 followed by 30 zeros.
             return encodeDateTimeValue(s, VALUE_TYPE_TIME, withFraction(dateTime(0, 0, 0, 0, 0, 0), 30, 5));
         },
         VORX_OUT_OF_BOUND_BUFFER},
        {"not a date-time type",
         [](EXIStream* s) { return encodeDateTimeValue(s, VALUE_TYPE_BOOLEAN, dateTime(0, 0, 0, 0, 0, 0)); },
         VORX_UNEXPECTED_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream t;
        t.initWriter(32, false);
        EXPECT_EQ(c.encode(&t.strm), c.want);
        // Not even the sign bit or the time field may be out, so the range has to be checked
        // before the first write.
        EXPECT_TRUE(t.written().empty());
    }
    // Zero digits never overflow, however many the exponent asks for.
    TestStream t;
    t.initWriter(32, false);
    EXPECT_EQ(encodeDecimalValue(&t.strm, Decimal{0, INT16_MIN}), VORX_OK);
    EXPECT_EQ(encodeDecimalValue(&t.strm, Decimal{0, INT16_MAX}), VORX_OK);
}

TEST(EncodeBasic, FailingFlushLeavesWhatWasWritten)
{
    TestStream t;
    t.initWriter(5, false);
    ASSERT_EQ(encodeUnsignedInteger(&t.strm, 1), VORX_OK);
    // The value needs ten octets and four bytes are left, so the buffer ends in the middle of it
    // with no callback to empty it.
    EXPECT_EQ(encodeUnsignedInteger(&t.strm, UINT64_MAX), VORX_BUFFER_END_REACHED);
    EXPECT_EQ(t.storage[0], 0x01);
}
