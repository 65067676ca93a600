/*
 * Feeds literal texts to the parsers of decimal, float, date-time, boolean and binary facets and
 * compares the error code and the parsed fields with worked values. Texts travel as String views
 * over C literals, and most checks run through tables whose rows hold the input and its expected
 * result. Refused rows check only the error code, since the output then has no expected value.
 * Binary values alone need an AllocList, which lives until the last comparison.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "lexicalFacets.h"
#include "memManagement.h"

namespace {

// The result points into the literal and copies nothing, so the characters must outlive it. Its
// length leaves out the terminating null; "" gives length 0 with a non-null pointer.
String text(const char* s)
{
    return String{const_cast<CharType*>(s), (Index)std::strlen(s)};
}

} // namespace

/* Numbers as mantissa and exponent; texts a schema document may hold but
 * that are no value of the type are refused, never wrapped. */
TEST(LexicalFacets, DecimalsAndFloats)
{
    // The value is mantissa * 10^exponent. Zeros that end a fraction are dropped, so " 1.50 " is
    // 15 and -1, while "+100" keeps 100 and 0. A written exponent adds to the fraction's: 2.5E-3
    // is 25 with -1 - 3 = -4. The 22 zeros after "1." would overflow 64 bits if they were counted
    // into the mantissa.
    const struct
    {
        const char* text;
        bool isFloat;
        bool ok;
        int64_t mantissa;
        int16_t exponent;
    } cases[] = {
        {" 1.50 ", false, true, 15, -1},
        {"-0.0", false, true, 0, 0},
        {"+100", false, true, 100, 0},
        {".5", false, true, 5, -1},
        {"9223372036854775807", false, true, INT64_MAX, 0},
        {"-9223372036854775808", false, true, INT64_MIN, 0},
        {"9223372036854775808", false, false, 0, 0},
        {"1.0000000000000000000000", false, true, 1, 0},
        {"1.5e3", false, false, 0, 0},
        {"", false, false, 0, 0},
        {".", false, false, 0, 0},
        {"1.2.3", false, false, 0, 0},
        {"2.5E-3", true, true, 25, -4},
        {"1e2", true, true, 1, 2},
        {"INF", true, true, 1, EXI_FLOAT_SPECIAL_EXPONENT},
        {"-INF", true, true, -1, EXI_FLOAT_SPECIAL_EXPONENT},
        {"NaN", true, true, 0, EXI_FLOAT_SPECIAL_EXPONENT},
        {"1e16384", true, false, 0, 0},
        {"1e99999999999", true, false, 0, 0},
        {"1e", true, false, 0, 0},
        {"inf", true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const String s = text(c.text);
        // No row expects 7, so a parser that reports success without storing both fields fails the
        // comparison.
        Float f{7, 7};
        const errorCode err = c.isFloat ? parseFloatFacet(&s, &f) : parseDecimalFacet(&s, &f);
        if (!c.ok) {
            EXPECT_EQ(err, VORX_INVALID_EXI_INPUT);
            continue;
        }
        ASSERT_EQ(err, VORX_OK);
        EXPECT_EQ(f.mantissa, c.mantissa);
        EXPECT_EQ(f.exponent, c.exponent);
    }
}

TEST(LexicalFacets, DateTimes)
{
    VORXDateTime v{};
    String s = text("2024-02-29T23:59:60.25-05:30");
    ASSERT_EQ(parseDateTimeFacet(&s, VALUE_TYPE_DATE_TIME, &v), VORX_OK);
    // Years count from 1900 and months from 0: 2024 is 124, February is 1.
    EXPECT_EQ(v.dateTime.tm_year, 124);
    EXPECT_EQ(v.dateTime.tm_mon, 1);
    EXPECT_EQ(v.dateTime.tm_mday, 29);
    EXPECT_EQ(v.dateTime.tm_sec, 60);
    EXPECT_EQ(v.fSecs.value, 25u);
    EXPECT_EQ(v.fSecs.offset, 1u);
    // The sign covers hours and minutes together: -05:30 is -(320 + 30) = -350.
    EXPECT_EQ(v.TimeZone, -(5 * 64 + 30));
    EXPECT_EQ(v.presenceMask, TZONE_PRESENCE | FRACT_PRESENCE);
    s = text("--12-25");
    // The same v is parsed into again, so the year, zone and fraction of the first text must not
    // linger: the missing year becomes INT_MIN and the mask 0.
    ASSERT_EQ(parseDateTimeFacet(&s, VALUE_TYPE_MONTH, &v), VORX_OK);
    EXPECT_EQ(v.dateTime.tm_mon, 11);
    EXPECT_EQ(v.dateTime.tm_mday, 25);
    EXPECT_EQ(v.dateTime.tm_year, INT_MIN);
    EXPECT_EQ(v.presenceMask, 0);
    // Rows break one rule each, such as month 13, missing seconds, a zone of 15 hours, ten
    // fraction digits or trailing text. The last is a valid year, refused for a kind that is no
    // date or time.
    const struct
    {
        const char* text;
        EXIType kind;
    } refused[] = {
        {"2024-13-01", VALUE_TYPE_DATE},
        {"2024-01-01T10:00", VALUE_TYPE_DATE_TIME},
        {"2024-01-01T10:00:00+15:00", VALUE_TYPE_DATE_TIME},
        {"10:00:00.1234567890", VALUE_TYPE_TIME},
        {"10:61:00", VALUE_TYPE_TIME},
        {"24-01-01", VALUE_TYPE_DATE},
        {"999999999", VALUE_TYPE_YEAR},
        {"--1", VALUE_TYPE_MONTH},
        {"2024-01-01Zx", VALUE_TYPE_DATE},
        {"2024", VALUE_TYPE_BOOLEAN},
    };
    for (const auto& r : refused) {
        const String t = text(r.text);
        EXPECT_EQ(parseDateTimeFacet(&t, r.kind, &v), VORX_INVALID_EXI_INPUT) << r.text;
    }
}

/* A negative zone after a month looks like a day at first: `--07-12:34` is
 * July in zone -12:34, `2009-04-03:25` April 2009 in zone -03:25. */
TEST(LexicalFacets, GKindsWithANegativeZone)
{
    const struct
    {
        const char* text;
        EXIType kind;
        int year; // years since 1900
        // The VALUE_TYPE_YEAR row differs: it expects INT_MIN for both month and day.
        int month; // 0-based; -1 without one
        int day;   // 0 without one
        int zone;  // hours * 64 + minutes
    } cases[] = {
        {"--07-12:34", VALUE_TYPE_MONTH, INT_MIN, 6, 0, -(12 * 64 + 34)},
        {"--07-12-12:34", VALUE_TYPE_MONTH, INT_MIN, 6, 12, -(12 * 64 + 34)},
        {"--07+12:34", VALUE_TYPE_MONTH, INT_MIN, 6, 0, 12 * 64 + 34},
        {"---15-05:00", VALUE_TYPE_MONTH, INT_MIN, -1, 15, -(5 * 64)},
        {"2009-04-03:25", VALUE_TYPE_DATE, 109, 3, 0, -(3 * 64 + 25)},
        {"2009-04-01-03:25", VALUE_TYPE_DATE, 109, 3, 1, -(3 * 64 + 25)},
        {"2009-05:00", VALUE_TYPE_YEAR, 109, INT_MIN, INT_MIN, -(5 * 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VORXDateTime v{};
        const String s = text(c.text);
        ASSERT_EQ(parseDateTimeFacet(&s, c.kind, &v), VORX_OK);
        EXPECT_EQ(v.dateTime.tm_year, c.year);
        EXPECT_EQ(v.dateTime.tm_mon, c.month);
        EXPECT_EQ(v.dateTime.tm_mday, c.day);
        // Equality, not a bit test: the zone must be flagged and no fraction may be.
        EXPECT_EQ(v.presenceMask, TZONE_PRESENCE);
        EXPECT_EQ(v.TimeZone, c.zone);
    }
    // a zone still needs its minutes
    const String bad = text("--07-12:");
    VORXDateTime v{};
    EXPECT_EQ(parseDateTimeFacet(&bad, VALUE_TYPE_MONTH, &v), VORX_INVALID_EXI_INPUT);
}

TEST(LexicalFacets, BooleansAndBinary)
{
    boolean b = FALSE;
    for (const char* t : {"true", " 1 "}) {
        const String s = text(t);
        ASSERT_EQ(parseBooleanFacet(&s, &b), VORX_OK);
        EXPECT_TRUE(b);
    }
    const String yes = text("yes");
    EXPECT_EQ(parseBooleanFacet(&yes, &b), VORX_INVALID_EXI_INPUT);

    // The parser receives this list for its output; values are not released one by one, so the
    // list is freed only after the last row is compared.
    AllocList mem;
    ASSERT_EQ(initAllocList(&mem), VORX_OK);
    // Hex needs whole pairs of digits. Base64 may contain white space, but padding only at the
    // end: "AQID" gives 01 02 03 and "Dw==" gives 0F, yet the two in reverse order are refused.
    const struct
    {
        const char* text;
        bool hex;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"0fCA", true, true, "\x0F\xCA"},
        {"", true, true, ""},
        {"0", true, false, ""},
        {"0g", true, false, ""},
        {"yv4=", false, true, "\xCA\xFE"},
        {"AQID\n Dw==", false, true, "\x01\x02\x03\x0F"},
        {"Dw==AQID", false, false, ""},
        {"D===", false, false, ""},
        {"abc", false, false, ""},
    };
    for (const auto& c : cases) {
        const String s = text(c.text);
        EnumBinary v{nullptr, 0};
        const errorCode err = parseBinaryFacet(&s, (boolean)c.hex, &mem, &v);
        if (!c.ok) {
            EXPECT_EQ(err, VORX_INVALID_EXI_INPUT) << c.text;
            continue;
        }
        ASSERT_EQ(err, VORX_OK) << c.text;
        // The length comes from count, so a wrong count fails even when the leading bytes match.
        EXPECT_EQ(std::string(v.bytes, v.count), c.bytes) << c.text;
    }
    freeAllocList(&mem);
}
