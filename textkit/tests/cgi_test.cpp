// CGI decoding.
#include <textkit.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SignToDigit, EveryCharacter) {
    // The counter is an int because a signed char could never reach 128 and the loop would not
    // end.
    for (int c = -128; c < 128; ++c) {
        // Characters that are not hex digits are expected to give 0, the same as '0', so the
        // result alone cannot tell them apart. Only the _low function accepts 'a' to 'f'.
        int upper = 0, lower = 0;
        if (c >= '0' && c <= '9') upper = lower = c - '0';
        if (c >= 'A' && c <= 'F') upper = lower = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') lower = c - 'a' + 10;
        EXPECT_EQ(SignToDigit_16(static_cast<char>(c)), upper) << c;
        EXPECT_EQ(SignToDigit_16_low(static_cast<char>(c)), lower) << c;
    }
    EXPECT_EQ(SignToDigit_16('F'), 15);
    EXPECT_EQ(SignToDigit_16('f'), 0);
    EXPECT_EQ(SignToDigit_16_low('f'), 15);
    EXPECT_EQ(SignToDigit_16_low('g'), 0);
}

struct CgiCase {
    const char* source;
    std::string decoded;  // every byte written, a decoded NUL included
};

TEST(CpStr_CGI, DecodesIntoAnotherBufferAndInPlace) {
    // An escape cut off by the end of the text yields nothing, so "100%4" gives "100". A character
    // that is no hex digit counts as 0: "%G1" becomes 0 * 16 + 1 = 1.
    const CgiCase cases[] = {
        {"a+b%41", "a bA"},
        {"%2B", "+"},
        {"%2f", "/"},
        {"%2F", "/"},
        {"100%", "100"},
        {"100%4", "100"},
        {"%", ""},
        {"%00x", std::string("\0x", 2)},
        {"%G1", "\x01"},
        {"%zz", std::string("\0", 1)},
        {"", ""},
        {"name=J%C3%B6rg&x=1+2", "name=J\xC3\xB6rg&x=1 2"},
        {"%%41",
         "\x04"
         "1"},  // "%%4" is one escape, the second "%" read as 0
        {"++", "  "},
        {"%ff%FF", "\xFF\xFF"},
    };
    for (const auto& c : cases) {
        const std::string source = c.source;
        std::string dest(source.size() + 1, '#');
        EXPECT_EQ(CpStr_CGI(source.c_str(), dest.data()), static_cast<int>(c.decoded.size())) << c.source;
        // The added NUL checks the terminator too, and comparing by length keeps a decoded NUL
        // from ending the comparison early.
        EXPECT_EQ(dest.substr(0, c.decoded.size() + 1), c.decoded + '\0') << c.source;

        std::string same = source + '\0';  // room to see the terminator
        EXPECT_EQ(CpStr_CGI(same.data(), same.data()), static_cast<int>(c.decoded.size())) << c.source;
        EXPECT_EQ(same.substr(0, c.decoded.size() + 1), c.decoded + '\0') << c.source << " in place";
    }
}

}  // namespace
