/*
 * Turns the text of schema facet values into the typed values the grammar generator works with:
 * booleans, decimals, floats, dates and times, and binary data. The scalar parsers trim the text
 * first and then work on a bounded view of it, sharing the small readers for digits, decimals and
 * date parts, each of which checks its own bounds. The date parser chains readers through a
 * running index, and the zone reader comes last because it also proves that no text is left over.
 * Results are stored only once the whole text has been accepted, so a refused facet leaves the
 * caller's value as it was.
 */
#include "lexicalFacets.h"
#include "errorHandle.h"
#include "memManagement.h"
#include "stringManipulate.h"
#include "treeTableSchema.h"

#include <climits>
#include <cstring>

namespace {

// A view bounded by n rather than by a terminating zero, so every reader must compare its index
// with n before touching p.
struct Text
{
    const char* p;
    size_t n;
};

Text trimmed(const String* s)
{
    const String t = trimXmlWhiteSpace(*s);
    return Text{t.str, t.length};
}

bool is(const Text& t, const char* lit)
{
    // Comparing lengths first keeps memcmp inside the view and stops a mere prefix from matching.
    return t.n == std::strlen(lit) && std::memcmp(t.p, lit, t.n) == 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Digits from..to as a number, false when empty, not digits or beyond
 * `limit`. */
bool digitsValue(const Text& t, size_t from, size_t to, uint64_t limit, uint64_t* out)
{
    // Callers may pass a `to` beyond the text; it is refused here, before any character is read.
    if (from >= to || to > t.n)
        return false;
    uint64_t v = 0;
    for (size_t i = from; i < to; i++) {
        if (!isDigit(t.p[i]))
            return false;
        const uint64_t d = (uint64_t)(t.p[i] - '0');
        // Tests v * 10 + d <= limit without overflowing. With limit 99, v = 9 and d = 9 pass since
        // (99 - 9) / 10 is 9; a third digit finds v = 99 and fails. The limit must be at least 9,
        // or the subtraction would wrap.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

/* [sign] digits [. digits]: mantissa and exponent. */
bool decimalParts(const Text& t, int64_t* mantissa, int64_t* exponent)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.n && (t.p[i] == '+' || t.p[i] == '-')) {
        negative = t.p[i] == '-';
        i++;
    }
    // The negative range reaches one further, so INT64_MIN is accepted. Its magnitude does not fit
    // int64_t, hence the unsigned accumulation and the unsigned negation at the end.
    const uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    // For -12.50, m reaches 1250 with e at -2; dropping the trailing zero leaves 125 and -1, and
    // the sign is applied last.
    uint64_t m = 0;
    int64_t e = 0;
    bool any = false, dot = false;
    for (; i < t.n; i++) {
        const char c = t.p[i];
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (!isDigit(c))
            return false;
        // A digit on either side of the dot is enough: "5." and ".5" pass, while "." or a lone
        // sign does not.
        any = true;
        const uint64_t d = (uint64_t)(c - '0');
        if (m > (limit - d) / 10) {
            /* Digits beyond 64 bits: only zeros of the fraction, which
             * change no value. */
            if (d != 0 || !dot)
                return false;
            continue;
        }
        m = m * 10 + d;
        if (dot)
            e--;
    }
    if (!any)
        return false;
    /* Only the fraction's trailing zeros go: 100 stays 100, 1.50 is 1.5. */
    while (m != 0 && m % 10 == 0 && e < 0) {
        m /= 10;
        e++;
    }
    // The loop above skips zero, so 0.00 would otherwise keep exponent -2; every zero ends up as 0
    // with exponent 0.
    if (m == 0)
        e = 0;
    *mantissa = negative ? (int64_t)(0 - m) : (int64_t)m;
    *exponent = e;
    return true;
}

bool twoDigits(const Text& t, size_t at, int* v)
{
    uint64_t x = 0;
    if (!digitsValue(t, at, at + 2, 99, &x))
        return false;
    *v = (int)x;
    return true;
}

/* Z, or +hh:mm / -hh:mm, or nothing, at t[at..]. */
bool zone(const Text& t, size_t at, VORXDateTime* v)
{
    if (at == t.n)
        return true;
    if (t.p[at] == 'Z' && at + 1 == t.n) {
        v->presenceMask |= TZONE_PRESENCE;
        v->TimeZone = 0;
        return true;
    }
    int h = 0, m = 0;
    // The length test precedes the reads at fixed offsets, which keeps them inside the text.
    if ((t.p[at] != '+' && t.p[at] != '-') || t.n != at + 6 || t.p[at + 3] != ':' || !twoDigits(t, at + 1, &h) ||
        !twoDigits(t, at + 4, &m) || h > 14 || m > 59)
        return false;
    v->presenceMask |= TZONE_PRESENCE;
    // Hours are scaled by 64, not 60: +05:30 becomes 5 * 64 + 30 = 350, and -05:30 becomes -350.
    v->TimeZone = (int16_t)((t.p[at] == '-' ? -1 : 1) * (h * 64 + m));
    return true;
}

/* -DD at t[at..], a day; not the hours of a zone -hh:mm, which gYearMonth
 * and gMonth may end in (`--07-12:34`). */
bool dayPart(const Text& t, size_t at, int* day)
{
    int d = 0;
    if (at >= t.n || t.p[at] != '-' || !twoDigits(t, at + 1, &d) || (at + 3 < t.n && t.p[at + 3] == ':'))
        return false;
    *day = d;
    return true;
}

/* hh:mm:ss[.fff] at t[at..]; *end after it. */
bool timePart(const Text& t, size_t at, VORXDateTime* v, size_t* end)
{
    int h = 0, m = 0, sec = 0;
    // The length test comes first because the colons are read directly. Second 60 is let through
    // for leap seconds.
    if (at + 8 > t.n || !twoDigits(t, at, &h) || t.p[at + 2] != ':' || !twoDigits(t, at + 3, &m) ||
        t.p[at + 5] != ':' || !twoDigits(t, at + 6, &sec) || h > 24 || m > 59 || sec > 60)
        return false;
    v->dateTime.tm_hour = h;
    v->dateTime.tm_min = m;
    v->dateTime.tm_sec = sec;
    size_t i = at + 8;
    if (i < t.n && t.p[i] == '.') {
        size_t j = i + 1;
        while (j < t.n && isDigit(t.p[j]))
            j++;
        uint64_t f = 0;
        // At least one and at most nine fraction digits, so the value fits 32 bits.
        if (j == i + 1 || j - i - 1 > 9 || !digitsValue(t, i + 1, j, UINT32_MAX, &f))
            return false;
        v->fSecs.value = (unsigned int)f;
        // The offset is the digit count less one, which preserves leading zeros: .050 gives value
        // 50 and offset 2, whereas .50 gives 50 and offset 1.
        v->fSecs.offset = (unsigned char)(j - i - 2);
        v->presenceMask |= FRACT_PRESENCE;
        i = j;
    }
    *end = i;
    return true;
}

/* [-]YYYY[Y*] at t[0..]; *end after it. */
bool yearPart(const Text& t, VORXDateTime* v, size_t* end)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.n && t.p[i] == '-') {
        negative = true;
        i++;
    }
    size_t j = i;
    while (j < t.n && isDigit(t.p[j]))
        j++;
    uint64_t y = 0;
    // Four digits are the minimum; the cap keeps the later subtraction of 1900 within int.
    if (j - i < 4 || !digitsValue(t, i, j, 100000000, &y))
        return false;
    const long long year = negative ? -(long long)y : (long long)y;
    // tm_year counts from 1900, so 2024 is stored as 124 and -0001 as -1901.
    v->dateTime.tm_year = (int)(year - 1900);
    *end = j;
    return true;
}

bool startsWith(const Text& t, const char* lit)
{
    const size_t n = std::strlen(lit);
    return t.n >= n && std::memcmp(t.p, lit, n) == 0;
}

} // namespace

errorCode parseBooleanFacet(const String* s, boolean* value)
{
    const Text t = trimmed(s);
    if (is(t, "true") || is(t, "1"))
        *value = TRUE;
    else if (is(t, "false") || is(t, "0"))
        *value = FALSE;
    else
        return VORX_INVALID_EXI_INPUT;
    return VORX_OK;
}

errorCode parseDecimalFacet(const String* s, Decimal* value)
{
    int64_t m = 0, e = 0;
    // Only the exponent needs a range check here, as decimalParts already confines the mantissa to
    // 64 bits.
    RETURN_IF(!decimalParts(trimmed(s), &m, &e) || e < INT16_MIN || e > INT16_MAX, VORX_INVALID_EXI_INPUT);
    value->mantissa = m;
    value->exponent = (int16_t)e;
    return VORX_OK;
}

errorCode parseFloatFacet(const String* s, Float* value)
{
    const Text t = trimmed(s);
    if (is(t, "INF") || is(t, "-INF") || is(t, "NaN")) {
        // The special exponent marks all three values; the mantissa tells them apart.
        value->mantissa = is(t, "INF") ? 1 : is(t, "-INF") ? -1 : 0;
        value->exponent = EXI_FLOAT_SPECIAL_EXPONENT;
        return VORX_OK;
    }
    size_t e = 0;
    // Without an exponent mark, e stops at t.n and the whole text is the mantissa.
    while (e < t.n && t.p[e] != 'e' && t.p[e] != 'E')
        e++;
    int64_t m = 0, exp = 0;
    RETURN_IF(!decimalParts(Text{t.p, e}, &m, &exp), VORX_INVALID_EXI_INPUT);
    if (e < t.n) {
        const Text power{t.p + e + 1, t.n - e - 1};
        size_t i = 0;
        const bool negative = power.n > 0 && power.p[0] == '-';
        if (power.n > 0 && (power.p[0] == '-' || power.p[0] == '+'))
            i++;
        uint64_t p = 0;
        // An exponent mark with no digits after it fails here, since digitsValue refuses an empty
        // range.
        RETURN_IF(!digitsValue(power, i, power.n, 100000, &p), VORX_INVALID_EXI_INPUT);
        // The power adds to the exponent from the fraction: 1.5E3 is 15 with -1, then -1 + 3 = 2,
        // meaning 15 * 10^2.
        exp += negative ? -(int64_t)p : (int64_t)p;
    }
    // Done before the range check, so 0E20000 is accepted as plain zero.
    if (m == 0)
        exp = 0;
    /* EXI 1.0 §7.1.4: the exponent lies in 14 bits and a sign. */
    RETURN_IF(exp > 16383 || exp < -16383, VORX_INVALID_EXI_INPUT);
    value->mantissa = m;
    value->exponent = (int16_t)exp;
    return VORX_OK;
}

errorCode parseDateTimeFacet(const String* s, EXIType kind, VORXDateTime* value)
{
    const Text t = trimmed(s);
    /* Components the kind lacks stay INT_MIN. */
    VORXDateTime v = makeDateTime(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0, 0, 0);
    size_t i = 0;
    int month = 0, day = 0;
    switch (kind) {
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_YEAR:
        RETURN_IF(!yearPart(t, &v, &i), VORX_INVALID_EXI_INPUT);
        if (kind == VALUE_TYPE_YEAR)
            break;
        RETURN_IF(i >= t.n || t.p[i] != '-' || !twoDigits(t, i + 1, &month), VORX_INVALID_EXI_INPUT);
        i += 3;
        // VALUE_TYPE_DATE also covers a year and month alone; day then stays 0, and i stays put
        // for the zone.
        if (dayPart(t, i, &day))
            i += 3;
        else
            RETURN_IF(kind == VALUE_TYPE_DATE_TIME, VORX_INVALID_EXI_INPUT);
        v.dateTime.tm_mon = month - 1;
        v.dateTime.tm_mday = day;
        if (kind == VALUE_TYPE_DATE_TIME)
            RETURN_IF(i >= t.n || t.p[i] != 'T' || !timePart(t, i + 1, &v, &i), VORX_INVALID_EXI_INPUT);
        break;
    case VALUE_TYPE_MONTH:
        // Must be tested before "--", which is a prefix of it. In this form month stays 0, so
        // tm_mon becomes -1.
        if (startsWith(t, "---")) {
            RETURN_IF(!twoDigits(t, 3, &day), VORX_INVALID_EXI_INPUT);
            i = 5;
        } else {
            RETURN_IF(!startsWith(t, "--") || !twoDigits(t, 2, &month), VORX_INVALID_EXI_INPUT);
            i = 4;
            if (dayPart(t, i, &day))
                i += 3;
        }
        v.dateTime.tm_mon = month - 1;
        v.dateTime.tm_mday = day;
        break;
    case VALUE_TYPE_TIME:
        RETURN_IF(!timePart(t, 0, &v, &i), VORX_INVALID_EXI_INPUT);
        break;
    default:
        return VORX_INVALID_EXI_INPUT;
    }
    RETURN_IF(month > 12 || day > 31, VORX_INVALID_EXI_INPUT);
    RETURN_IF(!zone(t, i, &v), VORX_INVALID_EXI_INPUT);
    *value = v;
    return VORX_OK;
}

namespace {

int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

errorCode parseBinaryFacet(const String* s, boolean hex, AllocList* mem, EnumBinary* value)
{
    /* The text without its white space: base64 may break lines. */
    size_t n = 0;
    for (Index i = 0; i < s->length; i++)
        n += isXmlWhiteSpace(s->str[i]) ? 0 : 1;
    // Asks for one byte when the text is empty, so an empty value still gets a buffer, with count
    // 0. No terminator is written; count alone gives the length.
    char* text = static_cast<char*>(memManagedAllocate(mem, n > 0 ? n : 1));
    RETURN_IF(text == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
    n = 0;
    for (Index i = 0; i < s->length; i++)
        if (!isXmlWhiteSpace(s->str[i]))
            text[n++] = s->str[i];
    /* The bytes are never more than the characters: decoded in place. */
    Index count = 0;
    if (hex) {
        RETURN_IF(n % 2 != 0, VORX_INVALID_EXI_INPUT);
        for (size_t i = 0; i < n; i += 2) {
            // Both digits are read before the byte is stored, since the output overwrites the same
            // buffer.
            const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
            RETURN_IF(hi < 0 || lo < 0, VORX_INVALID_EXI_INPUT);
            text[count++] = (char)(hi * 16 + lo);
        }
    } else {
        RETURN_IF(n % 4 != 0, VORX_INVALID_EXI_INPUT);
        for (size_t i = 0; i < n; i += 4) {
            int v[4];
            int pad = 0;
            for (int k = 0; k < 4; k++) {
                // Padding is allowed only in the last two places of the final group.
                if (text[i + k] == '=' && i + 4 == n && k >= 2) {
                    v[k] = 0;
                    pad++;
                    continue;
                }
                v[k] = base64Digit(text[i + k]);
                // Once a '=' was seen, a digit may not follow, so "TW=E" is refused.
                RETURN_IF(pad > 0 || v[k] < 0, VORX_INVALID_EXI_INPUT);
            }
            // "TWE=" gives 19, 22, 4 and 0, which pack into 0x4D6100; with one pad, the two bytes
            // 0x4D and 0x61 are kept.
            const uint32_t group = (uint32_t)(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
            text[count++] = (char)(group >> 16);
            if (pad < 2)
                text[count++] = (char)(group >> 8);
            if (pad < 1)
                text[count++] = (char)group;
        }
    }
    // The buffer comes from mem, so the bytes must not be used beyond the lifetime of that list's
    // allocations.
    value->bytes = text;
    value->count = count;
    return VORX_OK;
}
