// Text-file records: reading, counting, writing and filtering by file name.
#include <textkit.h>

#include <gtest/gtest.h>

#include <support.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// One file per test; dest has max + 1 bytes and a guard byte after them.
class Records : public ::testing::Test {
protected:
    std::string file(const std::string& contents, const std::string& name = "records") {
        const std::string path = dir_.file(name);
        write_file(path, contents);
        return path;
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
};

struct Read {
    std::string text;  // the record's bytes as FindStr stores them (up to the NUL it writes)
    int result;
};

// A read by FindStr or FindStrN (what) into a buffer of exactly max + 1 bytes
// followed by a guard.
template <class Op>
Read read_into(const char* what, int max, Op read) {
    std::vector<char> dest(static_cast<size_t>(std::max(max, -1)) + 2, '#');
    const int r = read(dest.data());
    EXPECT_EQ(dest.back(), '#') << what << " wrote past max + 1 bytes";
    if (r < -1) return {"", r};
    return {std::string(dest.data(), std::find(dest.begin(), dest.end() - 1, '\0') - dest.begin()), r};
}

Read find(const std::string& path, const char* sep, int max, int offset) {
    return read_into("FindStr", max, [&](char* dest) { return FindStr(path.c_str(), sep, dest, max, offset); });
}

Read find_n(const std::string& path, const char* sep, int max, int n) {
    return read_into("FindStrN", max, [&](char* dest) { return FindStrN(path.c_str(), sep, dest, max, n); });
}

TEST_F(Records, FindStrFromOffsets) {
    const struct {
        std::string contents;
        const char* sep;
        int max, offset;
        Read want;
    } cases[] = {
        {"ab\ncd", "\n", 10, 0, {"ab", 3}},
        {"ab\ncd", "\n", 10, 3, {"cd", -1}},
        {"ab\ncd", "\n", 10, 1, {"b", 3}},
        {"ab\ncd", "\n", 10, 5, {"", -1}},
        {"ab\ncd", "\n", 10, 50, {"", -1}},
        {"", "\n", 10, 0, {"", -1}},
        {"\n", "\n", 10, 0, {"", 1}},
        {"x\r\ny", "\r\n", 10, 0, {"x", 3}},
        {"x\r\ny", "\r\n", 10, 3, {"y", -1}},
        {"x\ry\r\n", "\r\n", 10, 0, {"x\ry", 5}},
        {"a\r\nb", "\n", 10, 0, {"a\r", 3}},  // CR LF read with "\n": the record keeps the CR
        // Self-overlapping separators end a record at their leftmost occurrence.
        {"aaa", "aa", 10, 0, {"", 2}},
        {"aaa", "aa", 10, 2, {"a", -1}},
        {"aaa", "aa", 10, 1, {"", 3}},
        {"xaaay", "aa", 10, 0, {"x", 3}},
        {"xaaay", "aa", 10, 3, {"ay", -1}},
        {"abababc", "abac", 10, 0, {"abababc", -1}},
        {"ababac!", "abac", 10, 0, {"ab", 6}},
        // Limits: max - 1 before a separator, max for the last record.
        {"ab\n", "\n", 3, 0, {"ab", 3}},
        {"abc\n", "\n", 3, 0, {"", -2}},
        {"abc", "\n", 3, 0, {"abc", -1}},
        {"abcd", "\n", 3, 0, {"", -2}},
        {"\n", "\n", 0, 0, {"", -2}},
        {"", "\n", 0, 0, {"", -1}},
        {"", "\n", -1, 0, {"", -2}},
        {"a", "\n", -5, 0, {"", -2}},
        // A NUL byte is stored; the text ends at it, the offset counts every byte.
        {std::string("a\0b\nc", 5), "\n", 10, 0, {"a", 4}},
        {"ab\n", "\n", 10, -1, {"", -5}},
    };
    for (const auto& c : cases) {
        const std::string p = file(c.contents);
        const Read got = find(p, c.sep, c.max, c.offset);
        EXPECT_EQ(got.result, c.want.result) << "'" << c.contents << "' from " << c.offset << " max " << c.max;
        EXPECT_EQ(got.text, c.want.text) << "'" << c.contents << "' from " << c.offset << " max " << c.max;
    }
}

TEST_F(Records, FindStrNAndCountStr) {
    const struct {
        std::string contents;
        const char* sep;
        int max;
        std::vector<Read> records;  // n = 1, 2, ...; the next n gives -1
        int count;
    } cases[] = {
        {"a\nb\n", "\n", 100, {{"a", 0}, {"b", 0}, {"", 1}}, 2},
        {"a\nb", "\n", 100, {{"a", 0}, {"b", 1}}, 2},
        {"", "\n", 100, {{"", 1}}, 0},
        {"\n", "\n", 100, {{"", 0}, {"", 1}}, 1},
        {"\n\n", "\n", 100, {{"", 0}, {"", 0}, {"", 1}}, 2},
        {"aaa", "aa", 100, {{"", 0}, {"a", 1}}, 2},
        {"aaaa", "aa", 100, {{"", 0}, {"", 0}, {"", 1}}, 2},
        {"x\r\ny\r\n", "\r\n", 100, {{"x", 0}, {"y", 0}, {"", 1}}, 2},
        {"ab\nabc", "\n", 3, {{"ab", 0}, {"abc", 1}}, 2},
        // A last record whose first byte is NUL has an empty text and is not counted.
        {std::string("a\n\0z", 4), "\n", 100, {{"a", 0}, {"", 1}}, 1},
        {std::string("\0\n", 2), "\n", 100, {{"", 0}, {"", 1}}, 1},
    };
    for (const auto& c : cases) {
        const std::string p = file(c.contents);
        for (size_t n = 1; n <= c.records.size() + 1; ++n) {
            const Read got = find_n(p, c.sep, c.max, static_cast<int>(n));
            const Read want = n <= c.records.size() ? c.records[n - 1] : Read{c.records.back().text, -1};
            EXPECT_EQ(got.result, want.result) << "'" << c.contents << "' n " << n;
            EXPECT_EQ(got.text, want.text) << "'" << c.contents << "' n " << n;
        }
        EXPECT_EQ(CountStr(p.c_str(), c.sep, c.max), c.count) << "'" << c.contents << "'";
    }
}

TEST_F(Records, LongRecordsAnywhereGiveMinusTwo) {
    // A record longer than the limit stops FindStrN before the n-th and CountStr.
    const std::string p = file("ok\ntoolong\nok\n");
    EXPECT_EQ(find_n(p, "\n", 4, 1).result, 0);
    EXPECT_EQ(find_n(p, "\n", 4, 2).result, -2);
    EXPECT_EQ(find_n(p, "\n", 4, 3).result, -2);
    EXPECT_EQ(CountStr(p.c_str(), "\n", 4), -2);
    EXPECT_EQ(CountStr(p.c_str(), "\n", 8), 3);
}

TEST_F(Records, RefusedArguments) {
    const std::string missing = path("missing"), p = file("a\nb\n");
    char dest[8] = "keep";
    EXPECT_EQ(FindStr(missing.c_str(), "\n", dest, 7, 0), -4);
    EXPECT_EQ(FindStrN(missing.c_str(), "\n", dest, 7, 1), -4);
    EXPECT_EQ(CountStr(missing.c_str(), "\n", 7), -4);
    EXPECT_EQ(SearchStrN(missing.c_str(), path("out").c_str(), "\n", "a", 7, ' ', 0), -4);
    EXPECT_EQ(testFILE(missing.c_str()), -1);
    EXPECT_EQ(testFILE(p.c_str()), 0);
    EXPECT_EQ(FindStr(p.c_str(), "\n", dest, 7, -1), -5);
    for (int n : {0, -3}) EXPECT_EQ(FindStrN(p.c_str(), "\n", dest, 7, n), -6);
    // An empty separator would never advance.
    EXPECT_EQ(FindStr(p.c_str(), "", dest, 7, 0), -7);
    EXPECT_EQ(FindStrN(p.c_str(), "", dest, 7, 1), -7);
    EXPECT_EQ(CountStr(p.c_str(), "", 7), -7);
    EXPECT_EQ(SearchStrN(p.c_str(), path("out").c_str(), "", "a", 7, ' ', 0), -7);
    EXPECT_STREQ(dest, "keep");
    EXPECT_FALSE(testsupport::file_exists(path("out")));
    // A directory opens but cannot be read.
    EXPECT_EQ(FindStr(dir_.path().c_str(), "\n", dest, 7, 0), -4);
    EXPECT_EQ(CountStr(dir_.path().c_str(), "\n", 7), -4);
}

TEST_F(Records, RecordsSpanningReadBlocks) {
    // Records and separators that straddle the reader's block boundaries, in a
    // file several blocks long, read back by every reader.
    std::string contents, sep = "<=>";
    std::vector<std::string> records;
    for (int i = 0; contents.size() < 3 * 1024 * 1024; ++i) {
        records.push_back(std::string(static_cast<size_t>(i * 7919 % 70000), static_cast<char>('a' + i % 26)));
        contents += records.back() + sep;
    }
    contents += "tail";
    records.push_back("tail");
    const std::string p = file(contents);
    EXPECT_EQ(CountStr(p.c_str(), sep.c_str(), 70001), static_cast<int>(records.size()));
    EXPECT_EQ(CountStr(p.c_str(), sep.c_str(), 69000), -2);
    std::vector<char> dest(70002);
    int offset = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const int r = FindStr(p.c_str(), sep.c_str(), dest.data(), 70001, offset);
        ASSERT_EQ(dest.data(), records[i]) << "record " << i;
        offset = r;
    }
    EXPECT_EQ(offset, -1);
    const int last = static_cast<int>(records.size());
    EXPECT_EQ(FindStrN(p.c_str(), sep.c_str(), dest.data(), 70001, last), 1);
    EXPECT_STREQ(dest.data(), "tail");
    EXPECT_EQ(FindStrN(p.c_str(), sep.c_str(), dest.data(), 70001, last - 1), 0);
    EXPECT_EQ(dest.data(), records[records.size() - 2]);
}

TEST_F(Records, SeparatorStraddlingTheFirstReadBoundary) {
    // A record of k bytes puts the separator across every byte position near
    // the end of the first block read (about 4 KiB); "aa" in "aaa" overlaps itself.
    for (const char* sep : {"<=>", "aa"}) {
        for (size_t k = 4070; k < 4120; ++k) {
            const std::string p = file(std::string(k, 'x') + "aaa" + "<=>" + "y");
            std::vector<char> dest(5001);
            const bool overlap = std::string(sep) == "aa";
            const int first = FindStr(p.c_str(), sep, dest.data(), 5000, 0);
            ASSERT_EQ(first, static_cast<int>(k) + (overlap ? 2 : 6)) << sep << " k " << k;
            EXPECT_EQ(std::string(dest.data()), std::string(k, 'x') + (overlap ? "" : "aaa")) << sep << " k " << k;
            EXPECT_EQ(find_n(p, sep, 5000, 2).text, overlap ? "a<=>y" : "y") << sep << " k " << k;
            EXPECT_EQ(CountStr(p.c_str(), sep, 5000), 2) << sep << " k " << k;
            EXPECT_EQ(CountStr(p.c_str(), sep, static_cast<int>(k)), -2) << sep << " k " << k;
        }
    }
}

TEST_F(Records, WritingAppendsOrReplaces) {
    const std::string p = path("out");
    EXPECT_EQ(WrStr(p.c_str(), "\n", "", 0), 0);
    EXPECT_TRUE(testsupport::file_exists(p));
    EXPECT_EQ(read_file(p), "");
    EXPECT_EQ(WrStr(p.c_str(), "\n", "", 1), 0);
    EXPECT_EQ(WrStr(p.c_str(), "\r\n", "abc", 1), 3);
    EXPECT_EQ(WrStr(p.c_str(), "\n", "de", 0), 2);
    EXPECT_EQ(read_file(p), "\nabc\r\nde");
    EXPECT_EQ(WrErStr(p.c_str(), ";", "new", 1), 3);
    EXPECT_EQ(read_file(p), "new;");
    EXPECT_EQ(WrErStr(path("fresh").c_str(), ";", "x", 0), 1);
    EXPECT_EQ(read_file(path("fresh")), "x");

    EXPECT_EQ(WrStr(path("no/such/dir").c_str(), "\n", "x", 1), -4);
    EXPECT_EQ(WrErStr(path("no/such/dir").c_str(), "\n", "x", 1), -4);
    // A failed write is reported, also when it shows only when the file is closed.
    if (testsupport::file_exists("/dev/full")) {
        EXPECT_EQ(WrStr("/dev/full", "\n", "x", 1), -1);
        EXPECT_EQ(WrErStr("/dev/full", "\n", "x", 0), -1);
    }
}

TEST_F(Records, SearchStrNCopiesMatchingRecords) {
    const std::string source = file(
        "10.0.0.1 alpha\n10.0.0.2 beta\n  10.0.0.1 gamma\n10.0.0.10 delta\n"
        "beta 10.0.0.1\n10.0.0.1",
        "list");
    const struct {
        const char* key;
        char wsep;
        int start;
        const char* want;
    } cases[] = {
        {"10.0.0.1", ' ', 0, "10.0.0.1 alpha\n  10.0.0.1 gamma\n10.0.0.1\n"},
        {"beta", ' ', 0, "beta 10.0.0.1\n"},
        {"beta", ' ', 8, "10.0.0.2 beta\n"},  // the word from position 8 on
        {"10", '.', 0, "10.0.0.1 alpha\n10.0.0.2 beta\n10.0.0.10 delta\n10.0.0.1\n"},
        {"", ' ', 0, nullptr},  // no word is empty: nothing copied, no file made
        {"10.0.0.1", ' ', 99, nullptr},
        {"10.0.0.1", ' ', -1, nullptr},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string out = path("out" + std::to_string(i++));
        EXPECT_EQ(SearchStrN(source.c_str(), out.c_str(), "\n", c.key, 100, c.wsep, c.start), 0) << c.key;
        if (c.want)
            EXPECT_EQ(read_file(out), c.want) << c.key;
        else
            EXPECT_FALSE(testsupport::file_exists(out)) << c.key;
    }

    // Output appends to what is there; a record with a NUL is copied up to it.
    const std::string nul = file(std::string("k one\nk t\0wo\nx\n", 15), "nul"), out = path("appended");
    write_file(out, "old;");
    EXPECT_EQ(SearchStrN(nul.c_str(), out.c_str(), ";", "k", 100, ' ', 0), 0);  // one record: the whole file
    EXPECT_EQ(read_file(out), "old;k one\nk t;");
    write_file(out, "");
    EXPECT_EQ(SearchStrN(nul.c_str(), out.c_str(), "\n", "k", 100, ' ', 0), 0);
    EXPECT_EQ(read_file(out), "k one\nk t\n");
}

TEST_F(Records, SearchStrNErrorsKeepWhatWasCopied) {
    const std::string source = file("k 1\nk 2\nk toolong\nk 4\n"), out = path("out");
    EXPECT_EQ(SearchStrN(source.c_str(), out.c_str(), "\n", "k", 5, ' ', 0), -2);
    EXPECT_EQ(read_file(out), "k 1\nk 2\n");
    EXPECT_EQ(SearchStrN(source.c_str(), path("no/dir").c_str(), "\n", "k", 50, ' ', 0), -4);
    EXPECT_EQ(SearchStrN(source.c_str(), path("no/dir").c_str(), "\n", "zz", 50, ' ', 0), 0);  // never opened
    if (testsupport::file_exists("/dev/full")) {
        EXPECT_EQ(SearchStrN(source.c_str(), "/dev/full", "\n", "k", 50, ' ', 0), -1);
    }
}

TEST_F(Records, SearchStrNIntoItsOwnSourceEnds) {
    // Appending matches to the file being read: the file is read as it was when opened.
    const std::string p = file("k 1\nx\nk 2\n");
    EXPECT_EQ(SearchStrN(p.c_str(), p.c_str(), "\n", "k", 50, ' ', 0), 0);
    EXPECT_EQ(read_file(p), "k 1\nx\nk 2\nk 1\nk 2\n");
}

}  // namespace
