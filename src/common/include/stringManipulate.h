#ifndef VORX_STRINGMANIPULATE_H
#define VORX_STRINGMANIPULATE_H

#include "procTypes.h"

/* A String holds UTF-8; its length counts bytes. EXI strings are sequences
 * of code points (EXI 1.0 §7.1.10), so the coders convert between the two. */

/* The largest code point and the surrogate block, which UTF-8 and EXI
 * strings never carry. */
#define UNICODE_MAX_CODE_POINT 0x10FFFFu
#define IS_SURROGATE(cp) ((cp) >= 0xD800u && (cp) <= 0xDFFFu)

/* Bytes of UTF-8 a code point takes at most. */
#define UTF8_MAX_SEQUENCE 4

/* What readCharFromString gives for an ill-formed byte: no code point. */
#define UTF8_INVALID_CHAR 0xFFFFFFFFu

/* Decodes the well-formed UTF-8 sequence at p (p < end) into *cp and gives
 * its byte count; 0 for an ill-formed one: truncated, overlong, a stray
 * continuation byte, a surrogate or a code point above U+10FFFF. */
static inline unsigned int utf8DecodeChar(const unsigned char* p, const unsigned char* end, uint32_t* cp)
{
    const uint32_t b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    unsigned int n;
    uint32_t min;
    uint32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        return 0; /* continuation byte, C0/C1 (always overlong) or F5-FF */
    }
    if ((Index)(end - p) < n)
        return 0;
    for (unsigned int i = 1; i < n; i++) {
        const uint32_t b = p[i];
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > UNICODE_MAX_CODE_POINT || IS_SURROGATE(c))
        return 0;
    *cp = c;
    return n;
}

/* Stores the UTF-8 of a code point (at most U+10FFFF, not a surrogate) at
 * out, which has room for UTF8_MAX_SEQUENCE bytes; gives the byte count. */
static inline unsigned int utf8EncodeChar(uint32_t cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

/* The number of code points of a String, checking that it is well-formed
 * UTF-8: VORX_INVALID_STRING_OPERATION when it is not. */
errorCode utf8CharCount(const String* str, Index* count);

errorCode allocateStringMemory(CharType** str, Index UCSchars);
errorCode allocateStringMemoryManaged(CharType** str, Index UCSchars, AllocList* memList);
/* Stores the UTF-8 of a code point at byte *writerPosition and advances it
 * by the bytes stored: VORX_OUT_OF_BOUND_BUFFER when they do not fit within
 * str->length, VORX_INVALID_STRING_OPERATION for a surrogate or a code point
 * above U+10FFFF. */
errorCode writeCharToString(String* str, uint32_t code_point, Index* writerPosition);
/* The code point at byte *readerPosition (below str->length), advancing past
 * its bytes; UTF8_INVALID_CHAR, one byte on, where the text is ill-formed. */
uint32_t readCharFromString(const String* str, Index* readerPosition);
void getEmptyString(String* emptyStr);
boolean isStringEmpty(const String* str);
boolean stringEqual(const String str1, const String str2);
boolean stringEqualToAscii(const String str1, const char* str2);
/* Space, tab, line feed or carriage return (XML 1.0 production S). */
boolean isXmlWhiteSpace(CharType c);
/* The characters of s without the XML white space at either end (a view
 * into s). */
String trimXmlWhiteSpace(String s);
int stringCompare(const String str1, const String str2);
errorCode cloneString(const String* src, String* newStr);
errorCode cloneStringManaged(const String* src, String* newStr, AllocList* memList);
Index getIndexOfChar(const String* src, CharType sCh);
errorCode stringToInteger(const String* src, int* number);
errorCode stringToInt64(const String* src, int64_t* number);
errorCode integerToString(Integer number, String* outStr);
errorCode booleanToString(boolean b, String* outStr);
errorCode floatToString(Float f, String* outStr);
errorCode decimalToString(Decimal d, String* outStr);
errorCode dateTimeToString(VORXDateTime dt, String* outStr);
void printString(const String* inStr);

#endif
