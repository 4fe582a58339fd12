// Case, blanks and fill.
#include <textkit.h>

#include "case_letters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::upper_of;

TEST(ToHIGH, EveryByteValueFollowsTheTable) {
    // Byte 0 is the terminator; each other value alone, then all at once.
    std::string all;
    std::string want_all;
    for (unsigned b = 1; b < 256; ++b) {
        char text[2] = {static_cast<char>(b), '\0'};
        ToHIGH1(text);
        // Both sides are unsigned char, because a plain char may be signed and bytes from 0x80 up
        // would then compare as negative numbers.
        EXPECT_EQ(static_cast<unsigned char>(text[0]), upper_of(static_cast<unsigned char>(b)))
            << "byte 0x" << std::hex << b;
        EXPECT_EQ(text[1], '\0');
        all += static_cast<char>(b);
        want_all += static_cast<char>(upper_of(static_cast<unsigned char>(b)));
    }
    // The 'x' filling makes a missing terminator visible: the comparison through c_str() would
    // then run on into an extra "x".
    std::string copy(all.size() + 1, 'x');
    ToHIGH(all.c_str(), copy.data());
    EXPECT_EQ(copy.c_str(), want_all);
    ToHIGH1(all.data());
    EXPECT_EQ(all, want_all);
}

TEST(ToHIGH, Examples) {
    char text[] = "abcXYZ";
    ToHIGH1(text);
    EXPECT_STREQ(text, "ABCXYZ");

    // Above 0x7F some bytes change (0xA0 to 0x80, 0xE5 to 0x95, 0xF1 to 0xF0), while 0xF0 and 0xB0
    // stay as they are.
    char cyr[] = "\xA0\xE5\xF1\xF0\xB0";
    ToHIGH1(cyr);
    EXPECT_STREQ(cyr, "\x80\x95\xF0\xF0\xB0");

    char same[] = "mixed Case 1";  // source and destination the same buffer
    ToHIGH(same, same);
    EXPECT_STREQ(same, "MIXED CASE 1");

    char empty[] = "", dest[4] = "zzz";
    ToHIGH(empty, dest);
    EXPECT_STREQ(dest, "");
}

// One input with the results of both trimming functions. lead and trail are the numbers of
// characters removed, which the functions return.
struct TrimCase {
    const char* text;
    char ch;
    const char* lead_text;  // after DelSpace
    int lead;
    const char* trail_text;  // after DelSpaceLast
    int trail;
};

TEST(DelSpace, LeadingAndTrailingRuns) {
    // Only the run at the tested end goes: the inner star of "**a*b" stays. A text made up of ch
    // alone becomes empty from either end.
    const TrimCase cases[] = {
        {"**a*b", '*', "a*b", 2, "**a*b", 0}, {"***", '*', "", 3, "", 3},
        {"a", '*', "a", 0, "a", 0},           {"", '*', "", 0, "", 0},
        {"1.500", '0', "1.500", 0, "1.5", 2}, {"000", '0', "", 3, "", 3},
        {"  x  ", ' ', "x  ", 2, "  x", 2},   {"a*", '*', "a*", 0, "a", 1},
    };
    for (const auto& c : cases) {
        std::string lead = c.text, trail = c.text;
        EXPECT_EQ(DelSpace(lead.data(), c.ch), c.lead) << c.text;
        // The trimming happens inside the buffer and the std::string keeps its old size, so the
        // result is read as a C string up to its NUL.
        EXPECT_STREQ(lead.c_str(), c.lead_text) << c.text;
        EXPECT_EQ(DelSpaceLast(trail.data(), c.ch), c.trail) << c.text;
        EXPECT_STREQ(trail.c_str(), c.trail_text) << c.text;
    }
}

TEST(DelSpaceAll, LeavesOutEveryOccurrence) {
    const struct {
        const char* text;
        char ch;
        const char* want;
    } cases[] = {
        {" 1 2 ", ' ', "12"}, {"   ", ' ', ""}, {"", ' ', ""}, {"a\tb\t", '\t', "ab"}, {"abc", 'x', "abc"},
    };
    for (const auto& c : cases) {
        char dest[16];
        // The result is the length of the text left over, not the number of characters taken out:
        // " 1 2 " gives 2.
        EXPECT_EQ(DelSpaceAll(c.text, dest, c.ch), static_cast<int>(std::string(c.want).size())) << c.text;
        EXPECT_STREQ(dest, c.want);
        std::string same = c.text;  // in place
        DelSpaceAll(same.data(), same.data(), c.ch);
        EXPECT_STREQ(same.c_str(), c.want);
    }
}

TEST(UpSpace, ComparesSignedBytes) {
    std::string text;
    for (unsigned b = 1; b < 256; ++b) text += static_cast<char>(b);
    // Both bounds are exclusive, so 0 and 32 select the bytes 1 to 31. The result 255 is the
    // length of the text, not the number of bytes replaced.
    EXPECT_EQ(UpSpace(text.data(), 0, 32, ' '), 255);
    for (unsigned b = 1; b < 256; ++b) {
        const unsigned char want = (b >= 0x01 && b <= 0x1F) ? ' ' : static_cast<unsigned char>(b);
        EXPECT_EQ(static_cast<unsigned char>(text[b - 1]), want) << "byte 0x" << std::hex << b;
    }

    // 0x80-0xFF count as -128..-1: between -1 (0xFF) and 'a' lie NUL..'`'.
    char high[] =
        "\x80\xFE\x01"
        "Aa";
    // The bounds are -2 and 97. 0xFE and 'a' equal them and stay, 0x80 is -128 and lies below, and
    // only 0x01 and 'A' become '_'. The literal is split because "\x01Aa" would be read as one hex
    // escape.
    EXPECT_EQ(UpSpace(high, static_cast<char>(0xFE), 'a', '_'), 5);
    EXPECT_STREQ(high, "\x80\xFE__a");
}

// The result is the index of the last character, one less than the length, which makes it -1 for
// an empty text. The '#' filling shows whether the terminator was written.
TEST(InversStr, ReversesIntoAnotherBuffer) {
    const struct {
        const char* text;
        const char* want;
        int result;
    } cases[] = {{"abc", "cba", 2}, {"", "", -1}, {"x", "x", 0}, {"\xE0z", "z\xE0", 1}};
    for (const auto& c : cases) {
        char dest[8] = "#######";
        EXPECT_EQ(InversStr(c.text, dest), c.result) << c.text;
        EXPECT_STREQ(dest, c.want);
    }
}

// Each occurrence of ch is written count times and other characters once, so "--" with 3 gives six
// dashes. A count of zero or less drops ch, and the result is the length written.
TEST(CpStrMul, RepeatsTheCharacter) {
    const struct {
        const char* text;
        char ch;
        int count;
        const char* want;
    } cases[] = {
        {"a-b", '-', 2, "a--b"},  {"a-b", '-', 0, "ab"}, {"a-b", '-', -3, "ab"}, {"a-b", '-', 1, "a-b"},
        {"--", '-', 3, "------"}, {"", '-', 5, ""},      {"abc", 'x', 4, "abc"},
    };
    for (const auto& c : cases) {
        char dest[16];
        EXPECT_EQ(CpStrMul(c.text, dest, c.ch, c.count), static_cast<int>(std::string(c.want).size())) << c.text;
        EXPECT_STREQ(dest, c.want) << c.text << " x" << c.count;
    }
}

TEST(MakeStrCh, FillsExactlyWhatItNames) {
    char buf[8];
    MakeStrCh(buf, 3, '-');
    EXPECT_STREQ(buf, "---");
    MakeStrCh(buf, 0, '-');
    EXPECT_STREQ(buf, "");
    // The buffer is refilled with visible letters so that an empty result can come only from the
    // NUL that MakeStrCh writes for a negative count.
    std::memcpy(buf, "abcdefg", 8);
    MakeStrCh(buf, -2, '-');
    EXPECT_STREQ(buf, "");

    std::memcpy(buf, "abcdefg", 8);
    MakeStrChWZ(buf, 3, 'x');  // no NUL: the rest stays
    EXPECT_STREQ(buf, "xxxdefg");
    MakeStrChWZ(buf, 0, 'y');
    EXPECT_STREQ(buf, "xxxdefg");

    char text[8] = "ab\0cdef";
    MakeStrChToZ(text, 'x');
    // The comparison takes 7 bytes by length, since the text must be seen beyond its inner NUL:
    // filling stops there and "cdef" remains.
    EXPECT_EQ(std::string(text, 7), std::string("xx\0cdef", 7));

    const struct {
        const char* text;
        int length;
        const char* want;  // the full 8 bytes after the call
    } wz_to_z[] = {
        {"abcdef", 3, "xxxdef\0\0"},
        {"ab", 5, "xx\0\0\0\0\0\0"},
        {"abc", 0, "abc\0\0\0\0\0"},
        {"abc", -1, "abc\0\0\0\0\0"},
    };
    for (const auto& c : wz_to_z) {
        char area[8] = {};
        std::memcpy(area, c.text, std::strlen(c.text));
        // Filling ends at the given length or at the NUL, whichever comes first: 3 of "abcdef"
        // gives "xxxdef", and 5 on "ab" changes two bytes. A length of zero or less changes
        // nothing.
        MakeStrChWZToZ(area, c.length, 'x');
        EXPECT_EQ(std::string(area, 8), std::string(c.want, 8)) << c.text << " " << c.length;
    }
}

}  // namespace
