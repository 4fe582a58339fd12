// The address-list splitter, the owner line and the reading of the host
// utility's output (from files in the format `host` writes).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "owner.h"
#include "support.h"

namespace {

// The owner lines (without name) of every record of a list.
std::vector<std::string> lines_of(const std::string& list) {
    // The record is rendered as soon as feed returns true at a line feed, because the next call to
    // feed empties the words for the line to come. Characters after the last line feed therefore
    // yield no line.
    owner::AddressListSplitter splitter;
    std::vector<std::string> lines;
    for (char c : list)
        if (splitter.feed(c)) lines.push_back(owner::owner_line(std::nullopt, splitter.record()));
    return lines;
}

TEST(AddressListSplitter, Records) {
    using Lines = std::vector<std::string>;
    // The expected texts show a blank after each of the three words, filled or not, so trailing
    // blanks count the empty words: "2\n" holds 2 and two empty words and becomes "2" plus three
    // blanks.
    struct Case {
        const char* what;
        // A std::string, not a C string, because the last case carries a NUL in the middle and
        // needs an explicit length.
        std::string list;
        Lines lines;
    } cases[] = {
        {"three words", "10.0.0.1 a b\n", {"10.0.0.1 a b "}},
        {"empty list", "", {}},
        {"last line without line feed", "10.0.0.1 a b\n10.0.0.2 c", {"10.0.0.1 a b "}},
        {"only a line feed", "\n", {"   "}},
        {"empty line between", "1 a b\n\n2 c d\n", {"1 a b ", "   ", "2 c d "}},
        {"leading blank: empty word 1", " 10.0.0.1 a\n", {" 10.0.0.1 a "}},
        {"leading tab", "\t10.0.0.1 a\n", {" 10.0.0.1 a "}},
        {"mixed run separates once", "10.0.0.1 \t \t a\t\t b\n", {"10.0.0.1 a b "}},
        {"trailing blanks after three words", "1 a b   \t\n", {"1 a b "}},
        {"trailing blank after two words", "1 a \n", {"1 a  "}},
        {"CR LF: the CR is dropped", "1 a b\r\n2 c\r\n\r\n", {"1 a b ", "2 c  ", "   "}},
        {"CR LF after a blank: an empty word", "1 a \r\n", {"1 a  "}},
        {"only one CR is dropped", "1\r\r\n", {"1\r   "}},
        {"a CR elsewhere belongs to its word", "1 a\rb \rc\n", {"1 a\rb \rc "}},
        {"a CR after the third word changes nothing", "1 a b c\r\n", {"1 a b "}},
        {"words beyond the third ignored", "1 a b c d e\n", {"1 a b "}},
        {"short line after a long one", "1 a b\n2\n3 x\n", {"1 a b ", "2   ", "3 x  "}},
        {"8-bit bytes and NUL are word bytes", std::string("1\xff\0x a\n", 7), {std::string("1\xff\0x a  ", 8)}},
    };
    for (const auto& [what, list, lines] : cases) EXPECT_EQ(lines_of(list), lines) << what;
}

// feed appends to a word without any length limit. The third word is empty here, hence the two
// blanks at the end: one closes word 2, the other the empty word 3.
TEST(AddressListSplitter, WordsOfAnyLength) {
    std::string word(100000, 'w');
    EXPECT_EQ(lines_of(word + " " + word + "\n"), std::vector<std::string>{word + " " + word + "  "});
}

TEST(OwnerLine, NameInFrontWhenRegistered) {
    owner::Record r{{"10.0.0.1", "a", "b"}};
    EXPECT_EQ(owner::owner_line("ann", r), "ann 10.0.0.1 a b ");
    // Without a name the line starts directly with word 1; no blank is left in its place.
    EXPECT_EQ(owner::owner_line(std::nullopt, r), "10.0.0.1 a b ");
    EXPECT_EQ(owner::owner_line("", r), " 10.0.0.1 a b ");  // a registered empty name is a name
}

// The owner line and the console after reading a file of utility output.
struct HostScan {
    std::string line, console;
    int names;
};

HostScan scan(const std::string& path) {
    // The starting line already ends in a blank and the appended text begins with one of its own,
    // so the expected lines have two blanks after the 3.
    HostScan s{"ann 1 2 3 ", {}, 0};
    std::FILE* console = std::tmpfile();
    s.names = owner::append_host_names(path.c_str(), s.line, console);
    // A stream that was just written must be repositioned before it is read, and the reading has
    // to start at the first byte.
    std::rewind(console);
    // c is an int so that a byte 0xff stays distinct from EOF.
    for (int c; (c = std::getc(console)) != EOF;) s.console += static_cast<char>(c);
    std::fclose(console);
    return s;
}

// A line counts only when word 2 is "domain" and word 3 is "name", in lower case. Names are
// appended in file order; more than one adds "(?)", none adds the "Cannot find" text.
TEST(HostNames, ReadsDomainNamePointerLines) {
    const std::string ptr = "2.0.0.127.in-addr.arpa domain name pointer ";
    // 120 + 6 = 126 characters, past the 100 that the case below names.
    const std::string long_name = std::string(120, 'h') + ".test.";
    struct Case {
        const char* what;
        std::string output;
        std::string line;
        int names;
    } cases[] = {
        {"one name", ptr + "one.test.\n", "ann 1 2 3  one.test.", 1},
        {"two names in order", ptr + "b.test.\n" + ptr + "a.test.\n", "ann 1 2 3  b.test. a.test. (?)", 2},
        {"no name", "Host 4.0.0.127.in-addr.arpa. not found: 3(NXDOMAIN)\n", "ann 1 2 3  (Cannot find domain name)", 0},
        {"empty output", "", "ann 1 2 3  (Cannot find domain name)", 0},
        {"word 2 matches only", "x domain other pointer n.test.\n", "ann 1 2 3  (Cannot find domain name)", 0},
        {"word 3 matches only", "x other name pointer n.test.\n", "ann 1 2 3  (Cannot find domain name)", 0},
        {"case counts", "x Domain Name pointer n.test.\n", "ann 1 2 3  (Cannot find domain name)", 0},
        {"last line without line feed", ptr + "one.test.", "ann 1 2 3  one.test.", 1},
        {"a name longer than 100 characters", ptr + long_name + "\n", "ann 1 2 3  " + long_name, 1},
        {"an overlong line ends the scan", std::string(3000, 'x') + "\n" + ptr + "one.test.\n",
         "ann 1 2 3  (Cannot find domain name)", 0},
    };
    testsupport::TempDir dir;
    for (const auto& [what, output, line, names] : cases) {
        testsupport::write_file(dir.file("out"), output);
        HostScan s = scan(dir.file("out"));
        EXPECT_EQ(s.line, line) << what;
        EXPECT_EQ(s.names, names) << what;
    }
}

TEST(HostNames, EchoesWordsThreeAndTwoOfEveryLine) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("out"), "2.0.0.127.in-addr.arpa domain name pointer one.test.\nHost x not\n");
    // Each line echoes a line feed, word 3 and word 2, each word with its own line feed; a line
    // that yields a name then adds the owner line so far. The second line thus gives "\nnot\nx\n",
    // and the empty last one "\n\n\n".
    HostScan s = scan(dir.file("out"));
    // The empty text after the last line feed is one more (empty) line.
    EXPECT_EQ(s.console, "\nname\ndomain\nann 1 2 3  one.test.\n\nnot\nx\n\n\n\n");
}

// A file that cannot be opened ends in the same text as output without names, but nothing is
// echoed, not even the empty last line.
TEST(HostNames, MissingFileHasNoNames) {
    testsupport::TempDir dir;
    HostScan s = scan(dir.file("never-written"));
    EXPECT_EQ(s.line, "ann 1 2 3  (Cannot find domain name)");
    EXPECT_EQ(s.console, "");
}

}  // namespace
