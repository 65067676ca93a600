#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ioUtil.h"
#include "memManagement.h"
#include "patternCharSet.h"
#include "stringManipulate.h"

namespace {

struct SetCase
{
    std::vector<std::string> patterns; // the pattern facets of one type
    int size;                          // -1: no restricted set
    std::string chars;                 // the set, UTF-8, in code-point order ("" to skip)
};

String utf8(const std::string& s)
{
    return String{const_cast<CharType*>(s.data()), (Index)s.size()};
}

/* The set the patterns give: its characters as UTF-8, or no value. */
bool charSetOf(const std::vector<std::string>& patterns, std::string* chars, uint32_t* size, errorCode* err)
{
    std::unique_ptr<PatternCharSet> set(new PatternCharSet{});
    *err = VORX_OK;
    for (const std::string& p : patterns) {
        String s = utf8(p);
        *err = addPatternChars(&s, set.get());
        if (*err != VORX_OK)
            return false;
    }
    AllocList mem;
    EXPECT_EQ(initAllocList(&mem), VORX_OK);
    uint16_t* out = nullptr;
    *err = restrictedCharSetOf(set.get(), &mem, &out, size);
    const bool has = out != nullptr;
    chars->clear();
    for (uint32_t i = 0; has && i < *size; i++) {
        unsigned char b[UTF8_MAX_SEQUENCE];
        const unsigned int n = utf8EncodeChar(out[i], b);
        chars->append(reinterpret_cast<char*>(b), n);
    }
    freeAllocList(&mem);
    return has;
}

} // namespace

/* EXI 1.0 §7.1.10.1 and Appendix E: the characters of every atom, whatever
 * the quantifiers and branches; category escapes and multi-character
 * escapes other than \s give no set, nor do 256 characters or more, nor a
 * character beyond the BMP. */
TEST(PatternCharSet, SetsOfPatterns)
{
    const std::vector<SetCase> cases = {
        {{"[0-9]{3}-[0-9]{2}-[0-9]{4}"}, 11, "-0123456789"},
        {{"[A-X]"}, 24, "ABCDEFGHIJKLMNOPQRSTUVWX"},
        // Character references are the XML reader's: in the pattern they
        // are plain characters.
        {{"[abc&#x3095;]"}, 11, "#&0359;abcx"},
        {{"[abc\xE3\x82\x95\xC2\xA9]{1}"}, 5, "abc\xC2\xA9\xE3\x82\x95"},
        {{"[ABC\xF0\x90\xBF\xBF]{1}"}, -1, ""}, // U+10FFF, beyond the BMP
        {{"[\xCF\x97-\xCF\x9A]"}, 4, "\xCF\x97\xCF\x98\xCF\x99\xCF\x9A"},
        {{"1|true", "0|false"}, 10, "01aeflrstu"},
        {{"(ab){2}x"}, 3, "abx"},
        {{"[\\-ae]x"}, 4, "-aex"},
        {{"[ae-]x"}, 4, "-aex"},
        {{"[a|b]"}, 3, "ab|"},
        {{"Chapter\\s{0,2}"}, 11, "\t\n\r Caehprt"},
        {{"\\n\\t\\.\\{"}, 4, "\t\n.{"},
        {{"a{,x}"}, 5, ",ax{}"},
        {{"[a-z-[aeiou]]"}, 21, "bcdfghjklmnpqrstvwxyz"},
        {{"[a-z-[^aeiou]]"}, 5, "aeiou"},
        {{"[^0-9]x"}, -1, ""},
        {{"[^a-[^b]]"}, 1, "b"},
        {{".x"}, -1, ""},
        {{"\\d{5}"}, -1, ""},
        {{"Chapter \\w"}, -1, ""},
        {{"\\p{Lu}"}, -1, ""},
        {{"\\P{IsGreek}"}, -1, ""},
        {{"[\\i-[:]][\\c-[:]]*"}, -1, ""},
        {{"abc", "\\p{Nd}"}, -1, ""},
        {{""}, 0, ""},
    };
    // U+0001 to U+00FF is 255 characters, one under the bound; U+0100
    // makes 256.
    std::vector<SetCase> all = cases;
    all.push_back({{"[\xC2\x80-\xC3\xBE]", "[\\t -~]"}, 1 + 95 + 127, ""});
    all.push_back({{"[\x01-\xC3\xBE]"}, 254, ""});
    all.push_back({{"[\x01-\xC3\xBF]"}, 255, ""});
    all.push_back({{"[\x01-\xC3\xBF]", "\\s"}, 255, ""});
    all.push_back({{"[\x01-\xC3\xBF]", "\xC4\x80"}, -1, ""});
    // Ranges across and within words of the bit set.
    all.push_back({{"[?-A]"}, 3, "?@A"});
    all.push_back({{"[\xC3\xBF-\xC4\x81]"}, 3, "\xC3\xBF\xC4\x80\xC4\x81"});
    all.push_back({{"[\xEF\xBF\xBD-\xF0\x90\x80\x80]"}, -1, ""});
    // A hostile schema's pattern of many wide classes ends all the same.
    std::string wide;
    for (int i = 0; i < 20000; i++)
        wide += "[\x01-\xEF\xBF\xBF]";
    all.push_back({{wide}, -1, ""});
    for (const SetCase& c : all) {
        std::string chars;
        uint32_t size = 0;
        errorCode err = VORX_OK;
        const bool has = charSetOf(c.patterns, &chars, &size, &err);
        const std::string name = c.patterns[0].substr(0, 40);
        ASSERT_EQ(err, VORX_OK) << name;
        if (c.size < 0) {
            EXPECT_FALSE(has) << name;
            continue;
        }
        ASSERT_TRUE(has) << name;
        EXPECT_EQ(size, (uint32_t)c.size) << name;
        if (!c.chars.empty()) {
            EXPECT_EQ(chars, c.chars) << name;
        }
    }
}

/* n = ceil(log2(N + 1)): the width holds the escape index N too. */
TEST(PatternCharSet, WidthsHoldTheEscape)
{
    const struct
    {
        uint32_t size;
        unsigned char bits;
    } widths[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {11, 4}, {15, 4}, {16, 5}, {24, 5}, {255, 8}};
    for (const auto& w : widths)
        EXPECT_EQ(getBitsNumber(w.size), w.bits) << w.size;
}

TEST(PatternCharSet, MalformedPatternsAreRefused)
{
    for (const std::string& p : std::vector<std::string>{"[abc", "[z-a]", "a]", "\\", "\\q", "\\p{Lu", "[a-\\d]", "[[a]]", "\xC3", "\\x{41}",
                                std::string(40, '[')}) {
        std::unique_ptr<PatternCharSet> set(new PatternCharSet{});
        String s = utf8(p);
        EXPECT_EQ(addPatternChars(&s, set.get()), VORX_INVALID_EXI_INPUT) << p;
    }
    // Subtraction nests classes: a hostile depth ends in an error.
    std::string deep = "[a";
    for (int i = 0; i < 40; i++)
        deep += "-[a";
    deep += std::string(41, ']');
    std::unique_ptr<PatternCharSet> set(new PatternCharSet{});
    String s = utf8(deep);
    EXPECT_EQ(addPatternChars(&s, set.get()), VORX_INVALID_EXI_INPUT);
}
