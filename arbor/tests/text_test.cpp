// Line lists, tree files and lower case.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_letters.h"
#include "support.h"
#include "textkit.h"
#include "tree_util.h"

namespace {

using namespace arbortest;
using Texts = std::vector<std::string>;

// Root A with children B and C; D a child of C.
int make_abcd() {
    int a = MakeRootElement("A");
    // Children are added in order because their addresses are positions: B becomes "*0" and C
    // "*1", so the "*1" used for D below names C only once B and C are both there.
    AddToEndOnAddress(a, "*", "B");
    AddToEndOnAddress(a, "*", "C");
    AddToEndOnAddress(a, "*1", "D");
    return a;
}

TEST(ArborText, TreeToListOfTheExample) {
    Tree a(make_abcd());
    // Cleared first so that the check on PR_3 below can only pass if TreeToList itself set it.
    PR_3 = 0;
    List lines(TreeToList(a));
    // Each line starts with the list position of its parent's line, and -1 marks the root. D
    // carries 2 because C was written at position 2.
    EXPECT_EQ(texts(lines), (Texts{"-1\tA", "0\tB", "0\tC", "2\tD"}));
    EXPECT_EQ(PR_3, lines.h);
    EXPECT_EQ(shape(a), "A(B C(D))");  // unchanged
    Tree back(ListToTree(lines));
    // CompareTrees tests containment: a tree with one more leaf still contains the smaller one.
    // Only a 0 in both directions shows that the trees are equal.
    EXPECT_EQ(CompareTrees(a, back, 0), 0);
    EXPECT_EQ(CompareTrees(back, a, 0), 0);
    EXPECT_EQ(texts(lines), (Texts{"-1\tA", "0\tB", "0\tC", "2\tD"}));
    EXPECT_EQ(TreeToList(0), 0);
}

TEST(ArborText, TreeToListInPlace) {
    Tree a(make_abcd());
    List lines(TreeToList_(a, 0));
    EXPECT_EQ(PR_3, lines.h);
    EXPECT_EQ(texts(lines), (Texts{"-1\tA", "0\tB", "0\tC", "2\tD"}));
    EXPECT_EQ(shape(a), "0(1 2(3))");  // every value is now its line number
    // Below a root the parent field is the parent's value, and a given list grows.
    Tree b(make_abcd());
    List more(CRbegStrP("head"));
    // The walk starts at C, so its field is the text "A" and not a number. Line numbers count the
    // whole list: "head" holds position 0, C lands at 1, and D therefore names its parent as 1.
    EXPECT_EQ(TreeToList_(GetNodeAddress(b, "*1"), more), more.h);
    EXPECT_EQ(texts(more), (Texts{"head", "A\tC", "1\tD"}));
    EXPECT_EQ(TreeToList_(0, 0), 0);
}

TEST(ArborText, SmallTrees) {
    Tree one(MakeRootElement("A"));
    List l1(TreeToList(one));
    EXPECT_EQ(texts(l1), (Texts{"-1\tA"}));
    Tree empty(MakeRootElement(""));
    // An empty value still leaves its TAB in the line, and parse_line needs that TAB: without one
    // the element is refused and no tree is built.
    List l2(TreeToList(empty));
    EXPECT_EQ(texts(l2), (Texts{"-1\t"}));
    Tree back(ListToTree(l2));
    EXPECT_EQ(shape(back), "");
}

struct LinesCase {
    const char* what;
    Texts lines;
    const char* shape;  // null: ListToTree gives 0
};

class Lines : public testing::TestWithParam<LinesCase> {};

TEST_P(Lines, ToTree) {
    const LinesCase& c = GetParam();
    List list(c.lines);
    Tree t(ListToTree(list));
    if (c.shape)
        EXPECT_EQ(shape(t), c.shape);
    else
        EXPECT_EQ(t.root, 0);
    // The list must come back unchanged whether or not a tree was built, since the caller still
    // owns it.
    EXPECT_EQ(texts(list), c.lines);
}

// A line's parent must be an earlier position, so "5\tC" at position 2 fails, as does "1\tB" at
// position 1. The first line needs a negative field, but any will do, hence "-9\tR"; later lines
// may not have one. FailsLate breaks at position 4, after four nodes are linked, so ListToTree has
// a partial tree to delete through its root. The case names become test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Arbor, Lines,
    testing::Values(LinesCase{"Example", {"-1\tA", "0\tB", "0\tC", "2\tD"}, "A(B C(D))"},
                    LinesCase{"DUnderB", {"-1\tA", "0\tB", "0\tC", "1\tD"}, "A(B(D) C)"},
                    LinesCase{"TabInValue", {"-1\tA", "0\tB\tC"}, "A(B\tC)"},
                    LinesCase{"AnyOrderParentsFirst", {"-9\tR", "0\tx", "1\ty", "0\tz", "2\tw"}, "R(x(y(w)) z)"},
                    LinesCase{"EmptyValue", {"-1\t", "0\t"}, "()"}, LinesCase{"RootParentZero", {"0\tA"}, nullptr},
                    LinesCase{"NoTab", {"-1\tA", "0 B"}, nullptr}, LinesCase{"OwnPosition", {"-1\tA", "1\tB"}, nullptr},
                    LinesCase{"LaterPosition", {"-1\tA", "0\tB", "5\tC"}, nullptr},
                    LinesCase{"SecondRoot", {"-1\tA", "-1\tB"}, nullptr},
                    LinesCase{"EmptyElement", {"-1\tA", ""}, nullptr}, LinesCase{"OnlyTab", {"-1\tA", "\t"}, nullptr},
                    LinesCase{"FailsLate", {"-1\tA", "0\tB", "1\tC", "0\tD", "9\tE"}, nullptr}),
    [](const testing::TestParamInfo<LinesCase>& i) { return std::string(i.param.what); });

TEST(ArborText, EmptyListGivesNoTree) {
    EXPECT_EQ(ListToTree(0), 0);
    List empty(Texts{});
    EXPECT_EQ(ListToTree(empty), 0);
}

TEST(ArborText, LongValuesSurvive) {
    std::string big(20000, 'q');
    // A TAB inside the value checks that only the first TAB of a line separates: in the root's
    // line that is the one at index 2, right after "-1".
    big[100] = '\t';
    Tree r(MakeRootElement(big.c_str()));
    AddToEndOnAddress(r, "*", big.c_str());
    List lines(TreeToList(r));
    EXPECT_EQ(texts(lines), (Texts{"-1\t" + big, "0\t" + big}));
    Tree back(ListToTree(lines));
    EXPECT_EQ(value(back), big);
    EXPECT_EQ(CompareTrees(r, back, 0), 0);
    Tree copy(CopyTree(r, 0));
    EXPECT_EQ(value(GetNodeAddress(copy, "*0")), big);
    List found(SearchInTree(r, big.c_str(), 0));
    // Root and child share the value, so the search lists both, in pre-order.
    EXPECT_EQ(texts(found), (Texts{"*", "*0"}));
}

TEST(ArborFiles, RoundTripWithLfAndCrLf) {
    testsupport::TempDir dir;
    Tree a(make_abcd());
    AddToEndOnAddress(a, "*1*0", "tab\there");
    std::string path = dir.file("tree.txt");
    // The old content is longer than the 28 bytes written next, so any of it left behind would
    // show up in the exact comparison.
    testsupport::write_file(path, "something longer that is replaced\n\n\n");
    ASSERT_EQ(TreeToFile(a, path.c_str()), 1);
    EXPECT_EQ(testsupport::read_file(path), "-1\tA\n0\tB\n0\tC\n2\tD\n3\ttab\there\n");
    Tree back(FileToTree(path.c_str()));
    EXPECT_EQ(CompareTrees(a, back, 0), 0);
    EXPECT_EQ(CompareTrees(back, a, 0), 0);

    std::string crlf = dir.file("crlf.txt");
    testsupport::write_file(crlf, "-1\tA\r\n0\tB\r\n0\tC\r\n2\tD\r\n3\ttab\there");  // no final line end
    List from_crlf(TextFileToList_std(crlf.c_str()));
    List from_lf(TextFileToList_std(path.c_str()));
    // Equal lists mean that no carriage return stays in a value and that a last line without a
    // line end still counts as an element.
    EXPECT_EQ(texts(from_crlf), texts(from_lf));
    Tree back2(FileToTree(crlf.c_str()));
    EXPECT_EQ(shape(back2), "A(B C(D(tab\there)))");
}

TEST(ArborFiles, Failures) {
    testsupport::TempDir dir;
    std::string empty = dir.file("empty.txt");
    testsupport::write_file(empty, "");
    // An empty file gives 0, not a list without elements.
    EXPECT_EQ(TextFileToList_std(empty.c_str()), 0);
    EXPECT_EQ(FileToTree(empty.c_str()), 0);
    EXPECT_EQ(FileToTree(dir.file("missing").c_str()), 0);
    EXPECT_EQ(TextFileToList_std(nullptr), 0);
    std::string bad = dir.file("bad.txt");
    testsupport::write_file(bad, "-1\tA\n7\tB\n");
    EXPECT_EQ(FileToTree(bad.c_str()), 0);

    Tree a(make_abcd());
    EXPECT_EQ(TreeToFile(0, dir.file("x").c_str()), 0);
    EXPECT_EQ(TreeToFile(a, nullptr), 0);
    EXPECT_EQ(TreeToFile(a, dir.file("no/such/dir").c_str()), 0);
    // A value with a line end cannot be carried: refused, the file untouched.
    std::string kept = dir.file("kept.txt");
    testsupport::write_file(kept, "old");
    // Written out, this value would read back as two lines, the second without a TAB.
    AddToEndOnAddress(a, "*", "two\r\nlines");
    EXPECT_EQ(TreeToFile(a, kept.c_str()), 0);
    EXPECT_EQ(testsupport::read_file(kept), "old");
}

TEST(ArborFiles, LongLinesAreOneElement) {
    testsupport::TempDir dir;
    std::string path = dir.file("long.txt");
    std::string line(3000, 'x');
    testsupport::write_file(path, "-1\t" + line + "\r\n0\tb\n");
    List l(TextFileToList_std(path.c_str()));
    EXPECT_EQ(texts(l), (Texts{"-1\t" + line, "0\tb"}));
}

// Every byte value: ToLOW1 applies exactly its table, and it and ToHIGH1
// undo each other on the letters.
TEST(ArborCase, LowerAndUpperOnAllBytes) {
    // The cast keeps bytes above 127 from turning negative where char is signed; the checks below
    // cast for the same reason.
    auto lower_of = [](int c) -> int { return testsupport::lower_of(static_cast<unsigned char>(c)); };
    auto upper_of = [](int c) -> int { return testsupport::upper_of(static_cast<unsigned char>(c)); };
    // Starts at 1 because a zero byte ends the text and is never converted.
    for (int c = 1; c < 256; ++c) {
        char low[2] = {static_cast<char>(c), 0}, high[2] = {static_cast<char>(c), 0};
        ToLOW1(low);
        ToHIGH1(high);
        EXPECT_EQ(static_cast<unsigned char>(low[0]), lower_of(c)) << c;
        EXPECT_EQ(static_cast<unsigned char>(high[0]), upper_of(c)) << c;
        // A byte counts as a letter only if one of the conversions changes it; the others have no
        // partner to return to, so they skip the round trips.
        bool capital = lower_of(c) != c, small = upper_of(c) != c;
        char round[2] = {static_cast<char>(c), 0};
        if (capital) {
            ToLOW1(round);
            ToHIGH1(round);
            EXPECT_EQ(static_cast<unsigned char>(round[0]), c) << c;
        }
        if (small) {
            ToHIGH1(round);
            ToLOW1(round);
            EXPECT_EQ(static_cast<unsigned char>(round[0]), c) << c;
        }
    }
    const std::pair<std::string, std::string> examples[] = {
        {"ABCxyz", "abcxyz"},
        {"\x80\x9F\xF0\xF1\xA0\x41", "\xA0\xEF\xF1\xF1\xA0\x61"},
    };
    // Binding by value copies the const pair, which gives ToLOW1 a writable buffer to change in
    // place.
    for (auto [text, lower] : examples) {
        ToLOW1(text.data());
        EXPECT_EQ(text, lower);
    }
    // Null is accepted and returns at once; the check is just that the call comes back.
    ToLOW1(nullptr);
}

}  // namespace
