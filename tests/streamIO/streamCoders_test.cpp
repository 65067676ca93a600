/*
 * Pairs an encode call with a decode call that checks the value, and runs the whole list of such
 * pairs through one continuous stream. A coder that consumes too many or too few bits therefore
 * also upsets those after it. Ten layouts and two write buffer sizes give 20 encoded streams, and
 * each is read back with two read buffer sizes and two callback chunk sizes, 80 passes in all. A
 * pass ends by comparing the number of bits consumed with the number written.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "managedStream.h"
#include "streamDecode.h"
#include "stringManipulate.h"
#include "streamEncode.h"
#include "streamRead.h"
#include "streamWrite.h"

/* Every coder written and read back in one long stream, at every bit
 * pointer, through buffers small enough that flushes and refills fall in the
 * middle of fields. */

namespace {

// The factories below capture their values by copy, so a Coder stays usable after its factory
// returns. Both functions run many times and must not change what they captured.
struct Coder
{
    std::string name;
    std::function<errorCode(EXIStream*)> encode;
    std::function<errorCode(EXIStream*)> decodeAndCheck; // checks the value it reads
};

Coder nbitCoder(unsigned char n, uint32_t value)
{
    return {"n-bit " + std::to_string(n) + ": " + std::to_string(value),
            [=](EXIStream* s) { return encodeNBitUnsignedInteger(s, n, value); },
            [=](EXIStream* s) {
                // Starts as the complement of the expected value, so a decoder that reports
                // success without storing anything is caught. The other number coders do the same.
                uint32_t got = ~value;
                errorCode err = decodeNBitUnsignedInteger(s, n, &got);
                EXPECT_EQ(got, value);
                return err;
            }};
}

Coder booleanCoder(boolean value)
{
    return {"boolean " + std::to_string(value), [=](EXIStream* s) { return encodeBoolean(s, value); },
            [=](EXIStream* s) {
                // Logical negation, unlike a complement, keeps the starting value a valid boolean.
                boolean got = !value;
                errorCode err = decodeBoolean(s, &got);
                EXPECT_EQ(got, value);
                return err;
            }};
}

Coder unsignedCoder(UnsignedInteger value)
{
    return {"unsigned " + std::to_string(value), [=](EXIStream* s) { return encodeUnsignedInteger(s, value); },
            [=](EXIStream* s) {
                UnsignedInteger got = ~value;
                errorCode err = decodeUnsignedInteger(s, &got);
                EXPECT_EQ(got, value);
                return err;
            }};
}

Coder integerCoder(Integer value)
{
    return {"integer " + std::to_string(value), [=](EXIStream* s) { return encodeIntegerValue(s, value); },
            [=](EXIStream* s) {
                Integer got = ~value;
                errorCode err = decodeIntegerValue(s, &got);
                EXPECT_EQ(got, value);
                return err;
            }};
}

Coder stringCoder(const std::string& value)
{
    return {"string of " + std::to_string(value.size()),
            [=](EXIStream* s) {
                // Wraps the captured text without copying it. The cast is there because String
                // holds a non-const pointer.
                String str{const_cast<CharType*>(value.data()), value.size()};
                return encodeString(s, &str);
            },
            [=](EXIStream* s) {
                String got{nullptr, 0};
                errorCode err = decodeString(s, &got);
                // An empty result may come back with a null pointer, which std::string must not be
                // built from.
                EXPECT_EQ(std::string(got.str == nullptr ? "" : std::string(got.str, got.length)), value);
                return err;
            }};
}

Coder stringOnlyCoder(const std::string& value)
{
    return {"string only " + value,
            [=](EXIStream* s) {
                String str{const_cast<CharType*>(value.data()), value.size()};
                return encodeStringOnly(s, &str);
            },
            [=](EXIStream* s) {
                // Sized in bytes, while the decoder is told a number of characters. Three
                // characters such as "\xC3\xA9t\xC3\xA9" take five bytes.
                std::vector<CharType> storage(value.size());
                String got{storage.data(), storage.size()};
                const String text{const_cast<CharType*>(value.data()), value.size()};
                Index chars = 0;
                // This form is decoded with a character count supplied by the caller, so the count
                // is worked out from the original text.
                EXPECT_EQ(utf8CharCount(&text, &chars), VORX_OK);
                errorCode err = decodeStringOnly(s, chars, &got);
                EXPECT_EQ(std::string(got.str, got.length), value);
                return err;
            }};
}

Coder binaryCoder(const std::vector<char>& value)
{
    return {"binary of " + std::to_string(value.size()),
            [=](EXIStream* s) { return encodeBinary(s, const_cast<char*>(value.data()), value.size()); },
            [=](EXIStream* s) {
                // Starts as null so that the free below is also valid when decoding fails before
                // allocating. After a success the caller owns the buffer.
                char* got = nullptr;
                Index nbytes = 0;
                errorCode err = decodeBinary(s, &got, &nbytes);
                if (err == VORX_OK) {
                    EXPECT_EQ(std::vector<char>(got, got + nbytes), value);
                }
                std::free(got);
                return err;
            }};
}

/* Decimal and Float: `want` is what comes back (a decimal loses the trailing
 * zeros of its fraction and any positive exponent). */
Coder decimalCoder(Decimal value, Decimal want)
{
    return {"decimal " + std::to_string(value.mantissa) + "e" + std::to_string(value.exponent),
            [=](EXIStream* s) { return encodeDecimalValue(s, value); },
            [=](EXIStream* s) {
                // No expected decimal has exponent 1, so an exponent left unset shows up. As an
                // example of the changed form, 12e2 returns as 1200e0, and 150e-2 returns as 15e-1
                // because 1.50 loses its last zero.
                Decimal got{~want.mantissa, 1};
                errorCode err = decodeDecimalValue(s, &got);
                EXPECT_EQ(got.mantissa, want.mantissa);
                EXPECT_EQ(got.exponent, want.exponent);
                return err;
            }};
}

Coder floatCoder(Float value)
{
    return {"float " + std::to_string(value.mantissa) + "E" + std::to_string(value.exponent),
            [=](EXIStream* s) { return encodeFloatValue(s, value); },
            [=](EXIStream* s) {
                // Unlike a decimal, a float has to return with the same mantissa and exponent it
                // was given, so one value serves as input and expectation.
                Float got{~value.mantissa, 1};
                errorCode err = decodeFloatValue(s, &got);
                EXPECT_EQ(got.mantissa, value.mantissa);
                EXPECT_EQ(got.exponent, value.exponent);
                return err;
            }};
}

// The date fields follow struct tm: years count from 1900 and months from 0, so 112, 7, 31 is 31
// August 2012.
VORXDateTime makeDateTime(int year, int mon, int mday, int hour, int min, int sec, unsigned char mask,
                          FractionalSecs fSecs, int16_t zone)
{
    VORXDateTime dt{};
    dt.dateTime.tm_year = year;
    dt.dateTime.tm_mon = mon;
    dt.dateTime.tm_mday = mday;
    dt.dateTime.tm_hour = hour;
    dt.dateTime.tm_min = min;
    dt.dateTime.tm_sec = sec;
    dt.presenceMask = mask;
    dt.fSecs = fSecs;
    dt.TimeZone = zone;
    return dt;
}

/* `want` holds INT_MIN in the fields the kind does not carry. */
Coder dateTimeCoder(const char* name, EXIType type, VORXDateTime value, VORXDateTime want)
{
    return {name, [=](EXIStream* s) { return encodeDateTimeValue(s, type, value); },
            [=](EXIStream* s) {
                // Zero-filled, so a decoder that merely leaves an absent field alone fails against
                // the expected INT_MIN.
                VORXDateTime got{};
                errorCode err = decodeDateTimeValue(s, type, &got);
                EXPECT_EQ(got.dateTime.tm_year, want.dateTime.tm_year);
                EXPECT_EQ(got.dateTime.tm_mon, want.dateTime.tm_mon);
                EXPECT_EQ(got.dateTime.tm_mday, want.dateTime.tm_mday);
                EXPECT_EQ(got.dateTime.tm_hour, want.dateTime.tm_hour);
                EXPECT_EQ(got.dateTime.tm_min, want.dateTime.tm_min);
                EXPECT_EQ(got.dateTime.tm_sec, want.dateTime.tm_sec);
                EXPECT_EQ(got.presenceMask, want.presenceMask);
                // Fraction and zone are compared only when the expected mask declares them;
                // otherwise their contents are left open.
                if (want.presenceMask & FRACT_PRESENCE) {
                    EXPECT_EQ(got.fSecs.offset, want.fSecs.offset);
                    EXPECT_EQ(got.fSecs.value, want.fSecs.value);
                }
                if (want.presenceMask & TZONE_PRESENCE) {
                    EXPECT_EQ(got.TimeZone, want.TimeZone);
                }
                return err;
            }};
}

// Written as a whole but read back part by part, which checks writeEventCode against the plain
// n-bit form. The parts 1, 37 and 4 with widths 1, 6 and 3 must come back as three such fields in
// that order. Entries beyond `length` are ignored, and a part of width 0 must read as 0.
Coder eventCodeCoder(EventCode ec)
{
    return {"event code of " + std::to_string(ec.length) + " parts", [=](EXIStream* s) { return writeEventCode(s, ec); },
            [=](EXIStream* s) {
                for (unsigned int i = 0; i < ec.length; i++) {
                    uint32_t part = 0;
                    errorCode err = decodeNBitUnsignedInteger(s, (unsigned char)ec.bits[i], &part);
                    if (err != VORX_OK)
                        return err;
                    EXPECT_EQ(part, ec.part[i]);
                }
                return VORX_OK;
            }};
}

std::vector<Coder> allCoders()
{
    const int A = INT_MIN; // absent date-time field
    // Far longer than the 16-byte buffers, so a single string spans many flushes and refills.
    std::string longText;
    for (int i = 0; i < 5000; i++)
        longText += (char)('a' + i % 26);
    // Characters of one to four bytes past the first storage block, and a
    // short string that leaves its one-byte-a-character storage at the end.
    std::string longMixedText;
    // Four characters take 1 + 2 + 3 + 4 = 10 bytes, so 5000 characters make 12500 bytes and
    // character and byte counts differ clearly.
    const char* mixed[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
    for (int i = 0; i < 5000; i++)
        longMixedText += mixed[i % 4];
    std::string shortMixedText = std::string(100, 'x') + "\xE2\x82\xAC";
    std::vector<char> longBinary(10000);
    // Because 37 is odd, the pattern runs through 256 different bytes before it repeats, so a lost
    // or shifted byte changes the comparison.
    for (size_t i = 0; i < longBinary.size(); i++)
        longBinary[i] = (char)(i * 37 + 11);
    const unsigned char both = FRACT_PRESENCE | TZONE_PRESENCE;

    // The values sit at edges: widths on both sides of whole bytes, 127 and 128 where an unsigned
    // integer needs a second group of seven bits, and INT64_MIN, whose magnitude does not fit a
    // signed 64-bit number. In the date-time entries, fields that the kind does not carry are
    // given real values on the way in and must return as INT_MIN. A zone of 960 is expected back
    // as 955.
    return {
        nbitCoder(0, 0), nbitCoder(1, 1), nbitCoder(3, 5), nbitCoder(7, 0x55), nbitCoder(8, 0xA5),
        nbitCoder(9, 0x1FF), nbitCoder(16, 0x8000), nbitCoder(17, 0x1ABCD), nbitCoder(24, 0xFEDCBA),
        nbitCoder(31, 0x7FFFFFFF), nbitCoder(32, 0xFFFFFFFF), nbitCoder(32, 0x80000001),
        booleanCoder(TRUE), booleanCoder(FALSE),
        unsignedCoder(0), unsignedCoder(1), unsignedCoder(127), unsignedCoder(128), unsignedCoder(300),
        unsignedCoder(UINT64_C(1) << 32), unsignedCoder(UINT64_C(1) << 63), unsignedCoder(UINT64_MAX),
        unsignedCoder(0x0123456789ABCDEF),
        integerCoder(0), integerCoder(-1), integerCoder(1), integerCoder(-300), integerCoder(INT64_MIN),
        integerCoder(INT64_MAX), integerCoder(INT64_C(1) << 40),
        stringCoder(""), stringCoder("abc"), stringCoder("The quick brown fox jumps over the lazy dog"),
        stringCoder("\x7F\xC3\xA9\x01"), stringCoder("\xE2\x82\xAC\xEF\xBF\xBD"), stringCoder("\xF0\x9D\x84\x9E"),
        stringCoder(longText), stringCoder(longMixedText), stringCoder(shortMixedText),
        stringOnlyCoder("xyz"), stringOnlyCoder("\xC3\xA9t\xC3\xA9"), stringOnlyCoder("\xF0\x9F\x98\x80"),
        binaryCoder({}), binaryCoder({'\x00', '\xFF', '\x80'}), binaryCoder(std::vector<char>(37, '\x5A')),
        binaryCoder(longBinary),
        decimalCoder({125, -1}, {125, -1}), decimalCoder({34, -3}, {34, -3}), decimalCoder({-5, -1}, {-5, -1}),
        decimalCoder({7, -3}, {7, -3}), decimalCoder({0, 0}, {0, 0}), decimalCoder({INT64_MAX, 0}, {INT64_MAX, 0}),
        decimalCoder({INT64_MIN, 0}, {INT64_MIN, 0}), decimalCoder({-123456789, -4}, {-123456789, -4}),
        decimalCoder({12, 2}, {1200, 0}), decimalCoder({150, -2}, {15, -1}),
        floatCoder({15, -1}), floatCoder({INT64_MIN, INT16_MIN}), floatCoder({INT64_MAX, INT16_MAX}),
        floatCoder({0, 0}), floatCoder({-1, 5}),
        dateTimeCoder("dateTime", VALUE_TYPE_DATE_TIME, makeDateTime(112, 7, 31, 0, 10, 20, both, {2, 839}, 128),
                      makeDateTime(112, 7, 31, 0, 10, 20, both, {2, 839}, 128)),
        dateTimeCoder("gYear", VALUE_TYPE_YEAR, makeDateTime(-2000, 5, 5, 5, 5, 5, TZONE_PRESENCE, {}, -300),
                      makeDateTime(-2000, A, A, A, A, A, TZONE_PRESENCE, {}, -300)),
        dateTimeCoder("extreme years", VALUE_TYPE_YEAR, makeDateTime(INT_MAX, 0, 0, 0, 0, 0, 0, {}, 0),
                      makeDateTime(INT_MAX, A, A, A, A, A, 0, {}, 0)),
        dateTimeCoder("date", VALUE_TYPE_DATE, makeDateTime(125, 11, 1, 9, 9, 9, 0, {}, 0),
                      makeDateTime(125, 11, 1, A, A, A, 0, {}, 0)),
        dateTimeCoder("gMonthDay", VALUE_TYPE_MONTH, makeDateTime(1, 1, 29, 1, 1, 1, TZONE_PRESENCE, {}, 955),
                      makeDateTime(A, 1, 29, A, A, A, TZONE_PRESENCE, {}, 955)),
        dateTimeCoder("time", VALUE_TYPE_TIME, makeDateTime(1, 1, 1, 23, 59, 60, FRACT_PRESENCE, {5, 7}, 0),
                      makeDateTime(A, A, A, 23, 59, 60, FRACT_PRESENCE, {5, 7}, 0)),
        dateTimeCoder("time with clamped zone", VALUE_TYPE_TIME, makeDateTime(0, 0, 0, 1, 2, 3, TZONE_PRESENCE, {}, 960),
                      makeDateTime(A, A, A, 1, 2, 3, TZONE_PRESENCE, {}, 955)),
        eventCodeCoder({{2, 0, 0}, {2, 0, 0}, 2}), eventCodeCoder({{1, 37, 4}, {1, 6, 3}, 3}),
        eventCodeCoder({{70000, 0, 0}, {17, 0, 0}, 1}),
    };
}

struct Layout
{
    const char* name;
    unsigned char enumOpt;
    unsigned int bitPointer; // bits written before the first coder
};

std::vector<Layout> allLayouts()
{
    // Layout stores just the pointer, so the names have to outlive the vector; string literals do.
    static const char* const names[8] = {"bit-packed at 0", "bit-packed at 1", "bit-packed at 2", "bit-packed at 3",
                                         "bit-packed at 4", "bit-packed at 5", "bit-packed at 6", "bit-packed at 7"};
    std::vector<Layout> layouts;
    for (unsigned int bp = 0; bp < 8; bp++)
        layouts.push_back({names[bp], 0, bp});
    // The two byte-aligned layouts start at bit 0, since their fields begin on whole bytes and
    // other starting bits would add nothing.
    layouts.push_back({"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, 0});
    layouts.push_back({"compression (byte-aligned form)", ENUM_OPT_COMPRESSION, 0});
    return layouts;
}

// Seven significant bits, 1010101, enough for the largest starting bit pointer of 7.
const uint32_t PREFIX = 0x55; // leading bits that set the first bit pointer

} // namespace

TEST(CoderRoundTrip, EveryCoderAtEveryBitPointerThroughSmallBuffers)
{
    const std::vector<Coder> coders = allCoders();
    for (const Layout& layout : allLayouts()) {
        for (size_t writeBuf : {size_t(MIN_WRITE_BUFFER_SIZE), size_t(16)}) {
            SCOPED_TRACE(testing::Message() << layout.name << ", write buffer " << writeBuf);
            TestStream w;
            w.initWriter(writeBuf, true, layout.enumOpt);
            // Writes the low `bitPointer` bits of PREFIX, which leaves the stream at that bit. A
            // width of 0 writes nothing.
            ASSERT_EQ(writeNBits(&w.strm, (unsigned char)layout.bitPointer, PREFIX), VORX_OK);
            for (const Coder& c : coders)
                ASSERT_EQ(c.encode(&w.strm), VORX_OK) << c.name;
            const std::vector<unsigned char> bytes = w.written();
            // Bytes already in the sink, whole bytes still in the buffer, and the bits of the
            // begun byte. With 40 in the sink, index 3 and bit pointer 5 that is 43 * 8 + 5 = 349.
            const size_t totalBits = (w.sink.size() + w.strm.context.bufferIndx) * 8 + w.strm.context.bitPointer;

            for (size_t readBuf : {size_t(MIN_READ_BUFFER_SIZE), size_t(16)}) {
                // SIZE_MAX lets the callback deliver as much as it is asked for, while 1 forces
                // repeated calls whenever a refill needs several bytes.
                for (size_t chunk : {SIZE_MAX, size_t(1)}) {
                    SCOPED_TRACE(testing::Message() << "read buffer " << readBuf << ", callback chunk "
                                                    << (chunk == 1 ? "1 byte" : "whole"));
                    ManagedReader r(bytes, layout.enumOpt, readBuf, true);
                    r.t.maxChunk = chunk;
                    uint32_t prefix = 0;
                    ASSERT_EQ(readBits(r.strm(), (unsigned char)layout.bitPointer, &prefix), VORX_OK);
                    // The mask keeps the bits that were really written: for bit pointer 3 it is 7,
                    // and 0x55 & 7 is 5. For bit pointer 0 both sides are 0.
                    EXPECT_EQ(prefix, PREFIX & ((1u << layout.bitPointer) - 1));
                    for (const Coder& c : coders) {
                        SCOPED_TRACE(c.name);
                        // An error code ends the test, as the position can no longer be relied on.
                        // A wrong value with a good code is recorded and reading goes on.
                        ASSERT_EQ(c.decodeAndCheck(r.strm()), VORX_OK);
                    }
                    const StreamContext& ctx = r.strm()->context;
                    // The callback may have delivered bytes that no coder has used yet, so they
                    // are taken off the source position. A partly read byte counts as unread here,
                    // and its used bits come back in through bitPointer. With 48 delivered, 4
                    // unread and bit pointer 5, the reader has consumed 44 * 8 + 5 = 357 bits.
                    size_t unread = r.strm()->buffer.bufContent - ctx.bufferIndx;
                    EXPECT_EQ((r.t.sourcePos - unread) * 8 + ctx.bitPointer, totalBits);
                }
            }
        }
    }
}
