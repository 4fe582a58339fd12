// Case, blanks and fill: byte-level edits of a text that need no parsing.
#include "textkit.h"

#include <cstring>

namespace {

// Upper case of one byte: ASCII and the Cyrillic letters of code page 866.
// No row's result falls into another row's range, so one pass is exact.
unsigned char upper(unsigned char b) {
    if (b >= 0x61 && b <= 0x7A) return b - 0x20;  // Latin a-z
    if (b >= 0xA0 && b <= 0xAF) return b - 0x20;  // Cyrillic a-p
    // 0xE0 becomes 0x90, directly after the 0x8F that 0xAF gives: the two separated lower-case
    // runs join into one upper-case run, so each needs its own offset.
    if (b >= 0xE0 && b <= 0xEF) return b - 0x50;  // Cyrillic r-ya
    if (b == 0xF1) return 0xF0;                   // Cyrillic yo
    return b;
}

}  // namespace

extern "C" {

void ToHIGH(const char* source, char* dest) {
    size_t i = 0;
    // Each byte is read before its slot is written, and no non-NUL byte maps to NUL, which is what
    // lets ToHIGH1 pass the same buffer twice.
    for (; source[i]; ++i) dest[i] = static_cast<char>(upper(static_cast<unsigned char>(source[i])));
    dest[i] = '\0';
}

void ToHIGH1(char* text) {
    ToHIGH(text, text);
}

int DelSpace(char* text, char ch) {
    size_t run = 0;
    while (text[run] && text[run] == ch) ++run;
    if (run == 0) return 0;
    // The ranges overlap, so memcpy would not do; the extra byte carries the NUL. Two blanks
    // before "ab" give run 2, three bytes moved.
    std::memmove(text, text + run, std::strlen(text + run) + 1);
    return static_cast<int>(run);
}

int DelSpaceLast(char* text, char ch) {
    size_t end = std::strlen(text);
    size_t cut = end;
    while (cut > 0 && text[cut - 1] == ch) --cut;
    // If nothing was trimmed, this rewrites the existing NUL; a text made up only of ch ends with
    // cut 0 and becomes "".
    text[cut] = '\0';
    return static_cast<int>(end - cut);
}

int DelSpaceAll(const char* source, char* dest, char ch) {
    size_t out = 0;
    for (size_t i = 0; source[i]; ++i)
        if (source[i] != ch) dest[out++] = source[i];
    // out never exceeds the read index, so working in place overwrites only bytes already
    // examined.
    dest[out] = '\0';
    return static_cast<int>(out);
}

int UpSpace(char* text, char low, char high, char repl) {
    // As signed values 0x80-0xFF are negative, so a range from 0x1F to 0x7F leaves them alone.
    const auto lo = static_cast<signed char>(low), hi = static_cast<signed char>(high);
    size_t i = 0;
    for (; text[i]; ++i) {
        const auto b = static_cast<signed char>(text[i]);
        if (b > lo && b < hi) text[i] = repl;
    }
    return static_cast<int>(i);
}

int InversStr(const char* source, char* dest) {
    const size_t n = std::strlen(source);
    for (size_t i = 0; i < n; ++i) dest[i] = source[n - 1 - i];
    dest[n] = '\0';
    // This is the index of the last byte, not the length: "abc" gives 2.
    return static_cast<int>(n) - 1;
}

int CpStrMul(const char* source, char* dest, char ch, int count) {
    size_t out = 0;
    for (size_t i = 0; source[i]; ++i) {
        if (source[i] != ch) {
            dest[out++] = source[i];
            continue;
        }
        for (int k = 0; k < count; ++k) dest[out++] = ch;
    }
    dest[out] = '\0';
    return static_cast<int>(out);
}

void MakeStrChWZ(char* buf, int length, char ch) {
    // Without the test a negative length would turn into a huge size_t.
    if (length > 0) std::memset(buf, static_cast<unsigned char>(ch), static_cast<size_t>(length));
}

void MakeStrCh(char* buf, int length, char ch) {
    MakeStrChWZ(buf, length, ch);
    buf[length > 0 ? length : 0] = '\0';
}

void MakeStrChWZToZ(char* buf, int length, char ch) {
    // strnlen stops at the NUL, so the terminator survives: "abc" with length 5 has three bytes
    // filled.
    if (length > 0) std::memset(buf, static_cast<unsigned char>(ch), strnlen(buf, static_cast<size_t>(length)));
}

void MakeStrChToZ(char* buf, char ch) {
    std::memset(buf, static_cast<unsigned char>(ch), std::strlen(buf));
}

}  // extern "C"
