// The UTF-8 rules: which byte sequences are characters, where a text may be
// cut, and how a text that is not UTF-8 is made one.
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Sequence {
    const char *what;
    std::string bytes;
    size_t len; // of the character at the start, 0 when there is none
};

TEST(Utf8Text, CharactersAtTheEdgesOfEachLengthAndTheirMalformedNeighbours) {
    const Sequence cases[] = {
        {"U+007F", "\x7f", 1},
        {"U+0080", "\xc2\x80", 2},
        {"U+07FF", "\xdf\xbf", 2},
        {"U+0800", "\xe0\xa0\x80", 3},
        {"U+D7FF", "\xed\x9f\xbf", 3},
        {"U+E000", "\xee\x80\x80", 3},
        {"U+FFFF", "\xef\xbf\xbf", 3},
        {"U+10000", "\xf0\x90\x80\x80", 4},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", 4},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"lead F5", "\xf5\x80\x80\x80", 0},
        {"2-byte overlong of NUL", "\xc0\x80", 0},
        {"2-byte overlong of U+007F", "\xc1\xbf", 0},
        {"3-byte overlong of NUL", "\xe0\x80\x80", 0},
        {"3-byte overlong of U+07FF", "\xe0\x9f\xbf", 0},
        {"4-byte overlong of NUL", "\xf0\x80\x80\x80", 0},
        {"4-byte overlong of U+FFFF", "\xf0\x8f\xbf\xbf", 0},
        {"surrogate U+D800", "\xed\xa0\x80", 0},
        {"surrogate U+DFFF", "\xed\xbf\xbf", 0},
        {"lone continuation", "\x80", 0},
        {"byte FF", "\xff", 0},
        {"cut 3-byte", "\xe2\x82", 0},
        {"cut 4-byte", "\xf0\x9f\x98", 0},
        {"ASCII where a continuation belongs", "\xc3" "A", 0},
    };
    for (const Sequence &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_char_len(c.bytes), c.len);
        EXPECT_EQ(utf8_valid_len("ab" + c.bytes + "cd"), c.len ? c.bytes.size() + 4 : 2u);
    }
}

TEST(Utf8Text, TheTruncatingCopyNeverSplitsACharacter) {
    const std::string e = "\xc3\xa9";          // é, 2 bytes
    const std::string euro = "\xe2\x82\xac";   // €, 3 bytes
    const std::string face = "\xf0\x9f\x98\x80"; // 4 bytes
    struct Cut {
        std::string text;
        size_t size;
        std::string kept;
    } cases[] = {
        {std::string(40, 'a'), 8, std::string(7, 'a')},
        {"a" + e + e, 4, "a" + e},      // room for 3 bytes: the second é does not fit
        {"a" + e + e, 6, "a" + e + e},  // fits whole
        {e + e + e, 4, e},
        {euro + euro, 5, euro},
        {euro + euro, 3, ""},
        {face + "x", 4, ""},
        {face + "x", 5, face},
        {"ab", 1, ""},
        // Not UTF-8 where it is cut: cut at the size, the reply writer mends it.
        {"ab\x80\x80\x80\x80\x80", 5, "ab\x80\x80"},
    };
    for (const Cut &c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.size));
        char field[16];
        std::memset(field, 'Q', sizeof field);
        nvr_copy_text(field, c.size, c.text.c_str());
        EXPECT_EQ(std::string(field), c.kept);
    }
    char field[4] = {'Q', 'Q', 'Q', 'Q'};
    nvr_copy_text(field, 0, "abc");
    EXPECT_EQ(field[0], 'Q');
    nvr_copy_text(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");

    // A 64-byte field of é holds 31 of them, never half of the 32nd.
    std::string many;
    for (int i = 0; i < 40; i++)
        many += e;
    char name[64];
    nvr_copy_text(name, sizeof name, many.c_str());
    EXPECT_EQ(std::string(name), many.substr(0, 62));
}

TEST(Utf8Text, EachByteThatStartsNoCharacterBecomesAReplacementCharacter) {
    const std::string r = "\xef\xbf\xbd";
    struct Mend {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xff\xff", r + r},
        {"a\xc3", "a" + r},                          // cut at the end
        {"\xe2\x82" "b", r + r + "b"},               // cut inside, then ASCII
        {"\xf4\x90\x80\x80", r + r + r + r},         // past U+10FFFF
        {"\xed\xa0\x80" "x", r + r + r + "x"},       // surrogate
        {"\xc0\xafz\xf0\x9f\x98\x80", r + r + "z\xf0\x9f\x98\x80"},
    };
    for (const Mend &c : cases) {
        std::string out = "[";
        utf8_append_valid(out, c.in);
        EXPECT_EQ(out, "[" + c.out) << c.in;
        EXPECT_EQ(utf8_valid_len(out), out.size());
    }
}

} // namespace
