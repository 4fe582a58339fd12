// Character positions and words.
#include <textkit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pins down how textkit finds characters and cuts words, by comparing results with tables of
// expected values. Position tests check offsets and range codes. Word tests run three splitters
// that differ in how they treat separators, once as single steps from a given start and once by
// word number. Destinations are prefilled with marker text, so a test can tell an untouched buffer
// from one that received an empty word.
TEST(Positions, FindFirstLastAndCount) {
    const char* t = "a.b.c";
    // The result counts from start: the dot at index 3 is 1 away from 2. DispChar1 gives the index
    // itself, 3.
    EXPECT_EQ(DispChar(t, '.', 2), 1);
    EXPECT_EQ(DispChar(t, '.', 1), 0);
    EXPECT_EQ(DispChar1(t, '.', 2), 3);
    EXPECT_EQ(DispCharLast(t, '.', 0), 3);
    EXPECT_EQ(DispCharLast(t, '.', 2), 1);
    EXPECT_EQ(DispCharLast(t, '.', 4), -1);
    // The limit is exclusive: 3 searches only "a.b". A negative or oversized limit means the whole
    // text.
    EXPECT_EQ(DispCharLast1(t, '.', 3), 1);
    EXPECT_EQ(DispCharLast1(t, '.', 0), -1);
    EXPECT_EQ(DispCharLast1(t, '.', -1), 3);
    EXPECT_EQ(DispCharLast1(t, '.', 99), 3);
    EXPECT_EQ(CountChars(t, '.'), 2);
    EXPECT_EQ(DispChar(t, 'x', 0), -1);
    EXPECT_EQ(DispChar1(t, 'a', 1), -1);
    // Counting restarts one past each hit and ends on any negative result, here -2 once the
    // position reaches 5.
    EXPECT_EQ(CountChars("..x..", '.'), 4);
    EXPECT_EQ(CountChars("", '.'), 0);
    EXPECT_EQ(CountChars("abc", '\0'), 0);
    EXPECT_EQ(DispChar("abc", '\0', 0), -1);  // the terminating NUL is not found
}

TEST(Positions, RangeComesFirst) {
    using Fn = int (*)(const char*, char, int);
    // DispCharLast1 is left out because it clamps its limit instead of rejecting it.
    const Fn fns[] = {DispChar, DispChar1, DispCharLast};
    const struct {
        const char* text;
        int start, want;
    } cases[] = {{"a.b.c", 5, -2}, {"a.b.c", 9, -2}, {"a.b.c", -1, -3}, {"", 0, -2}, {"", -1, -3}, {"", 3, -2}};
    for (const Fn fn : fns)
        for (const auto& c : cases) EXPECT_EQ(fn(c.text, '.', c.start), c.want) << "'" << c.text << "' " << c.start;
}

// Each row: a text, its separator, and the words that each numbered variant
// gives for n = 1, 2, ...; the variant answers -1 with "" after the last one.
struct Split {
    const char* text;
    char sep;
    // For "a,,b", words skips the run of commas, segments keeps the extra comma in front of "b",
    // and fields yields an empty entry between them.
    std::vector<std::string> words, segments, fields;
};

void expect_words(int (*fn)(const char*, char*, char, int), const char* name, const Split& s,
                  const std::vector<std::string>& want) {
    // Runs one past the last word to reach the -1 answer, where dest must have become "".
    for (size_t n = 1; n <= want.size() + 1; ++n) {
        char dest[32];
        // With no zero bytes left in dest, the comparison depends on the terminator fn writes.
        std::memset(dest, '#', sizeof dest);
        const int r = fn(s.text, dest, s.sep, static_cast<int>(n));
        const bool exists = n <= want.size();
        EXPECT_EQ(r, exists ? 0 : -1) << name << " '" << s.text << "' n " << n;
        EXPECT_EQ(dest, exists ? want[n - 1] : "") << name << " '" << s.text << "' n " << n;
    }
}

TEST(Words, NumberedVariants) {
    // A trailing separator adds no empty field: after "a" in "a," the next start is 2, the text's
    // length, which ends the scan.
    const Split cases[] = {
        {"21.12.2003", '.', {"21", "12", "2003"}, {"21", "12", "2003"}, {"21", "12", "2003"}},
        {"a,,b", ',', {"a", "b"}, {"a", ",b"}, {"a", "", "b"}},
        {",a", ',', {"a"}, {",a"}, {"", "a"}},
        {"a,", ',', {"a"}, {"a"}, {"a"}},
        {"a,,", ',', {"a"}, {"a", ","}, {"a", ""}},
        {"  x  ", ' ', {"x"}, {"  x", " "}, {"", "", "x", ""}},
        {"", ',', {}, {}, {}},
        {",,,", ',', {}, {",,,"}, {"", "", ""}},
        {"192.168.1.20", '.', {"192", "168", "1", "20"}, {"192", "168", "1", "20"}, {"192", "168", "1", "20"}},
        {"one two", '\0', {"one two"}, {"one two"}, {"one two"}},
    };
    for (const auto& s : cases) {
        expect_words(CpWordN, "CpWordN", s, s.words);
        expect_words(CpWord1N, "CpWord1N", s, s.segments);
        expect_words(CpWord0N, "CpWord0N", s, s.fields);
    }
}

// The number is checked before any step runs, so dest keeps its content, unlike the -1 case, which
// empties it.
TEST(Words, NonPositiveNumberLeavesDestination) {
    for (auto fn : {CpWordN, CpWord1N, CpWord0N})
        for (int n : {0, -3}) {
            char dest[8] = "keep";
            EXPECT_EQ(fn("21.12.2003", dest, '.', n), -2);
            EXPECT_STREQ(dest, "keep");
        }
}

// The result is where to continue: CpWord stops on the separator (3 after "bc"), the others one
// past it, so 5 for a text of length 4. CpWord gives 0 with an empty dest when only separators
// remain, but -1 with dest untouched at the end.
TEST(Words, SingleSteps) {
    const struct {
        int (*fn)(const char*, char*, char, int);
        const char* text;
        char sep;
        int start;
        const char* want;  // nullptr: destination untouched
        int result;
    } cases[] = {
        {CpWord, "abc def", ' ', 1, "bc", 3},     {CpWord, "abc def", ' ', 3, "def", 7},
        {CpWord, "abc def", ' ', 7, nullptr, -1}, {CpWord, "abc   ", ' ', 3, "", 0},
        {CpWord, "", ' ', 0, nullptr, -1},        {CpWord, "abc", ' ', -1, nullptr, -1},
        {CpWord1, "a,,b", ',', 2, ",b", 5},       {CpWord1, "a,,b", ',', 0, "a", 2},
        {CpWord1, "a,,b", ',', 4, nullptr, -1},   {CpWord1, "abc", ',', -2, nullptr, -1},
        {CpWord0, "a,,b", ',', 2, "", 3},         {CpWord0, "a,,b", ',', 3, "b", 5},
        {CpWord0, "a,,b", ',', 0, "a", 2},        {CpWord0, "a,", ',', 2, nullptr, -1},
        {CpWord0, "abc", ',', -1, nullptr, -1},
    };
    for (const auto& c : cases) {
        char dest[16] = "keep";
        EXPECT_EQ(c.fn(c.text, dest, c.sep, c.start), c.result) << "'" << c.text << "' from " << c.start;
        EXPECT_STREQ(dest, c.want ? c.want : "keep") << "'" << c.text << "' from " << c.start;
    }
}

TEST(Words, LongWordFillsExactlyItsBuffer) {
    // The destination is sized for the word and its NUL only.
    const std::string text = "x " + std::string(200, 'w') + " y";
    // Earlier words pass through dest too, so it must hold the longest of words 1 to n; here "x"
    // is written first.
    std::string dest(201, '#');
    EXPECT_EQ(CpWordN(text.c_str(), dest.data(), ' ', 2), 0);
    // Comparing whole strings also checks the NUL in the last byte.
    EXPECT_EQ(dest, std::string(200, 'w') + '\0');
}

}  // namespace
