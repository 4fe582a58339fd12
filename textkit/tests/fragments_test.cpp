// Fragment search, insert and replace; dotted comparison; the record filter.
#include <textkit.h>

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

TEST(SearchOnFrag, FirstAndLastOccurrence) {
    // Occurrences may overlap: "aa" is found in "aaa" at 0 and at 1. An empty fragment is found
    // first at 0 and last at the final byte's index, 2 for "abc", not at the length.
    const struct {
        const char* text;
        const char* frag;
        int first, last;
    } cases[] = {
        {"abcabc", "bc", 1, 4},       {"abcab", "abc", 0, 0}, {"ab", "abc", -1, -1}, {"", "a", -1, -1},
        {"aaa", "aa", 0, 1},          {"abc", "abc", 0, 0},   {"abc", "c", 2, 2},    {"abc", "", 0, 2},
        {"Hello", "ELL", -1, -1},  // case matters
        {"x\xE0y\xE0", "\xE0", 1, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchOnFrag(c.text, c.frag), c.first) << c.text << " / " << c.frag;
        EXPECT_EQ(SearchOnFragLast(c.text, c.frag), c.last) << c.text << " / " << c.frag;
    }
}

TEST(SearchOnFrag, FromAStartAndUpToALimit) {
    // A negative start gives -3, even on an empty text; a start at or past the length gives -2; a
    // valid start with no match after it gives -1. Hits are indexes into the whole text, not
    // distances from the start.
    const struct {
        const char* text;
        const char* frag;
        int start, want;
    } from_start[] = {
        {"abcabc", "bc", 2, 4},   {"abcabc", "bc", 1, 1}, {"abcabc", "bc", 5, -1}, {"abcabc", "bc", 6, -2},
        {"abcabc", "bc", -1, -3}, {"", "a", 0, -2},       {"", "a", 3, -2},        {"", "a", -1, -3},
        {"abcab", "abc", 3, -1},  {"abc", "", 1, 1},
    };
    for (const auto& c : from_start)
        EXPECT_EQ(SearchOnFrag_1(c.text, c.frag, c.start), c.want) << c.text << " from " << c.start;

    // A hit counts only if it ends within the first limit bytes. "bc" at 4 ends at 6, so limit 5
    // falls back to the hit at 1 and limit 6 accepts 4; the hit at 1 needs at least 3. Zero or a
    // negative limit searches the whole text.
    const struct {
        const char* text;
        const char* frag;
        int limit, want;
    } up_to[] = {
        {"abcabc", "bc", 4, 1},  {"abcabc", "bc", 0, 4},  {"abcabc", "bc", 5, 1},  {"abcabc", "bc", 6, 4},
        {"abcabc", "bc", 99, 4}, {"abcabc", "bc", -3, 4}, {"abcabc", "bc", 2, -1}, {"abcabc", "bc", 3, 1},
        {"", "a", 0, -1},        {"ab", "abc", 9, -1},
    };
    for (const auto& c : up_to)
        EXPECT_EQ(SearchOnFragLast_1(c.text, c.frag, c.limit), c.want) << c.text << " limit " << c.limit;
}

TEST(SearchOnFrag1, UpperCasesBothBuffers) {
    // These must be writable arrays, because the call changes both texts in place.
    char text[] = "Hello", frag[] = "ELL";
    EXPECT_EQ(SearchOnFrag1(text, frag), 1);
    EXPECT_STREQ(text, "HELLO");

    // The two Cyrillic bytes move by different distances, 0x50 for \xE0 and 0x20 for \xA0, so one
    // offset would not serve for both.
    char text2[] = "\xE0\xA0z", frag2[] = "\xA0Z";  // Cyrillic and Latin lower case
    EXPECT_EQ(SearchOnFrag1(text2, frag2), 1);
    EXPECT_STREQ(text2, "\x90\x80Z");
    EXPECT_STREQ(frag2, "\x80Z");

    char text3[] = "abc", frag3[] = "x";
    EXPECT_EQ(SearchOnFrag1(text3, frag3), -1);
    // The fragment is converted even when the search fails.
    EXPECT_STREQ(frag3, "X");
}

struct SpliceCase {
    const char* source;
    const char* insert;
    // at is where the insert goes and resume is the source index from which copying goes on after
    // it. limit cuts off the source, and the inserted bytes do not count towards it.
    int at, resume, limit;
    const char* want;
    int result;
};

TEST(InsSubStr, SplicesWithinTheLimit) {
    // With at 2 and resume 4, "cd" is dropped; with resume 0 the source is copied again from its
    // start. An at beyond the text appends. Limit 4 still lets "XY" in and ends the source after
    // "cd", giving 6 bytes. An at equal to the limit inserts, but one past it leaves only the cut
    // source.
    const SpliceCase cases[] = {
        {"abcdef", "XY", 2, 2, 100, "abXYcdef", 8},
        {"abcdef", "XY", 2, 4, 100, "abXYef", 6},
        {"abcdef", "XY", 9, 9, 100, "abcdefXY", 8},
        {"abcdef", "XY", 4, 4, 3, "abc", 3},
        {"abcdef", "XY", 2, 2, 4, "abXYcd", 6},
        {"abcdef", "XY", 0, 0, 100, "XYabcdef", 8},
        {"abcdef", "XY", 2, 9, 100, "abXY", 4},
        {"abcdef", "", 1, 5, 100, "af", 2},
        {"", "XY", 0, 0, 100, "XY", 2},
        {"abcdef", "XY", 3, 3, 3, "abcXY", 5},
        {"abcdef", "XY", 2, 0, 100, "abXYabcdef", 10},
        {"abcdef", "XY", 2, 2, 0, "", 0},
    };
    for (const auto& c : cases) {
        char dest[32];
        EXPECT_EQ(InsSubStr(c.source, c.insert, dest, c.at, c.resume, c.limit), c.result)
            << c.at << "," << c.resume << "," << c.limit;
        EXPECT_STREQ(dest, c.want) << c.at << "," << c.resume << "," << c.limit;
    }
    // Either index being negative is enough for a refusal, and nothing is written before the
    // check.
    for (auto [at, resume] : {std::pair{-1, 2}, {2, -1}}) {
        char dest[8] = "keep";
        EXPECT_EQ(InsSubStr("abcdef", "XY", dest, at, resume, 100), -1);
        EXPECT_STREQ(dest, "keep");
    }
}

TEST(ReplSubStr, OverwritesAsManyBytesAsItHas) {
    // ReplSubStr takes no resume, so that column is an unused 0 here. Copying goes on at at plus
    // the length of the insert: from 1 with "XY" it resumes at 3 and gives "aXYdef". Writing past
    // the end lengthens the text, and an at beyond the end appends.
    const SpliceCase cases[] = {
        {"abcdef", "XY", 1, 0, 100, "aXYdef", 6}, {"abc", "XYZ", 2, 0, 100, "abXYZ", 5},
        {"abc", "XY", 5, 0, 100, "abcXY", 5},     {"abcdef", "XY", 1, 0, 4, "aXYd", 4},
        {"abcdef", "", 2, 0, 100, "abcdef", 6},
    };
    for (const auto& c : cases) {
        char dest[32];
        EXPECT_EQ(ReplSubStr(c.source, c.insert, dest, c.at, c.limit), c.result) << c.source << " at " << c.at;
        EXPECT_STREQ(dest, c.want) << c.source << " at " << c.at;
    }
    char dest[8] = "keep";
    EXPECT_EQ(ReplSubStr("abc", "X", dest, -1, 100), -1);
    EXPECT_STREQ(dest, "keep");
}

// Left-to-right replacement that never looks into what it inserted.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to, int& count) {
    // from must not be empty: find would then hit at the same position for ever and the loop would
    // not end.
    std::string out;
    count = 0;
    size_t at = 0;
    for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size(), ++count)
        out += text.substr(at, hit - at) + to;
    // at can equal the text's length after a match at the very end; substr then returns an empty
    // string.
    return out + text.substr(at);
}

TEST(Repl, ReplacesEveryOccurrenceOnce) {
    // Matches are taken from the left and do not overlap, so "aaa" holds "aa" once and keeps its
    // last 'a'. A replacement equal to the fragment is still counted, as in "xabx".
    const struct {
        const char* source;
        const char* from;
        const char* to;
        const char* want;
        int count;
    } cases[] = {
        {"a-b-c", "-", "+-+", "a+-+b+-+c", 2}, {"aa", "a", "aa", "aaaa", 2},
        {"aaa", "aa", "X", "Xa", 1},           {"abab", "ab", "", "", 2},
        {"xabx", "ab", "ab", "xabx", 1},       {"--", "-", "", "", 2},
        {"abc", "abc", "z", "z", 1},           {"abcab", "abc", "Z", "Zab", 1},
    };
    for (const auto& c : cases) {
        char dest[32] = "";
        EXPECT_EQ(Repl(c.source, c.from, c.to, dest), c.count) << c.source;
        EXPECT_STREQ(dest, c.want) << c.source;
    }
}

TEST(Repl, NothingReplacedLeavesTheDestination) {
    // A fragment that is absent, empty or longer than the source gives 0. The source is not copied
    // over in that case, so a caller cannot count on the destination holding it.
    for (const char* from : {"x", "", "abcd"}) {
        char dest[8] = "keep";
        EXPECT_EQ(Repl("abc", from, "y", dest), 0) << from;
        EXPECT_STREQ(dest, "keep");
    }
    char dest[8] = "keep";
    EXPECT_EQ(Repl("", "a", "y", dest), 0);
    EXPECT_STREQ(dest, "keep");
}

TEST(Repl, InPlaceAndBeyondAThousandBytes) {
    // Source and destination are the same array and the text grows from 5 to 7 bytes, so writing
    // straight over it would destroy bytes not yet read.
    char same[32] = "1,2,3";
    EXPECT_EQ(Repl(same, ",", ", ", same), 2);
    EXPECT_STREQ(same, "1, 2, 3");

    // Source and result far over 999 bytes come out whole.
    std::string source;
    // Makes 2100 bytes.
    for (int i = 0; i < 700; ++i) source += "ab-";
    // The pairs cover growth to 3500 bytes, shrinking to 700, and a fragment that spans two units:
    // "b-a" occurs 699 times and leaves "a", 699 times "X" and "b-".
    for (auto [from, to] : {std::pair{"-", "<=>"}, {"ab", ""}, {"b-a", "X"}}) {
        int want_count = 0;
        const std::string want = replace_all(source, from, to, want_count);
        // The NUL needs the extra byte, since Repl writes through data() and cannot enlarge the
        // string.
        std::string dest(want.size() + source.size() + 1, '#');
        EXPECT_EQ(Repl(source.c_str(), from, to, dest.data()), want_count) << from;
        // Going through c_str() ends the text at the NUL that Repl wrote and drops the fill behind
        // it.
        EXPECT_EQ(std::string(dest.c_str()), want) << from;
    }
}

TEST(InsertChs, InsertsAfterEachGroup) {
    // Groups are counted from the byte after index from: with 0 and 3, 'a' stands alone and a
    // space follows "bcd" and "efg". Any negative from starts at the first byte. An incomplete
    // last group gets no character, and a group of 0 inserts nothing. A from at or past the end,
    // or an empty source, gives -2.
    const struct {
        const char* source;
        char ch;
        int from, group;
        const char* want;
        int result;
    } cases[] = {
        {"abcdefg", ' ', 0, 3, "abcd efg ", 9},
        {"abcd", '-', -1, 2, "ab-cd-", 6},
        {"abcd", '-', 4, 2, "", -2},
        {"abcd", '-', 9, 2, "", -2},
        {"", '-', -1, 2, "", -2},
        {"abcd", '-', 3, 1, "abcd", 4},
        {"abcd", '-', 1, 1, "abc-d-", 6},
        {"abcd", '-', -1, 0, "abcd", 4},
        {"abcd", '-', -1, 9, "abcd", 4},
        {"1234567", ',', -5, 3, "123,456,7", 9},
    };
    for (const auto& c : cases) {
        char dest[32] = "";
        EXPECT_EQ(InsertChs(c.source, dest, c.ch, c.from, c.group), c.result) << c.source << " from " << c.from;
        // For a refusal only the code is checked; the empty want in those rows says nothing about
        // the destination.
        if (c.result >= 0) {
            EXPECT_STREQ(dest, c.want) << c.source << " from " << c.from;
        }
    }
}

TEST(COMPstrF, PartAfterThePointDecidesFirst) {
    const std::string long_a(40, 'a');
    // The result is 1 when the first text sorts lower. Each text splits at its first point, and
    // the front parts count only when the rest is equal: "2.1" is lower than "1.9" because "1" is
    // below "9". Without a point the second part is empty, so "7" is lower than "1.5". An empty
    // text on either side gives -3.
    const struct {
        std::string first, second;
        int want;
    } cases[] = {
        {"1.5", "2.5", 1},
        {"2.1", "1.9", 1},
        {"7", "1.5", 1},
        {"1.5", "7", -1},
        {"abc", "abd", 1},
        {"abd", "abc", -1},
        {"1.5", "1.5", 0},
        {"", "x", -3},
        {"x", "", -3},
        {"", "", -3},
        {"a.b.c", "a.b.c", 0},
        {"z.b.c", "a.b.d", 1},  // the second part is "b.c": decides before "z"/"a"
        {"b.c", "a.c", -1},
        {"a.", "a.x", 1},
        {".5", "1.5", 1},
        // parts longer than 15 bytes compare whole
        {long_a + "1.x", long_a + "2.x", 1},
        {"1." + long_a + "2", "1." + long_a + "1", -1},
        {long_a + ".x", long_a + ".x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COMPstrF(c.first.c_str(), c.second.c_str()), c.want) << c.first << " vs " << c.second;
}

class SearchStrOnFragTest : public ::testing::Test {
protected:
    // Must stay declared before the two paths: members are initialised in order of declaration,
    // and both paths call dir.file().
    testsupport::TempDir dir;
    std::string source = dir.file("in.txt"), output = dir.file("out.txt");
};

TEST_F(SearchStrOnFragTest, CopiesTheRecordsThatHoldTheFragment) {
    // The last record has no separator, yet the expected output ends it with one.
    testsupport::write_file(source, "apple\nBanana\ncherry pie\nbandana");
    char frag[] = "an";
    // The last argument selects the case-blind mode; 0 compares bytes as they stand and leaves the
    // fragment unchanged.
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "\n", frag, 20, 0), 0);
    EXPECT_EQ(testsupport::read_file(output), "Banana\nbandana\n");
    EXPECT_STREQ(frag, "an");
}

TEST_F(SearchStrOnFragTest, CaseBlindWritesUpperCase) {
    testsupport::write_file(source, "apple\r\nBanana\r\nPLAN\r\n");
    char frag[] = "aN";
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "\r\n", frag, 20, 1), 0);
    EXPECT_EQ(testsupport::read_file(output), "BANANA\r\nPLAN\r\n");
    // In case-blind mode the caller's own fragment buffer is converted too, so it has to be
    // writable.
    EXPECT_STREQ(frag, "AN");
}

TEST_F(SearchStrOnFragTest, AppendsAndPassesErrorsOn) {
    testsupport::write_file(output, "old\n");
    testsupport::write_file(source, "x1\ny\nx2\n");
    char frag[] = "x";
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "\n", frag, 20, 0), 0);
    EXPECT_EQ(testsupport::read_file(output), "old\nx1\nx2\n");

    EXPECT_EQ(SearchStrOnFrag(dir.file("missing").c_str(), output.c_str(), "\n", frag, 20, 0), -4);
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), dir.path().c_str(), "\n", frag, 20, 0), -4);  // output is a directory

    // The second record's 8 bytes exceed the limit of 5 passed below, while the first one fits and
    // is written before the error.
    testsupport::write_file(source, "x1\nx2345678\n");
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "\n", frag, 5, 0), -2);
    EXPECT_EQ(testsupport::read_file(output), "old\nx1\nx2\nx1\n");  // records before the error stay

    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "", frag, 20, 0), -7);  // would never advance
    EXPECT_EQ(testsupport::read_file(output), "old\nx1\nx2\nx1\n");
}

TEST_F(SearchStrOnFragTest, ARecordsTextEndsAtANul) {
    // The length 8 is needed to keep the embedded NULs. The first record's text is just "a", so
    // the 'x' behind its NUL is not found; the second matches and is written as "x" without its
    // 'b'.
    testsupport::write_file(source, std::string("a\0x\nx\0b\n", 8));
    char frag[] = "x";
    EXPECT_EQ(SearchStrOnFrag(source.c_str(), output.c_str(), "\n", frag, 20, 0), 0);
    EXPECT_EQ(testsupport::read_file(output), "x\n");
}

}  // namespace
