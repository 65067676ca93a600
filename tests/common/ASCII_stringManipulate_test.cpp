/*
 * Pins down the contract of the String helpers: comparison, UTF-8 reading, writing and counting,
 * cloning, searching, number parsing and printing. Most tests build Strings as views over local
 * std::string buffers, so the buffer has to outlive the view and can hold bytes past its length to
 * show where a function stops. Tests that need managed memory use a fixture that sets up an
 * AllocList and frees it afterwards. Results that must stay untouched on failure are preset to a
 * marker value and checked again after the call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "memManagement.h"
#include "stringManipulate.h"

namespace {

/* A String over the characters of a std::string, which stays the owner. */
String over(std::string& text)
{
    // For an empty text this gives a non-null pointer with length 0, which stringCompare orders
    // differently from the null String of getEmptyString.
    return String{&text[0], text.size()};
}

// The length is not checked against the text. A shorter one makes a prefix view whose next bytes
// are still readable, so a function that overruns its length gives a wrong answer the test can
// see.
String over(std::string& text, Index length)
{
    return String{&text[0], length};
}

// Googletest builds a new fixture object for each test, so slot counts start afresh. A failed
// ASSERT in SetUp skips the test body but TearDown still runs, which is why the list is
// value-initialised first.
struct AllocListFixture : ::testing::Test
{
    AllocList list{};
    void SetUp() override { ASSERT_EQ(initAllocList(&list), VORX_OK); }
    void TearDown() override { freeAllocList(&list); }
};

} // namespace

TEST(StringEqual, LengthDecidesBeforePointers)
{
    std::string abc = "abc", abd = "abd", abcd = "abcd";
    String empty;
    getEmptyString(&empty);
    const String zeroLengthNonNull{&abc[0], 0};

    EXPECT_TRUE(stringEqual(empty, empty));
    EXPECT_TRUE(stringEqual(zeroLengthNonNull, empty));
    // Equal content in different storage: the second view is followed by 'd', so this holds only
    // if exactly three characters are compared.
    EXPECT_TRUE(stringEqual(over(abc), over(abcd, 3)));
    EXPECT_FALSE(stringEqual(over(abc), over(abd)));
    EXPECT_FALSE(stringEqual(over(abc), over(abcd)));

    EXPECT_TRUE(stringEqualToAscii(over(abcd, 3), "abc"));
    EXPECT_FALSE(stringEqualToAscii(over(abcd), "abc"));
    EXPECT_FALSE(stringEqualToAscii(over(abc), "abd"));
    EXPECT_TRUE(stringEqualToAscii(empty, ""));
    EXPECT_FALSE(stringEqualToAscii(empty, "a"));
}

TEST(StringCompare, TotalOrder)
{
    // The single byte 0xE9 is negative where char is signed and would then sort before 'a'; the
    // order asked for here is that of unsigned bytes.
    std::string abc = "abc", abd = "abd", ab = "ab", a = "a", e9 = "\xE9";
    String empty;
    getEmptyString(&empty);
    const String zeroLengthNonNull{&abc[0], 0};

    struct Case
    {
        const char* name;
        String s1, s2;
        int sign; /* expected sign of the result */
    };
    const Case cases[] = {
        {"null, null", empty, empty, 0},
        {"null before zero-length non-null", empty, zeroLengthNonNull, -1},
        {"non-null after null", zeroLengthNonNull, empty, 1},
        {"zero-length before longer", zeroLengthNonNull, over(a), -1},
        {"abc before abd", over(abc), over(abd), -1},
        {"abd after abc", over(abd), over(abc), 1},
        {"ab before abc", over(ab), over(abc), -1},
        {"abc equals abc", over(abc), over(abc), 0},
        {"a before byte 0xE9 (unsigned bytes: code-point order)", over(a), over(e9), -1},
        {"byte 0xE9 after a", over(e9), over(a), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = stringCompare(c.s1, c.s2);
        // Reduces the result to -1, 0 or 1, since the table fixes only the sign; 136, for example,
        // becomes 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << r;
    }

    // Here the exact values count: -1 and 1 where one text is a prefix one character shorter, and
    // the byte difference 233 - 97 = 136 where the bytes differ.
    EXPECT_EQ(stringCompare(over(ab), over(abc)), -1);
    EXPECT_EQ(stringCompare(over(abc), over(ab)), 1);
    EXPECT_EQ(stringCompare(over(e9), over(a)), 0xE9 - 0x61);
}

TEST(StringCompare, Utf8SortsInCodePointOrder)
{
    /* U+007F < U+00E9 < U+0100 < U+20AC < U+FFFD < U+1D11E */
    std::vector<std::string> texts = {"\x7F", "\xC3\xA9", "\xC4\x80", "\xE2\x82\xAC", "\xEF\xBF\xBD",
                                      "\xF0\x9D\x84\x9E"};
    // Comparing neighbours is enough for a sorted list. Each pair is decided by its first byte
    // (7F, C3, C4, E2, EF, F0), so new texts must be inserted in code-point order.
    for (size_t i = 0; i + 1 < texts.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_LT(stringCompare(over(texts[i]), over(texts[i + 1])), 0);
        EXPECT_GT(stringCompare(over(texts[i + 1]), over(texts[i])), 0);
    }
}

TEST(StringCompare, LengthDifferenceBeyond32BitsKeepsItsSign)
{
    /* Only the common prefix is read, so the huge length is never touched;
     * a difference of exactly 2^32 truncates to 0 if it is not clamped. */
    std::string x = "x";
    // The cast has to come before the shift, because shifting a plain int by 32 is undefined. The
    // lengths are 4294967297 and 1, whose difference has 32 zero low bits.
    const String longer{&x[0], (Index)1 + ((Index)1 << 32)};
    const String shorter{&x[0], 1};
    EXPECT_GT(stringCompare(longer, shorter), 0);
    EXPECT_LT(stringCompare(shorter, longer), 0);
}

TEST(StringChars, WriteStoresUtf8AndStopsAtLength)
{
    // Four writable bytes and a '#' as guard. 'a' takes one byte and U+00E9 two, so pos is 3;
    // U+20AC needs three bytes and is refused, while 'z' still fits in the last one. The final
    // comparison also shows that the guard survived.
    std::string buf = "....#";
    String s = over(buf, 4);
    Index pos = 0;

    ASSERT_EQ(writeCharToString(&s, 'a', &pos), VORX_OK);
    ASSERT_EQ(writeCharToString(&s, 0xE9, &pos), VORX_OK);
    EXPECT_EQ(pos, 3u);
    /* A character that does not fit whole writes nothing. */
    EXPECT_EQ(writeCharToString(&s, 0x20AC, &pos), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(pos, 3u);
    ASSERT_EQ(writeCharToString(&s, 'z', &pos), VORX_OK);
    EXPECT_EQ(writeCharToString(&s, 'z', &pos), VORX_OUT_OF_BOUND_BUFFER);
    EXPECT_EQ(buf, std::string("a\xC3\xA9z#"));

    std::string room = "....";
    String r = over(room);
    pos = 0;
    // A surrogate and a value above U+10FFFF are refused without moving pos: the four-byte
    // character written next fills the whole buffer from its start.
    EXPECT_EQ(writeCharToString(&r, 0xD800, &pos), VORX_INVALID_STRING_OPERATION);
    EXPECT_EQ(writeCharToString(&r, 0x110000, &pos), VORX_INVALID_STRING_OPERATION);
    ASSERT_EQ(writeCharToString(&r, 0x1D11E, &pos), VORX_OK);
    EXPECT_EQ(room, std::string("\xF0\x9D\x84\x9E"));
}

TEST(StringChars, ReadDecodesUtf8AndStepsOverIllFormedBytes)
{
    // The well-formed characters take 1 + 2 + 3 + 4 = 10 bytes, then come two ill-formed ones.
    // Each of those advances pos by a single byte, to 12, so a reading loop makes progress on bad
    // input.
    std::string buf = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\x80\xC3";
    const String s = over(buf);
    Index pos = 0;
    EXPECT_EQ(readCharFromString(&s, &pos), 0x61u);
    EXPECT_EQ(readCharFromString(&s, &pos), 0xE9u);
    EXPECT_EQ(readCharFromString(&s, &pos), 0x20ACu);
    EXPECT_EQ(readCharFromString(&s, &pos), 0x1D11Eu);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(readCharFromString(&s, &pos), UTF8_INVALID_CHAR); /* stray continuation */
    EXPECT_EQ(readCharFromString(&s, &pos), UTF8_INVALID_CHAR); /* truncated at the end */
    EXPECT_EQ(pos, 12u);
}

TEST(Utf8CharCount, CountsCodePointsAndRefusesIllFormedText)
{
    struct Case
    {
        const char* name;
        std::string text;
        errorCode want;
        Index chars;
    };
    // In the mixed row 8 letters, one character, 8 letters and one more make 18. A hex escape
    // swallows every hex digit after it, so the text following one must start with another
    // character, as 'i' does here.
    const Case cases[] = {
        {"empty", "", VORX_OK, 0},
        {"ASCII beyond one word", "abcdefghijklmnopq", VORX_OK, 17},
        {"2-byte", "caf\xC3\xA9", VORX_OK, 4},
        {"3-byte", "\xE2\x82\xAC", VORX_OK, 1},
        {"4-byte", "\xF0\x9D\x84\x9E", VORX_OK, 1},
        {"mixed after a long ASCII run", "abcdefgh\xC3\xA9ijklmnop\xF0\x9F\x98\x80", VORX_OK, 18},
        {"largest code point", "\xF4\x8F\xBF\xBF", VORX_OK, 1},
        {"truncated 3-byte", "a\xE2\x82", VORX_INVALID_STRING_OPERATION, 0},
        {"truncated by a non-continuation", "\xE2\x28\xAC", VORX_INVALID_STRING_OPERATION, 0},
        {"overlong 2-byte", "\xC0\xAF", VORX_INVALID_STRING_OPERATION, 0},
        {"overlong 3-byte", "\xE0\x80\xAF", VORX_INVALID_STRING_OPERATION, 0},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", VORX_INVALID_STRING_OPERATION, 0},
        {"surrogate", "\xED\xA0\x80", VORX_INVALID_STRING_OPERATION, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", VORX_INVALID_STRING_OPERATION, 0},
        {"lead byte F5", "\xF5\x80\x80\x80", VORX_INVALID_STRING_OPERATION, 0},
        {"stray continuation", "abc\x80", VORX_INVALID_STRING_OPERATION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        const String s = over(text);
        // A marker no row expects: on ill-formed text the count must stay 77, and the chars column
        // of such rows is not used.
        Index chars = 77;
        EXPECT_EQ(utf8CharCount(&s, &chars), c.want);
        EXPECT_EQ(chars, c.want == VORX_OK ? c.chars : 77u);
    }
}

TEST(StringEmpty, EmptyStringAndEmptinessTest)
{
    // A made-up pointer that must not be dereferenced; getEmptyString has to overwrite both fields
    // without looking at the old ones.
    String s{reinterpret_cast<CharType*>(0x1), 5};
    getEmptyString(&s);
    EXPECT_EQ(s.str, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_TRUE(isStringEmpty(&s));
    EXPECT_TRUE(isStringEmpty(nullptr));

    std::string text = "x";
    const String zeroLength{&text[0], 0};
    EXPECT_TRUE(isStringEmpty(&zeroLength));
    const String one = over(text);
    EXPECT_FALSE(isStringEmpty(&one));
}

TEST_F(AllocListFixture, AsciiToStringClonesOrBorrows)
{
    const char* text = "hello";
    String cloned, borrowed, empty{reinterpret_cast<CharType*>(0x1), 3};

    ASSERT_EQ(asciiToString(text, &cloned, &list, TRUE), VORX_OK);
    EXPECT_NE(cloned.str, text);
    EXPECT_TRUE(stringEqualToAscii(cloned, "hello"));
    // The clone takes one slot of the list. The count is still 1 at the end, so neither the
    // borrowed String nor the empty text took another.
    EXPECT_EQ(list.currAllocSlot, 1u);

    ASSERT_EQ(asciiToString(text, &borrowed, &list, FALSE), VORX_OK);
    EXPECT_EQ(borrowed.str, text);
    EXPECT_EQ(borrowed.length, 5u);

    ASSERT_EQ(asciiToString("", &empty, &list, TRUE), VORX_OK);
    EXPECT_EQ(empty.str, nullptr);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(list.currAllocSlot, 1u) << "the empty text allocates nothing";
}

TEST_F(AllocListFixture, CloneCopiesIntoOwnStorage)
{
    std::string text = "abcdef";
    const String src = over(text, 4);
    String heapCopy, managedCopy;

    ASSERT_EQ(cloneString(&src, &heapCopy), VORX_OK);
    ASSERT_EQ(cloneStringManaged(&src, &managedCopy, &list), VORX_OK);
    // Changing the source after cloning shows that both copies own their characters: they must
    // still read "abcd".
    text[0] = 'X';
    for (const String* copy : {&heapCopy, &managedCopy}) {
        EXPECT_NE(copy->str, src.str);
        EXPECT_TRUE(stringEqualToAscii(*copy, "abcd"));
    }
    // The caller frees a cloneString result itself; the managed copy belongs to the list and goes
    // with it in TearDown.
    free(heapCopy.str);

    String untouched{nullptr, 0};
    EXPECT_EQ(cloneString(&src, nullptr), VORX_NULL_POINTER_REF);
    EXPECT_EQ(cloneStringManaged(&src, nullptr, &list), VORX_NULL_POINTER_REF);

    /* A clone of an empty String still hands out storage to free. */
    ASSERT_EQ(cloneString(&untouched, &heapCopy), VORX_OK);
    EXPECT_NE(heapCopy.str, nullptr);
    EXPECT_EQ(heapCopy.length, 0u);
    free(heapCopy.str);
}

TEST(StringAllocate, ZeroCharactersIsNotAFailure)
{
    CharType* chars = nullptr;
    ASSERT_EQ(allocateStringMemory(&chars, 0), VORX_OK);
    // malloc(0) may return null, so a zero-length request must not be passed on and judged by its
    // pointer alone.
    EXPECT_NE(chars, nullptr);
    free(chars);
    ASSERT_EQ(allocateStringMemory(&chars, 16), VORX_OK);
    free(chars);
}

TEST(StringSearch, IndexOfChar)
{
    std::string text = "a:b:c";
    const String s = over(text);
    String empty;
    getEmptyString(&empty);
    // The colon occurs at 1 and 3; the first match is returned.
    EXPECT_EQ(getIndexOfChar(&s, ':'), 1u);
    EXPECT_EQ(getIndexOfChar(&s, 'c'), 4u);
    EXPECT_EQ(getIndexOfChar(&s, 'z'), INDEX_MAX);
    EXPECT_EQ(getIndexOfChar(&empty, 'a'), INDEX_MAX);
    const String prefix = over(text, 4);
    EXPECT_EQ(getIndexOfChar(&prefix, 'c'), INDEX_MAX) << "bytes past the length are not searched";
}

TEST(StringToNumber, Int32Parse)
{
    struct Case
    {
        std::string text;
        errorCode err;
        int value;
    };
    // Both int limits are themselves refused, so the accepted range is -2147483647 to 2147483646.
    // A number that fits 64 bits but not this range gives VORX_OUT_OF_BOUND_BUFFER; one too large
    // even for 64 bits gives VORX_INVALID_STRING_OPERATION. Text after the digits is ignored. The
    // last two rows fix the length limit: 97 zeros and "12" are 99 characters and pass, 100
    // characters fail although the value is still 12.
    const Case cases[] = {
        {"2147483646", VORX_OK, 2147483646},
        {"2147483647", VORX_OUT_OF_BOUND_BUFFER, 0},
        {"-2147483647", VORX_OK, -2147483647},
        {"-2147483648", VORX_OUT_OF_BOUND_BUFFER, 0},
        {"9223372036854775806", VORX_OUT_OF_BOUND_BUFFER, 0},
        {"12x", VORX_OK, 12},
        {"-5-", VORX_OK, -5},
        {"  +42", VORX_OK, 42},
        {"0", VORX_OK, 0},
        {"x12", VORX_INVALID_STRING_OPERATION, 0},
        {" ", VORX_INVALID_STRING_OPERATION, 0},
        {"-", VORX_INVALID_STRING_OPERATION, 0},
        {"", VORX_INVALID_STRING_OPERATION, 0},
        {"99999999999999999999", VORX_INVALID_STRING_OPERATION, 0},
        {std::string(97, '0') + "12", VORX_OK, 12},
        {std::string(98, '0') + "12", VORX_INVALID_STRING_OPERATION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        std::string text = c.text;
        const String s{text.empty() ? nullptr : &text[0], text.size()};
        // No row expects -99, so finding it afterwards proves that a failed parse left the output
        // alone.
        int number = -99;
        EXPECT_EQ(stringToInteger(&s, &number), c.err);
        EXPECT_EQ(number, c.err == VORX_OK ? c.value : -99);
    }
}

TEST(StringToNumber, ParseStopsAtTheLength)
{
    /* The characters after the String's length must not take part. */
    std::string text = "1234";
    const String s = over(text, 2);
    int number = 0;
    int64_t wide = 0;
    ASSERT_EQ(stringToInteger(&s, &number), VORX_OK);
    EXPECT_EQ(number, 12);
    ASSERT_EQ(stringToInt64(&s, &wide), VORX_OK);
    EXPECT_EQ(wide, 12);
}

TEST(StringToNumber, Int64Extremes)
{
    struct Case
    {
        std::string text;
        errorCode err;
        int64_t value;
    };
    // As with int, the two limits are excluded, but here every refusal has the same error code.
    // 2147483647, which stringToInteger refuses, is an ordinary value.
    const Case cases[] = {
        {"-9223372036854775807", VORX_OK, INT64_MIN + 1},
        {"9223372036854775806", VORX_OK, INT64_MAX - 1},
        {"9223372036854775807", VORX_INVALID_STRING_OPERATION, 0},
        {"-9223372036854775808", VORX_INVALID_STRING_OPERATION, 0},
        {"99999999999999999999", VORX_INVALID_STRING_OPERATION, 0},
        {"2147483647", VORX_OK, 2147483647},
        {"abc", VORX_INVALID_STRING_OPERATION, 0},
        {std::string(100, '1'), VORX_INVALID_STRING_OPERATION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        std::string text = c.text;
        const String s = over(text);
        int64_t number = -99;
        EXPECT_EQ(stringToInt64(&s, &number), c.err);
        EXPECT_EQ(number, c.err == VORX_OK ? c.value : -99);
    }
}

TEST(StringFromValue, ConversionsAreNotImplemented)
{
    std::string text = "keep";
    String out = over(text);
    // Copies only the pointer and length, enough to see that the failing calls did not redirect or
    // resize the output String.
    const String before = out;
    EXPECT_EQ(integerToString(5, &out), VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(booleanToString(TRUE, &out), VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(floatToString(Float{1, 0}, &out), VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(decimalToString(Decimal{1, 0}, &out), VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(dateTimeToString(VORXDateTime{}, &out), VORX_NOT_IMPLEMENTED_YET);
    EXPECT_EQ(out.str, before.str);
    EXPECT_EQ(out.length, before.length);
}

TEST(StringPrint, PrintsExactlyLengthCharacters)
{
    std::string text = "abcdef";
    const String s = over(text, 3);
    String empty;
    getEmptyString(&empty);

    testing::internal::CaptureStdout();
    printString(&s);
    printString(&empty);
    // The exact match also rules out a trailing newline and any output for the null String.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");
}
