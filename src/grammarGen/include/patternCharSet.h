#ifndef VORX_PATTERNCHARSET_H
#define VORX_PATTERNCHARSET_H

/* The characters an XML Schema pattern can match, as EXI 1.0 Appendix E
 * derives them: the basis of a string type's restricted character set
 * (EXI 1.0 §7.1.10.1). */

#include "procTypes.h"

/* Characters of the Basic Multilingual Plane, one bit each, and whether any
 * character beyond it belongs too. */
struct PatternCharSet
{
    uint64_t bmp[0x10000 / 64];
    boolean beyondBmp;
    /* The pattern holds a category escape, a category complement escape or
     * a multi-character escape other than \s: it gives no character set
     * at all. */
    boolean unusable;
};

/* Adds to *set the characters of the XML Schema regular expression
 * `pattern` (UTF-8). VORX_INVALID_EXI_INPUT for a pattern that is not a
 * regular expression or nests character classes beyond a sane depth. */
errorCode addPatternChars(const String* pattern, PatternCharSet* set);

/* The restricted character set *set gives: *size characters in code-point
 * order into a block from `mem`, or *chars null when there is none (an
 * unusable pattern, 256 characters or more, one beyond the BMP). */
errorCode restrictedCharSetOf(const PatternCharSet* set, AllocList* mem, uint16_t** chars, uint32_t* size);

#endif
