// Copy, concatenate and compare.
#include <textkit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A destination prefilled with '#', so bytes written past the result show.
struct Buffer {
    char bytes[32];
    // The fill is not NUL, so a missing terminator shows as well as a byte too many.
    Buffer() { std::memset(bytes, '#', sizeof bytes); }
    // Delegating first lays down the fill, so the bytes after the copied text's NUL are still '#'.
    // The text must fit in 31 bytes plus its NUL.
    explicit Buffer(const char* text) : Buffer() { std::strcpy(bytes, text); }
    // Takes exactly n bytes, NULs included, so a comparison can see past the terminator. n must
    // not exceed 32.
    std::string raw(size_t n) const { return std::string(bytes, n); }
};

TEST(Copy, LengthCopyAndAppend) {
    EXPECT_EQ(lenstr(""), 0);
    EXPECT_EQ(lenstr("hello"), 5);

    Buffer d;
    EXPECT_EQ(CpStr("", d.bytes), 0);
    // The expected string is given its length because a plain literal would end at its first NUL.
    EXPECT_EQ(d.raw(2), std::string("\0#", 2));
    EXPECT_EQ(CpStr("abc", d.bytes), 3);
    EXPECT_EQ(d.raw(5), std::string("abc\0#", 5));

    // The result is the length of the joined text, not of the part added: "17  " plus "UDP" gives
    // 7.
    const struct {
        const char* source;
        const char* dest;
        const char* want;
    } appends[] = {
        {"UDP", "17  ", "17  UDP"},
        {"", "keep", "keep"},
        {"x", "", "x"},
        {"", "", ""},
    };
    for (const auto& c : appends) {
        // Both calls append in place, so each needs its own copy of the starting text.
        Buffer a(c.dest), b(c.dest);
        EXPECT_EQ(StrCat(c.source, a.bytes), int(std::strlen(c.want))) << c.source;
        EXPECT_EQ(StrCat1(c.source, b.bytes), int(std::strlen(c.want))) << c.source;
        EXPECT_STREQ(a.bytes, c.want);
        EXPECT_STREQ(b.bytes, c.want);
    }
}

TEST(Copy, CountedCopies) {
    // Copying stops at n bytes or at the source's NUL, whichever comes first, and the result is
    // the number copied: "hi" with 5 gives 2. A count of zero or less gives an empty text.
    const struct {
        const char* source;
        int n;
        const char* want;
        int result;
    } cases[] = {
        {"hello", 3, "hel", 3}, {"hi", 5, "hi", 2}, {"hello", 0, "", 0}, {"hello", -2, "", 0}, {"", 4, "", 0},
    };
    for (const auto& c : cases) {
        Buffer d;
        EXPECT_EQ(CpStrN(c.source, d.bytes, c.n), c.result) << c.source << " " << c.n;
        EXPECT_STREQ(d.bytes, c.want);
        // For "hi" with 5 this is index 3: the unused part of the count is not padded with NULs.
        EXPECT_EQ(d.bytes[std::strlen(c.want) + 1], '#') << "wrote past the NUL";
    }
}

TEST(Copy, ExactByteCopiesGoPastNul) {
    // The array has no terminator of its own, so 4 is the largest count that stays inside it.
    const char source[] = {'a', '\0', 'b', 'c'};
    Buffer d("wxyz");
    EXPECT_EQ(CpStrN1(source, d.bytes, 4), 4);
    EXPECT_EQ(d.raw(6), std::string("a\0bc\0#", 6));
    EXPECT_EQ(CpStrN1(source, d.bytes, 0), 0);
    // This byte was 'a' after the previous call, so a count of zero still writes the terminating
    // NUL.
    EXPECT_EQ(d.bytes[0], '\0');
    EXPECT_EQ(CpStrN1(source, d.bytes, -1), 0);

    Buffer e("abcd");
    EXPECT_EQ(CpStrN2("xyz", e.bytes, 2), 2);
    // Unlike CpStrN1, CpStrN2 adds no NUL: the old "cd" stays joined to the new bytes.
    EXPECT_STREQ(e.bytes, "xycd");
    EXPECT_EQ(CpStrN2(source, e.bytes, 3), 3);
    EXPECT_EQ(e.raw(5), std::string("a\0bd\0", 5));
    EXPECT_EQ(CpStrN2("q", e.bytes, 0), 0);
    EXPECT_EQ(CpStrN2("q", e.bytes, -5), 0);
    // A count of zero or less writes nothing here, not even a terminator.
    EXPECT_EQ(e.bytes[0], 'a');
}

TEST(Copy, TailsAndRanges) {
    // n is the number of leading bytes to skip: 2 leaves "llo". Skipping the whole text or more
    // gives an empty result, and a negative n counts as 0.
    const struct {
        int n;
        const char* want;
        int result;
    } tails[] = {{2, "llo", 3}, {5, "", 0}, {9, "", 0}, {-1, "hello", 5}, {0, "hello", 5}, {4, "o", 1}};
    for (const auto& c : tails) {
        Buffer d;
        EXPECT_EQ(CpStrNLast("hello", d.bytes, c.n), c.result) << c.n;
        EXPECT_STREQ(d.bytes, c.want) << c.n;
    }

    // The range includes from and excludes to, and the result is the index where copying ended,
    // not the length copied: 1..3 gives "el" and 3, while 2..9 stops at the text's end and gives
    // 5. A negative bound or a reversed range gives -1 and leaves the destination as it was.
    const struct {
        const char* source;
        int from, to;
        const char* want;
        int result;
    } ranges[] = {
        {"hello", 1, 3, "el", 3},
        {"hello", 2, 9, "llo", 5},
        {"hello", 2, 2, "", 2},
        {"hello", 0, 5, "hello", 5},
        {"hi", 5, 9, "", 2},
        {"", 0, 3, "", 0},
        {"hello", 3, 1, "untouched", -1},
        {"hello", -1, 3, "untouched", -1},
        {"hello", 0, -1, "untouched", -1},
    };
    for (const auto& c : ranges) {
        Buffer d("untouched");
        EXPECT_EQ(CpSubStr(c.source, d.bytes, c.from, c.to), c.result) << c.source << " " << c.from << ".." << c.to;
        EXPECT_STREQ(d.bytes, c.want) << c.source << " " << c.from << ".." << c.to;
    }
}

TEST(Copy, FillAndSubstr) {
    // The result counts the fill characters added: "ab" widened to 5 takes 3. A source longer than
    // n is cut to n bytes and gives 0.
    const struct {
        const char* source;
        int n;
        const char* want;
        int result;
    } fills[] = {
        {"ab", 5, "ab***", 3}, {"abcdef", 4, "abcd", 0}, {"", 2, "**", 2}, {"ab", 0, "", 0}, {"ab", -3, "", 0}};
    for (const auto& c : fills) {
        Buffer d;
        EXPECT_EQ(CpStrFull(c.source, d.bytes, c.n, '*'), c.result) << c.source << " " << c.n;
        EXPECT_STREQ(d.bytes, c.want);
    }

    // A short tail is filled up with NULs to the full count, then terminated: 3 bytes from index 4
    // are 'o' and two NULs, plus the final one.
    const struct {
        int count, start;
        std::string raw;  // every byte Substr writes: count + 1 of them
        int result;
    } subs[] = {
        {3, 1, std::string("ell\0", 4), 0}, {3, 4, std::string("o\0\0\0", 4), 0}, {3, 7, std::string("\0\0\0\0", 4), 0},
        {0, 1, std::string("\0", 1), 0},    {-2, 1, std::string("\0", 1), 0},
    };
    for (const auto& c : subs) {
        Buffer d;
        EXPECT_EQ(Substr(d.bytes, "hello", c.count, c.start), c.result) << c.count << "@" << c.start;
        // The extra byte compared must still be '#', which proves nothing was written past the
        // terminator.
        EXPECT_EQ(d.raw(c.raw.size() + 1), c.raw + "#") << c.count << "@" << c.start;
    }
    Buffer d("keep");
    EXPECT_EQ(Substr(d.bytes, "hello", 3, -1), -1);
    EXPECT_STREQ(d.bytes, "keep");
}

TEST(Compare, SignedBytesAndReversedSense) {
    // The result is 1 when the first text sorts before the second. Bytes compare as signed values,
    // so "\x80" (-128) comes before "\xFF" (-1), and both come before the NUL: "ab\xC0" therefore
    // sorts before "ab".
    const struct {
        const char* first;
        const char* second;
        int want;
    } cases[] = {
        {"192", "192", 0}, {"10", "192", 1},    {"2", "192", -1},     {"ab", "abc", 1},
        {"abc", "ab", -1}, {"", "", 0},         {"ab", "ab\xC0", -1}, {"\xE9", "e", 1},
        {"e", "\xE9", -1}, {"\x80", "\xFF", 1}, {"", "\x01", 1},      {"\x01", "", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(COMPstr(c.first, c.second), c.want) << c.first << " vs " << c.second;
}

TEST(Compare, CountedAndTolerant) {
    EXPECT_EQ(COMPstrN("abcX", "abcY", 3), 0);
    EXPECT_EQ(COMPstrN("abcX", "abcY", 4), 1);
    EXPECT_EQ(COMPstrN("abcY", "abcX", 4), -1);
    EXPECT_EQ(COMPstrN("a\0x", "a\0y", 3), 1);  // goes on past the NUL
    EXPECT_EQ(COMPstrN("\xC0", "A", 1), 1);
    EXPECT_EQ(COMPstrN("a", "b", 0), 0);
    EXPECT_EQ(COMPstrN("a", "b", -1), 0);

    // n is the number of differing bytes allowed. Unequal lengths give -1 whatever n is, and too
    // many differences give -2: "abcd" and "abed" differ once, so they pass with 1 and fail with
    // 0. With n at -1 even equal texts fail.
    const struct {
        const char* first;
        const char* second;
        int n, want;
    } tolerant[] = {
        {"abcd", "abed", 1, 0},  {"abcd", "abed", 0, -2}, {"abc", "abcd", 5, -1}, {"abcd", "abcd", 0, 0},
        {"abcd", "wxyz", 3, -2}, {"abcd", "wxyz", 4, 0},  {"", "", 0, 0},         {"ab", "ab", -1, -2},
    };
    for (const auto& c : tolerant)
        EXPECT_EQ(COMPne(c.first, c.second, c.n), c.want) << c.first << " vs " << c.second << " n " << c.n;
}

}  // namespace
