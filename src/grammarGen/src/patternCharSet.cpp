/*
 * Works out which characters a regular expression can contain and, when they are few enough, lists
 * them in ascending order. addPatternChars walks the pattern and adds its atoms to a
 * PatternCharSet: a bitmap of the 16-bit range plus two flags, one for characters beyond it and
 * one for escapes that are not worked out. Classes in brackets are read recursively by
 * readCharClass into a set of their own before being merged. restrictedCharSetOf then turns the
 * accumulated set into an array, or reports none if a flag is set or the set is too large.
 */
#include "patternCharSet.h"
#include "errorHandle.h"
#include "memManagement.h"
#include "stringManipulate.h"

#include <cstring>

namespace {

/* Character classes nest only through subtraction; deeper than this is no
 * schema anyone writes. */
constexpr unsigned int MAX_CLASS_DEPTH = 16;

// The read position shared by the reading functions, which advance p and must test it against end
// before each read. depth counts the character classes now open; an error leaves it raised, as the
// whole walk is then given up.
struct PatternReader
{
    const unsigned char* p;
    const unsigned char* end;
    unsigned int depth;
};

/* A word at a time: a hostile schema may repeat wide ranges. */
void addRange(PatternCharSet* set, uint32_t lo, uint32_t hi)
{
    if (hi > 0xFFFF) {
        set->beyondBmp = TRUE;
        if (lo > 0xFFFF)
            return;
        hi = 0xFFFF;
    }
    // Each word holds 64 characters: the upper bits of a character select the word, the low 6 bits
    // the place in it. For 0 to 9 (0x30 to 0x39) both ends fall in word 0, head has bits 48 and
    // up, tail bits 0 to 57, and their overlap is bits 48 to 57. This relies on lo <= hi.
    const uint32_t first = lo >> 6, last = hi >> 6;
    const uint64_t head = ~(uint64_t)0 << (lo & 63);
    const uint64_t tail = ~(uint64_t)0 >> (63 - (hi & 63));
    if (first == last) {
        set->bmp[first] |= head & tail;
        return;
    }
    set->bmp[first] |= head;
    for (uint32_t w = first + 1; w < last; w++)
        set->bmp[w] = ~(uint64_t)0;
    set->bmp[last] |= tail;
}

void addChar(PatternCharSet* set, uint32_t c)
{
    addRange(set, c, c);
}

/* \s: space, tab, line feed, carriage return. */
void addSpaces(PatternCharSet* set)
{
    addChar(set, 0x20);
    addChar(set, 0x09);
    addChar(set, 0x0A);
    addChar(set, 0x0D);
}

// Reads one UTF-8 character and moves past all its bytes. A decoded length of 0 is treated as
// malformed input; going on without this test would leave p in place.
errorCode readChar(PatternReader* r, uint32_t* c)
{
    RETURN_IF(r->p >= r->end, VORX_INVALID_EXI_INPUT);
    const unsigned int n = utf8DecodeChar(r->p, r->end, c);
    RETURN_IF(n == 0, VORX_INVALID_EXI_INPUT);
    r->p += n;
    return VORX_OK;
}

/* The character of a single-character escape, the '\' already read; 0 for
 * an escape that is no single character. */
uint32_t singleCharEscape(unsigned char e)
{
    switch (e) {
    case 'n':
        return 0x0A;
    case 'r':
        return 0x0D;
    case 't':
        return 0x09;
    case '\\':
    case '|':
    case '.':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '{':
    case '}':
    case '-':
    case '[':
    case ']':
    case '^':
        return e;
    default:
        return 0;
    }
}

// Tells the callers what an escape stands for, since only ESCAPE_CHAR may serve as the end of a
// range.
enum EscapeKind
{
    ESCAPE_CHAR,    /* one character, in *c */
    ESCAPE_SPACES,  /* \s */
    ESCAPE_UNUSABLE /* a category or multi-character escape */
};

/* An escape, the '\' already read. */
errorCode readEscape(PatternReader* r, EscapeKind* kind, uint32_t* c)
{
    RETURN_IF(r->p >= r->end, VORX_INVALID_EXI_INPUT);
    const unsigned char e = *r->p++;
    *c = singleCharEscape(e);
    if (*c != 0) {
        *kind = ESCAPE_CHAR;
        return VORX_OK;
    }
    if (e == 's') {
        *kind = ESCAPE_SPACES;
        return VORX_OK;
    }
    *kind = ESCAPE_UNUSABLE;
    // The name between the braces is skipped without being checked, because the escape makes the
    // set unusable whatever it says. A missing brace is still an error.
    if (e == 'p' || e == 'P') {
        RETURN_IF(r->p >= r->end || *r->p != '{', VORX_INVALID_EXI_INPUT);
        while (r->p < r->end && *r->p != '}')
            r->p++;
        RETURN_IF(r->p >= r->end, VORX_INVALID_EXI_INPUT);
        r->p++;
        return VORX_OK;
    }
    // strchr also finds the terminating zero of its string, so a zero byte needs the separate test
    // to be refused.
    RETURN_IF(std::strchr("SiIcCdDwW", e) == nullptr || e == 0, VORX_INVALID_EXI_INPUT);
    return VORX_OK;
}

errorCode addEscape(PatternReader* r, PatternCharSet* set)
{
    EscapeKind kind;
    uint32_t c = 0;
    TRY(readEscape(r, &kind, &c));
    if (kind == ESCAPE_CHAR)
        addChar(set, c);
    else if (kind == ESCAPE_SPACES)
        addSpaces(set);
    else
        set->unusable = TRUE;
    return VORX_OK;
}

/* One end of a range in a character class: a character or a
 * single-character escape. */
errorCode readRangeEnd(PatternReader* r, uint32_t* c)
{
    RETURN_IF(r->p >= r->end, VORX_INVALID_EXI_INPUT);
    if (*r->p != '\\')
        return readChar(r, c);
    r->p++;
    EscapeKind kind;
    TRY(readEscape(r, &kind, c));
    RETURN_IF(kind != ESCAPE_CHAR, VORX_INVALID_EXI_INPUT);
    return VORX_OK;
}

errorCode readCharClass(PatternReader* r, PatternCharSet* set, boolean* negated);

/* A character class expression, its '[' already read: its characters into
 * *set (which starts empty). *negated tells a complemented group, which
 * holds every character beyond the BMP. */
errorCode readCharClass(PatternReader* r, PatternCharSet* set, boolean* negated)
{
    RETURN_IF(++r->depth > MAX_CLASS_DEPTH, VORX_INVALID_EXI_INPUT);
    *negated = FALSE;
    if (r->p < r->end && *r->p == '^') {
        *negated = TRUE;
        r->p++;
    }
    // A class must have at least one item: until one has been read, neither ']' nor "-[" has its
    // special meaning.
    bool first = true;
    for (;;) {
        RETURN_IF(r->p >= r->end, VORX_INVALID_EXI_INPUT);
        const unsigned char b = *r->p;
        if (b == ']' && !first) {
            r->p++;
            break;
        }
        // In [a-z-[aeiou]] the range a-z is already in the set when this '-' is met; the inner
        // class is read by recursion and its five vowels are cleared, leaving 21 letters. It must
        // be the last item, hence the ']' required after it.
        if (b == '-' && !first && r->p + 1 < r->end && r->p[1] == '[') {
            /* Subtraction: the rest of the class. */
            r->p += 2;
            // The bitmap alone takes 8 KB, so it is kept off the stack, which the recursion
            // already uses. Zeroed memory gives the empty set that readCharClass expects.
            PatternCharSet* sub = static_cast<PatternCharSet*>(memAllocateZeroed(1, sizeof(PatternCharSet)));
            RETURN_IF(sub == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
            boolean subNegated = FALSE;
            TRY_CATCH(readCharClass(r, sub, &subNegated), memFree(sub));
            // [^a-[b]] means everything but a, less b. Complementing after the subtraction would
            // put b back in. This branch returns by itself, so the complement at the end of the
            // function is not applied a second time.
            if (*negated) {
                /* Complement first, then subtract. */
                for (uint64_t& w : set->bmp)
                    w = ~w;
                set->beyondBmp = TRUE;
                *negated = FALSE;
            }
            for (size_t i = 0; i < sizeof(set->bmp) / sizeof(set->bmp[0]); i++)
                set->bmp[i] &= ~sub->bmp[i];
            if (subNegated)
                set->beyondBmp = FALSE;
            // The characters of such an escape are missing from the inner bitmap, so too little
            // may have been subtracted and the result cannot be relied on.
            if (sub->unusable)
                set->unusable = TRUE;
            memFree(sub);
            RETURN_IF(r->p >= r->end || *r->p != ']', VORX_INVALID_EXI_INPUT);
            r->p++;
            r->depth--;
            return VORX_OK;
        }
        RETURN_IF(b == '[', VORX_INVALID_EXI_INPUT);
        first = false;
        if (b == '\\') {
            // The escape is read once just to see whether it opens a range, then p goes back and
            // it is read again by the function that stores it. In [\*-\.] the '-' after the first
            // escape makes it the lower end, giving 0x2A to 0x2E.
            const unsigned char* at = r->p;
            r->p++;
            EscapeKind kind;
            uint32_t c = 0;
            TRY(readEscape(r, &kind, &c));
            if (kind == ESCAPE_CHAR && r->p + 1 < r->end && r->p[0] == '-' && r->p[1] != '[' && r->p[1] != ']') {
                r->p = at;
            } else {
                r->p = at + 1;
                TRY(addEscape(r, set));
                continue;
            }
        }
        uint32_t lo = 0;
        TRY(readRangeEnd(r, &lo));
        // A '-' just before the closing ']' is no range: [a-] adds 'a' here, and the next turn of
        // the loop adds '-' as a character.
        if (r->p + 1 < r->end && r->p[0] == '-' && r->p[1] != '[' && r->p[1] != ']') {
            r->p++;
            uint32_t hi = 0;
            TRY(readRangeEnd(r, &hi));
            RETURN_IF(hi < lo, VORX_INVALID_EXI_INPUT);
            addRange(set, lo, hi);
        } else {
            addChar(set, lo);
        }
    }
    if (*negated) {
        for (uint64_t& w : set->bmp)
            w = ~w;
        set->beyondBmp = TRUE;
    }
    r->depth--;
    return VORX_OK;
}

bool isDigit(unsigned char b)
{
    return b >= '0' && b <= '9';
}

/* A quantifier {n}, {n,} or {n,m} at r->p: skipped, true; otherwise false
 * and nothing read. */
bool skipQuantifier(PatternReader* r)
{
    // The position is moved only once the closing brace is found, so a failed match consumes
    // nothing. {2,5} and {2,} are skipped whole, while {,3} fails for want of a first digit. The
    // two numbers are not compared, as quantifiers do not affect the set.
    const unsigned char* q = r->p + 1;
    if (q >= r->end || !isDigit(*q))
        return false;
    while (q < r->end && isDigit(*q))
        q++;
    if (q < r->end && *q == ',') {
        q++;
        while (q < r->end && isDigit(*q))
            q++;
    }
    if (q >= r->end || *q != '}')
        return false;
    r->p = q + 1;
    return true;
}

} // namespace

/* EXI 1.0 Appendix E: the characters of a regular expression are the
 * union of those of its atoms, whatever the branches, groups and
 * quantifiers around them. */
errorCode addPatternChars(const String* pattern, PatternCharSet* set)
{
    // Characters are added to what the set already holds, so calls for several patterns build
    // their union. The caller must start from an empty set and discard it after an error, when it
    // may be partly filled.
    PatternReader r{reinterpret_cast<const unsigned char*>(pattern->str),
                    reinterpret_cast<const unsigned char*>(pattern->str) + pattern->length, 0};
    while (r.p < r.end) {
        const unsigned char b = *r.p;
        switch (b) {
        case '|':
        case '(':
        case ')':
        case '?':
        case '*':
        case '+':
            r.p++;
            break;
        case '{':
            if (!skipQuantifier(&r)) {
                addChar(set, b);
                r.p++;
            }
            break;
        // The range runs past 0xFFFF, so it also sets beyondBmp, and a pattern with '.' ends up
        // without a restricted set.
        case '.':
            /* Every character but line feed and carriage return. */
            addRange(set, 0, 0x10FFFF);
            set->bmp[0] &= ~(((uint64_t)1 << 0x0A) | ((uint64_t)1 << 0x0D));
            r.p++;
            break;
        case '\\':
            r.p++;
            TRY(addEscape(&r, set));
            break;
        case '[': {
            r.p++;
            // The class gets its own set because a complement or subtraction changes the whole
            // bitmap; done directly on the caller's set, it would alter the characters of earlier
            // atoms.
            PatternCharSet* cls = static_cast<PatternCharSet*>(memAllocateZeroed(1, sizeof(PatternCharSet)));
            RETURN_IF(cls == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
            boolean negated = FALSE;
            TRY_CATCH(readCharClass(&r, cls, &negated), memFree(cls));
            for (size_t i = 0; i < sizeof(set->bmp) / sizeof(set->bmp[0]); i++)
                set->bmp[i] |= cls->bmp[i];
            set->beyondBmp = (boolean)(set->beyondBmp || cls->beyondBmp);
            set->unusable = (boolean)(set->unusable || cls->unusable);
            memFree(cls);
            break;
        }
        case ']':
            return VORX_INVALID_EXI_INPUT;
        default: {
            uint32_t c = 0;
            TRY(readChar(&r, &c));
            addChar(set, c);
            break;
        }
        }
    }
    return VORX_OK;
}

// Success with *chars null means that there is no restricted set. An empty set is different: it
// gives a non-null array with size 0. The array is allocated through mem, so the caller does not
// free it by itself.
errorCode restrictedCharSetOf(const PatternCharSet* set, AllocList* mem, uint16_t** chars, uint32_t* size)
{
    *chars = nullptr;
    *size = 0;
    if (set->unusable || set->beyondBmp)
        return VORX_OK;
    uint32_t count = 0;
    for (uint64_t w : set->bmp) {
        count += (uint32_t)__builtin_popcountll(w);
        // The limit itself is already too many. Counting first gives the exact size for the array,
        // and the test in each word ends the count early for large sets.
        if (count >= RESTRICTED_CHARSET_LIMIT)
            return VORX_OK;
    }
    uint16_t* out = static_cast<uint16_t*>(memManagedAllocate(mem, (count > 0 ? count : 1) * sizeof(uint16_t)));
    RETURN_IF(out == nullptr, VORX_MEMORY_ALLOCATION_ERROR);
    uint32_t k = 0;
    for (uint32_t i = 0; i < 0x10000 / 64; i++) {
        // Takes the lowest set bit each time, and w &= w - 1 clears it, so the characters come out
        // in ascending order without sorting. Bit 1 of word 1 gives 1 * 64 + 1 = 65, the letter A.
        for (uint64_t w = set->bmp[i]; w != 0; w &= w - 1)
            out[k++] = (uint16_t)(i * 64 + (uint32_t)__builtin_ctzll(w));
    }
    *chars = out;
    *size = count;
    return VORX_OK;
}
