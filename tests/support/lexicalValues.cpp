#include "lexicalValues.h"
#include "lexicalFacets.h"

#include <climits>
#include <cstring>

namespace {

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

/* The library's readers of schema facet values serve for the values of
 * documents too. */
bool parseBooleanLexical(const std::string& text, boolean* value)
{
    const String s{const_cast<CharType*>(text.data()), (Index)text.size()};
    return parseBooleanFacet(&s, value) == VORX_OK;
}

bool parseDecimalLexical(const std::string& text, Decimal* value)
{
    const String s{const_cast<CharType*>(text.data()), (Index)text.size()};
    return parseDecimalFacet(&s, value) == VORX_OK;
}

bool parseFloatLexical(const std::string& text, Float* value)
{
    const String s{const_cast<CharType*>(text.data()), (Index)text.size()};
    return parseFloatFacet(&s, value) == VORX_OK;
}

bool parseDateTimeLexical(const std::string& text, EXIType kind, VORXDateTime* value)
{
    const String s{const_cast<CharType*>(text.data()), (Index)text.size()};
    return parseDateTimeFacet(&s, kind, value) == VORX_OK;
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
