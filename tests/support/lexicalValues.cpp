/*
 * Reads the text of schema values into the codec's records. Integers are parsed here, digit by
 * digit with a range check; the other single values go through the library's facet parsers, whose
 * VORX_OK counts as success. A list is only cut into items, which are left as text for the caller
 * to parse.
 */
#include "lexicalValues.h"
#include "lexicalFacets.h"
#include "memManagement.h"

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
    // An empty range is no number, so "", "+" and "-" are refused as integers.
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
        // Tests v * 10 + d against the limit before computing it, so v cannot wrap. With limit
        // 9223372036854775807 and v 922337203685477580, digit 7 passes and digit 8 is refused. The
        // limit must be at least 9, or limit - d would wrap.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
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
    // The negative range reaches one further, to 9223372036854775808; negating it in unsigned
    // arithmetic avoids signed overflow on the way to INT64_MIN.
    if (!digitsValue(t, i, t.size(), negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX, &m))
        return false;
    *value = negative ? (Integer)(0 - m) : (Integer)m;
    return true;
}

/* The library's readers of schema facet values serve for the values of
 * documents too. */
bool parseBooleanLexical(const std::string& text, boolean* value)
{
    // s borrows the characters of text together with their length, and lives only for this call.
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
    AllocList mem;
    if (initAllocList(&mem) != VORX_OK)
        return false;
    const String s{const_cast<CharType*>(text.data()), (Index)text.size()};
    EnumBinary b{nullptr, 0};
    const bool ok = parseBinaryFacet(&s, (boolean)(form == BinaryForm::HEX), &mem, &b) == VORX_OK;
    // The bytes are copied out before the list handed to the parser is freed; on failure the
    // caller's vector stays as it was.
    if (ok)
        bytes->assign(b.bytes, b.bytes + b.count);
    freeAllocList(&mem);
    return ok;
}

std::vector<std::string> splitListItems(const std::string& text)
{
    std::vector<std::string> items;
    std::string cur;
    for (char c : text) {
        if (isSpace(c)) {
            // Runs of white space yield no empty items: " a  b " gives "a" and "b".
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
