// Copy, concatenate and compare NUL-terminated byte texts.
#include "textkit.h"

#include <cstring>

namespace {

// Comparisons order bytes as signed 8-bit values; the result sense is
// 1 when a sorts before b, -1 after.
int order(char a, char b) {
    // Plain char may be signed or unsigned depending on the platform; the casts fix the order, so
    // 0xE0 counts as -32 and sorts before "A" (65).
    const auto x = static_cast<signed char>(a), y = static_cast<signed char>(b);
    return x < y ? 1 : x > y ? -1 : 0;
}

}  // namespace

extern "C" {

// ---- copying and appending ----

int lenstr(const char* text) {
    return static_cast<int>(std::strlen(text));
}

int CpStr(const char* source, char* dest) {
    const int length = lenstr(source);
    std::memcpy(dest, source, static_cast<size_t>(length) + 1);
    return length;
}

int StrCat(const char* source, char* dest) {
    const int at = lenstr(dest);
    // The copy starts on dest's old NUL and brings its own, so the sum is the new length.
    return at + CpStr(source, dest + at);
}

int StrCat1(const char* source, char* dest) {
    return StrCat(source, dest);
}

int CpStrN(const char* source, char* dest, int n) {
    // strnlen looks at no more than n bytes, so source needs no NUL within them; the test keeps a
    // negative n from becoming a huge size.
    const int count = n > 0 ? static_cast<int>(strnlen(source, static_cast<size_t>(n))) : 0;
    std::memcpy(dest, source, static_cast<size_t>(count));
    dest[count] = '\0';
    return count;
}

int CpStrN2(const char* source, char* dest, int n) {
    if (n <= 0) return 0;
    // No search for a NUL here: source must have n readable bytes even if its text is shorter.
    std::memcpy(dest, source, static_cast<size_t>(n));
    return n;
}

int CpStrN1(const char* source, char* dest, int n) {
    const int count = CpStrN2(source, dest, n);
    dest[count] = '\0';
    return count;
}

int CpStrNLast(const char* source, char* dest, int n) {
    const int length = lenstr(source);
    // Clamping to length leaves only the NUL to copy: "abc" with n 9 gives "" and 0.
    const int from = n <= 0 ? 0 : n < length ? n : length;
    return CpStr(source + from, dest);
}

int CpSubStr(const char* source, char* dest, int from, int to) {
    if (from < 0 || to < 0 || from > to) return -1;
    // Copying stops at to or at the source's end, whichever comes first.
    const int stop = static_cast<int>(strnlen(source, static_cast<size_t>(to)));
    // Covers from equal to to as well as a source that ends early: "abc" from 5 to 8 stops at 3,
    // giving "" and 3.
    if (stop <= from) {
        dest[0] = '\0';
        return stop;
    }
    // strnlen found no NUL before stop, so the exact-count copy stays inside the text. "abcdef"
    // from 2 to 4 writes "cd" and returns 4.
    CpStrN1(source + from, dest, stop - from);
    return stop;
}

int CpStrFull(const char* source, char* dest, int n, char fill) {
    const int copied = CpStrN(source, dest, n);
    // CpStrN has already made dest "" in this case; going on would give memset a negative size.
    if (n <= 0) return 0;
    std::memset(dest + copied, fill, static_cast<size_t>(n - copied));
    dest[n] = '\0';
    return n - copied;
}

int Substr(char* dest, const char* source, int count, int start) {
    if (start < 0) return -1;
    if (count <= 0) {
        dest[0] = '\0';
        return 0;
    }
    const int length = lenstr(source);
    const int available = start < length ? length - start : 0;
    const int taken = available < count ? available : count;
    if (taken > 0) std::memcpy(dest, source + start, static_cast<size_t>(taken));
    // Clears the unused tail and the final position together: "abc" with count 5 and start 1 takes
    // 2 bytes, then writes 4 NULs.
    std::memset(dest + taken, '\0', static_cast<size_t>(count - taken) + 1);
    return 0;
}

// ---- comparing ----

int COMPstr(const char* first, const char* second) {
    for (size_t i = 0;; ++i) {
        if (const int r = order(first[i], second[i])) return r;
        // Checking first is enough, because order returned 0 and the bytes are equal. A shorter
        // text is decided at its NUL: "ab" against "abc" compares 0 with 99 and gives 1.
        if (!first[i]) return 0;  // both NUL
    }
}

int COMPstrN(const char* first, const char* second, int n) {
    for (int i = 0; i < n; ++i)
        if (const int r = order(first[i], second[i])) return r;
    return 0;
}

int COMPne(const char* first, const char* second, int n) {
    const size_t length = std::strlen(first);
    if (length != std::strlen(second)) return -1;
    long long differing = 0;
    for (size_t i = 0; i < length; ++i) differing += first[i] != second[i];
    // "abcd" and "abxy" differ in 2 bytes: 0 for n 2, -2 for n 1.
    return differing > n ? -2 : 0;
}

}  // extern "C"
