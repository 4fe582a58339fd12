// The letters that have a case, for the tests of ToHIGH and ToLOW1: ASCII and
// the Cyrillic letters of IBM code page 866, written out byte by byte. Each
// row pairs small letters with their capitals, position by position; every
// other byte has no case.
#pragma once

#include <string_view>

namespace testsupport {

struct CaseLetters {
    std::string_view small, capital;
};

inline constexpr CaseLetters kCaseLetters[] = {
    {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    // а б в г д е ж з и й к л м н о п
    {"\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF",
     "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"},
    // р с т у ф х ц ч ш щ ъ ы ь э ю я
    {"\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF",
     "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"},
    // ё
    {"\xF1", "\xF0"},
};

// The capital of a small letter; any other byte stays.
inline unsigned char upper_of(unsigned char byte) {
    for (const CaseLetters& row : kCaseLetters)
        if (const auto at = row.small.find(static_cast<char>(byte)); at != row.small.npos)
            return static_cast<unsigned char>(row.capital[at]);
    return byte;
}

// The small letter of a capital; any other byte stays.
inline unsigned char lower_of(unsigned char byte) {
    for (const CaseLetters& row : kCaseLetters)
        if (const auto at = row.capital.find(static_cast<char>(byte)); at != row.capital.npos)
            return static_cast<unsigned char>(row.small[at]);
    return byte;
}

}  // namespace testsupport
