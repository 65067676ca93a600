#include "lexicalValues.h"

#include <climits>
#include <cstring>

namespace {

constexpr int16_t FLOAT_SPECIAL_EXPONENT = -16384;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        b++;
    while (e > b && isSpace(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

bool allDigits(const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

/* Digits as a number, false beyond `limit`. */
bool digitsValue(const std::string& s, size_t from, size_t to, uint64_t limit, uint64_t* out)
{
    if (!allDigits(s, from, to))
        return false;
    uint64_t v = 0;
    for (size_t i = from; i < to; i++) {
        const uint64_t d = (uint64_t)(s[i] - '0');
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

/* [sign] digits [. digits] as mantissa and power-of-ten exponent, the
 * fraction's trailing zeros dropped. */
bool parseDecimalParts(const std::string& t, int64_t* mantissa, int64_t* exponent)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        i++;
    }
    const size_t dot = t.find('.', i);
    std::string digits = t.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    std::string fraction = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    if (digits.empty() && fraction.empty())
        return false;
    if ((!digits.empty() && !allDigits(digits, 0, digits.size())) ||
        (!fraction.empty() && !allDigits(fraction, 0, fraction.size())))
        return false;
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string all = digits + fraction;
    size_t lead = 0;
    while (lead + 1 < all.size() && all[lead] == '0')
        lead++;
    all = all.substr(lead);
    uint64_t m = 0;
    if (all.empty())
        all = "0";
    if (!digitsValue(all, 0, all.size(), negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX, &m))
        return false;
    *mantissa = negative ? (int64_t)(0 - m) : (int64_t)m;
    *exponent = -(int64_t)fraction.size();
    return true;
}

bool twoDigits(const std::string& s, size_t at, int* v)
{
    if (at + 2 > s.size() || !allDigits(s, at, at + 2))
        return false;
    *v = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

/* Time zone at s[at..]: Z, or +hh:mm / -hh:mm. */
bool parseZone(const std::string& s, size_t at, VORXDateTime* v)
{
    if (at == s.size())
        return true;
    if (s[at] == 'Z' && at + 1 == s.size()) {
        v->presenceMask |= TZONE_PRESENCE;
        v->TimeZone = 0;
        return true;
    }
    int h = 0, m = 0;
    if ((s[at] != '+' && s[at] != '-') || s.size() != at + 6 || s[at + 3] != ':' || !twoDigits(s, at + 1, &h) ||
        !twoDigits(s, at + 4, &m))
        return false;
    v->presenceMask |= TZONE_PRESENCE;
    v->TimeZone = (int16_t)((s[at] == '-' ? -1 : 1) * (h * 64 + m));
    return true;
}

/* hh:mm:ss[.fff] at s[at..]; *end after it. */
bool parseTimePart(const std::string& s, size_t at, VORXDateTime* v, size_t* end)
{
    int h = 0, m = 0, sec = 0;
    if (!twoDigits(s, at, &h) || at + 8 > s.size() || s[at + 2] != ':' || !twoDigits(s, at + 3, &m) ||
        s[at + 5] != ':' || !twoDigits(s, at + 6, &sec))
        return false;
    v->dateTime.tm_hour = h;
    v->dateTime.tm_min = m;
    v->dateTime.tm_sec = sec;
    size_t i = at + 8;
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            j++;
        if (j == i + 1 || j - i - 1 > 9)
            return false;
        uint64_t f = 0;
        digitsValue(s, i + 1, j, UINT32_MAX, &f);
        v->fSecs.value = (unsigned int)f;
        v->fSecs.offset = (unsigned char)(j - i - 2);
        v->presenceMask |= FRACT_PRESENCE;
        i = j;
    }
    *end = i;
    return true;
}

/* [-]YYYY[Y*] at s[0..]; *end after it. */
bool parseYear(const std::string& s, VORXDateTime* v, size_t* end)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        i++;
    }
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9')
        j++;
    uint64_t y = 0;
    if (j - i < 4 || !digitsValue(s, i, j, 100000000, &y))
        return false;
    const long long year = negative ? -(long long)y : (long long)y;
    v->dateTime.tm_year = (int)(year - 1900);
    *end = j;
    return true;
}

int b64Value(char c)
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

int hexValue(char c)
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

bool parseIntegerLexical(const std::string& text, Integer* value)
{
    const std::string t = trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        i++;
    }
    uint64_t m = 0;
    if (!digitsValue(t, i, t.size(), negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX, &m))
        return false;
    *value = negative ? (Integer)(0 - m) : (Integer)m;
    return true;
}

bool parseBooleanLexical(const std::string& text, boolean* value)
{
    const std::string t = trimmed(text);
    if (t == "true" || t == "1") {
        *value = TRUE;
        return true;
    }
    if (t == "false" || t == "0") {
        *value = FALSE;
        return true;
    }
    return false;
}

bool parseDecimalLexical(const std::string& text, Decimal* value)
{
    int64_t m = 0, e = 0;
    if (!parseDecimalParts(trimmed(text), &m, &e) || e < INT16_MIN)
        return false;
    value->mantissa = m;
    value->exponent = (int16_t)e;
    return true;
}

bool parseFloatLexical(const std::string& text, Float* value)
{
    const std::string t = trimmed(text);
    if (t == "INF" || t == "-INF" || t == "NaN") {
        value->mantissa = t == "INF" ? 1 : t == "-INF" ? -1 : 0;
        value->exponent = FLOAT_SPECIAL_EXPONENT;
        return true;
    }
    const size_t e = t.find_first_of("eE");
    int64_t m = 0, exp = 0;
    if (!parseDecimalParts(t.substr(0, e), &m, &exp))
        return false;
    if (e != std::string::npos) {
        Integer power = 0;
        if (!parseIntegerLexical(t.substr(e + 1), &power) || power > 100000 || power < -100000)
            return false;
        exp += power;
    }
    /* EXI 1.0 §7.1.4: the exponent lies in 14 bits and a sign. */
    if (exp > 16383 || exp < -16383)
        return false;
    value->mantissa = m;
    value->exponent = (int16_t)exp;
    return true;
}

bool parseDateTimeLexical(const std::string& text, EXIType kind, VORXDateTime* value)
{
    const std::string s = trimmed(text);
    VORXDateTime v{};
    v.dateTime.tm_year = INT_MIN;
    v.dateTime.tm_mon = INT_MIN;
    v.dateTime.tm_mday = INT_MIN;
    v.dateTime.tm_hour = INT_MIN;
    v.dateTime.tm_min = INT_MIN;
    v.dateTime.tm_sec = INT_MIN;
    size_t i = 0;
    int month = 0, day = 0;
    switch (kind) {
    case VALUE_TYPE_DATE_TIME:
    case VALUE_TYPE_DATE:
    case VALUE_TYPE_YEAR: {
        if (!parseYear(s, &v, &i))
            return false;
        if (kind == VALUE_TYPE_YEAR)
            break;
        if (i >= s.size() || s[i] != '-' || !twoDigits(s, i + 1, &month))
            return false;
        i += 3;
        if (i < s.size() && s[i] == '-' && twoDigits(s, i + 1, &day))
            i += 3;
        else if (kind == VALUE_TYPE_DATE_TIME)
            return false;
        v.dateTime.tm_mon = month - 1;
        v.dateTime.tm_mday = day;
        if (kind == VALUE_TYPE_DATE_TIME) {
            if (i >= s.size() || s[i] != 'T' || !parseTimePart(s, i + 1, &v, &i))
                return false;
        }
        break;
    }
    case VALUE_TYPE_MONTH:
        if (s.compare(0, 3, "---") == 0) {
            if (!twoDigits(s, 3, &day))
                return false;
            i = 5;
        } else {
            if (s.compare(0, 2, "--") != 0 || !twoDigits(s, 2, &month))
                return false;
            i = 4;
            if (i < s.size() && s[i] == '-' && twoDigits(s, i + 1, &day))
                i += 3;
        }
        v.dateTime.tm_mon = month - 1;
        v.dateTime.tm_mday = day;
        break;
    case VALUE_TYPE_TIME:
        if (!parseTimePart(s, 0, &v, &i))
            return false;
        break;
    default:
        return false;
    }
    if (!parseZone(s, i, &v))
        return false;
    *value = v;
    return true;
}

bool parseBinaryLexical(const std::string& text, BinaryForm form, std::vector<unsigned char>* bytes)
{
    std::string t;
    for (char c : text)
        if (!isSpace(c))
            t += c;
    bytes->clear();
    if (form == BinaryForm::HEX) {
        if (t.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < t.size(); i += 2) {
            const int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            bytes->push_back((unsigned char)(hi * 16 + lo));
        }
        return true;
    }
    if (t.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < t.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; k++) {
            if (t[i + k] == '=' && i + 4 == t.size() && k >= 2) {
                v[k] = 0;
                pad++;
                continue;
            }
            if (pad > 0 || (v[k] = b64Value(t[i + k])) < 0)
                return false;
        }
        const uint32_t group = (uint32_t)(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        bytes->push_back((unsigned char)(group >> 16));
        if (pad < 2)
            bytes->push_back((unsigned char)(group >> 8));
        if (pad < 1)
            bytes->push_back((unsigned char)group);
    }
    return true;
}

std::vector<std::string> splitListItems(const std::string& text)
{
    std::vector<std::string> items;
    std::string cur;
    for (char c : text) {
        if (isSpace(c)) {
            if (!cur.empty())
                items.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        items.push_back(cur);
    return items;
}
