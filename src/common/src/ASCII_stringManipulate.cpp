/*
 * Builds, compares, measures and parses Strings, which are a pointer and a byte count with no
 * terminating zero. Code points pass through the UTF-8 encoder and decoder of the header, while
 * comparing, searching and copying work on plain bytes. Copies take their memory first, from the
 * heap or from an allocation list, and fill in the result only once they have it. An empty String
 * may carry a null pointer, so lengths are tested before the characters are touched.
 */
#include "stringManipulate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memManagement.h"

/* A parsed number is copied into a buffer of this size and terminated, so
 * at most one byte less can be parsed. */
#define NUMBER_BUFFER_SIZE 100

// UCSchars is passed on as a number of bytes: text beyond ASCII needs its UTF-8 length here, not
// its count of code points. The block is the caller's to give back with memFree.
errorCode allocateStringMemory(CharType** str, Index UCSchars)
{
    *str = static_cast<CharType*>(memAllocate(UCSchars));
    if (*str == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    return VORX_OK;
}

// The block belongs to memList and goes when freeAllocList releases the list, so it must not be
// freed on its own.
errorCode allocateStringMemoryManaged(CharType** str, Index UCSchars, AllocList* memList)
{
    *str = static_cast<CharType*>(memManagedAllocate(memList, UCSchars));
    if (*str == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    return VORX_OK;
}

errorCode writeCharToString(String* str, uint32_t code_point, Index* writerPosition)
{
    if (code_point > UNICODE_MAX_CODE_POINT || IS_SURROGATE(code_point))
        return VORX_INVALID_STRING_OPERATION;
    unsigned char bytes[UTF8_MAX_SEQUENCE];
    const unsigned int n = utf8EncodeChar(code_point, bytes);
    // The position is compared first so that the subtraction cannot wrap. With length 5 and
    // position 3, a three-byte character finds 2 bytes left and is refused, with nothing stored
    // and the position unmoved.
    if (*writerPosition >= str->length || str->length - *writerPosition < n)
        return VORX_OUT_OF_BOUND_BUFFER;
    memcpy(str->str + *writerPosition, bytes, n);
    *writerPosition += n;
    return VORX_OK;
}

uint32_t readCharFromString(const String* str, Index* readerPosition)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str->str) + *readerPosition;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(str->str) + str->length;
    uint32_t cp = 0;
    const unsigned int n = utf8DecodeChar(p, end, &cp);
    /* An ill-formed byte is stepped over alone, so a reader always advances. */
    *readerPosition += n != 0 ? n : 1;
    return n != 0 ? cp : UTF8_INVALID_CHAR;
}

errorCode utf8CharCount(const String* str, Index* count)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str->str);
    const unsigned char* end = p + str->length;
    Index chars = 0;
    // For eight ASCII letters followed by U+00E9, the word loop counts 8, the byte run is empty
    // and the decoder takes the last two bytes as one: 9 characters from 10 bytes.
    while (p < end) {
        /* ASCII, the common case, eight bytes at a time. */
        while (end - p >= 8) {
            uint64_t word;
            memcpy(&word, p, 8);
            // The mask picks the top bit of each byte, which is clear in ASCII alone; the test
            // gives the same answer in either byte order.
            if ((word & 0x8080808080808080ull) != 0)
                break;
            p += 8;
            chars += 8;
        }
        /* Short names and values end in ASCII shorter than a word. */
        const unsigned char* run = p;
        while (p < end && *p < 0x80)
            p++;
        chars += (Index)(p - run);
        if (p == end)
            break;
        // A pass that took some ASCII goes round again; the next one starts at the byte that
        // stopped it, finds an empty run and decodes there.
        if (p != run)
            continue;
        uint32_t cp;
        const unsigned int n = utf8DecodeChar(p, end, &cp);
        if (n == 0)
            return VORX_INVALID_STRING_OPERATION;
        p += n;
        chars++;
    }
    *count = chars;
    return VORX_OK;
}

void getEmptyString(String* emptyStr)
{
    emptyStr->str = nullptr;
    emptyStr->length = 0;
}

boolean isStringEmpty(const String* str)
{
    return str == nullptr || str->length == 0;
}

errorCode asciiToString(const char* inStr, String* outStr, AllocList* memList, boolean clone)
{
    const Index length = strlen(inStr);
    if (length == 0) {
        getEmptyString(outStr);
        return VORX_OK;
    }
    // Without clone the result is a view: inStr must outlive it, and nothing may write through it,
    // since the const is merely cast away.
    if (!clone) {
        outStr->str = const_cast<CharType*>(inStr);
        outStr->length = length;
        return VORX_OK;
    }
    CharType* chars = static_cast<CharType*>(memManagedAllocate(memList, length));
    if (chars == nullptr)
        return VORX_MEMORY_ALLOCATION_ERROR;
    memcpy(chars, inStr, length);
    outStr->str = chars;
    outStr->length = length;
    return VORX_OK;
}

boolean stringEqual(const String str1, const String str2)
{
    if (str1.length != str2.length)
        return FALSE;
    // Two empty Strings are equal whatever their pointers, and memcmp is never handed a null one.
    if (str1.length == 0)
        return TRUE;
    return memcmp(str1.str, str2.str, str1.length) == 0;
}

boolean stringEqualToAscii(const String str1, const char* str2)
{
    if (strlen(str2) != str1.length)
        return FALSE;
    return str1.length == 0 || memcmp(str1.str, str2, str1.length) == 0;
}

boolean isXmlWhiteSpace(CharType c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only the local copy of the view is narrowed, so the caller's String keeps its bounds. Text of
// nothing but white space ends with length 0 in the first loop.
String trimXmlWhiteSpace(String s)
{
    while (s.length > 0 && isXmlWhiteSpace(s.str[0])) {
        s.str++;
        s.length--;
    }
    while (s.length > 0 && isXmlWhiteSpace(s.str[s.length - 1]))
        s.length--;
    return s;
}

// A null pointer sorts before any other, even one of length 0. Otherwise the first differing byte
// decides, then the length: "ab" against "abcd" gives -2.
int stringCompare(const String str1, const String str2)
{
    if (str1.str == nullptr)
        return str2.str == nullptr ? 0 : -1;
    if (str2.str == nullptr)
        return 1;

    /* Unsigned bytes: for UTF-8 this is code-point order, the order EXI
     * sorts schema string tables by. */
    const Index common = str1.length < str2.length ? str1.length : str2.length;
    for (Index i = 0; i < common; i++) {
        const int diff = static_cast<unsigned char>(str1.str[i]) - static_cast<unsigned char>(str2.str[i]);
        if (diff != 0)
            return diff;
    }

    /* Lengths beyond 32 bits are clamped rather than truncated, so a longer
     * String always sorts after its prefix. */
    if (str1.length >= str2.length) {
        const Index d = str1.length - str2.length;
        return d > static_cast<Index>(INT_MAX) ? INT_MAX : static_cast<int>(d);
    }
    const Index d = str2.length - str1.length;
    return d > static_cast<Index>(INT_MAX) ? INT_MIN : -static_cast<int>(d);
}

static void copyString(const String* src, String* newStr, CharType* chars)
{
    if (src->length != 0)
        memcpy(chars, src->str, src->length);
    newStr->str = chars;
    newStr->length = src->length;
}

// The copy is a heap block the caller must free. An empty source still gets a block, so its copy
// has length 0 but a non-null pointer.
errorCode cloneString(const String* src, String* newStr)
{
    if (newStr == nullptr)
        return VORX_NULL_POINTER_REF;
    CharType* chars;
    if (allocateStringMemory(&chars, src->length) != VORX_OK)
        return VORX_MEMORY_ALLOCATION_ERROR;
    copyString(src, newStr, chars);
    return VORX_OK;
}

errorCode cloneStringManaged(const String* src, String* newStr, AllocList* memList)
{
    if (newStr == nullptr)
        return VORX_NULL_POINTER_REF;
    CharType* chars;
    if (allocateStringMemoryManaged(&chars, src->length, memList) != VORX_OK)
        return VORX_MEMORY_ALLOCATION_ERROR;
    copyString(src, newStr, chars);
    return VORX_OK;
}

// The result is a byte offset, not a character number, and INDEX_MAX when the byte does not occur.
Index getIndexOfChar(const String* src, CharType sCh)
{
    for (Index i = 0; i < src->length; i++) {
        if (src->str[i] == sCh)
            return i;
    }
    return INDEX_MAX;
}

/* Parses a decimal integer: leading white space, an optional sign, digits;
 * whatever follows the digits is ignored. The two extremes are refused
 * because strtoll also gives them on overflow, and errno is not relied on. */
static errorCode parseDecimal64(const String* src, int64_t* number)
{
    if (src->length == 0 || src->length >= NUMBER_BUFFER_SIZE)
        return VORX_INVALID_STRING_OPERATION;

    // strtoll stops at a terminator, which a String lacks, hence the copy.
    char buf[NUMBER_BUFFER_SIZE];
    memcpy(buf, src->str, src->length);
    buf[src->length] = '\0';

    char* end = nullptr;
    const long long value = strtoll(buf, &end, 10);
    if (value == LLONG_MAX || value == LLONG_MIN)
        return VORX_INVALID_STRING_OPERATION;
    // No digits were read, as for "abc" or a lone "-"; the 0 strtoll returns then is not a value.
    if (end == buf)
        return VORX_INVALID_STRING_OPERATION;
    *number = value;
    return VORX_OK;
}

errorCode stringToInteger(const String* src, int* number)
{
    int64_t value;
    FORWARD_IF_ERROR(parseDecimal64(src, &value));
    /* The accepted range is one short of int's at each end. */
    if (value > INT_MAX - 1 || value < INT_MIN + 1)
        return VORX_OUT_OF_BOUND_BUFFER;
    *number = static_cast<int>(value);
    return VORX_OK;
}

errorCode stringToInt64(const String* src, int64_t* number)
{
    return parseDecimal64(src, number);
}

errorCode integerToString(Integer, String*)
{
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode booleanToString(boolean, String*)
{
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode floatToString(Float, String*)
{
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode decimalToString(Decimal, String*)
{
    return VORX_NOT_IMPLEMENTED_YET;
}

errorCode dateTimeToString(VORXDateTime, String*)
{
    return VORX_NOT_IMPLEMENTED_YET;
}

void printString(const String* inStr)
{
    if (inStr->length == 0)
        return;
    // The precision keeps printf within the String's bytes; it is an int, so a greater length is
    // cut to INT_MAX.
    const int precision = inStr->length > static_cast<Index>(INT_MAX) ? INT_MAX : static_cast<int>(inStr->length);
    printf("%.*s", precision, inStr->str);
}
