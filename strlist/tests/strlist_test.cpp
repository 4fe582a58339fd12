/*
 * Exercises the list store through its C interface, by handle, position and member record.
 * Contents are read in two ways, by position and along the records' links, and comparing the two
 * shows that the positional index and the chain still agree after a change. Chain edits run from a
 * table of cases that relink the preceding record as a caller would, and then on single lists
 * where the head moves or many records shift. The remaining tests cover refused arguments, reuse
 * of handles and writing to a file.
 */
#include "strlist.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_list.h"
#include "support.h"

namespace {

using testsupport::List;

// READonPosStrP is given no buffer size, so each element read here must fit into 4096 bytes with
// its NUL. Counting the elements also takes in records linked behind the last one.
std::vector<std::string> texts(int h) {
    std::vector<std::string> out;
    char buf[4096];
    for (int i = 0; i < LenStrP(h); ++i) {
        EXPECT_EQ(READonPosStrP(h, i, buf), 1);
        out.emplace_back(buf);
    }
    return out;
}

// The texts reached by following the member records' links from element 0.
std::vector<std::string> chain_texts(int h) {
    // Built from the length field, so inner NULs would be kept, unlike in texts(). An empty list
    // gives a null first record and no texts.
    std::vector<std::string> out;
    for (StrMember* m = SEEKMemberP(h, 0); m; m = m->next) out.emplace_back(m->data, m->length);
    return out;
}

using Texts = std::vector<std::string>;

TEST(StrList, CreateAppendReadReplace) {
    List l({"alpha", "", "gamma"});
    ASSERT_NE(l.h, 0);
    EXPECT_EQ(LenStrP(l.h), 3);
    EXPECT_EQ(texts(l.h), (Texts{"alpha", "", "gamma"}));
    EXPECT_EQ(REPStrP(l.h, "B", 1), 1);
    EXPECT_EQ(ChangeP1(l.h, 0, 2), 1);
    EXPECT_EQ(texts(l.h), (Texts{"gamma", "B", "alpha"}));
    EXPECT_EQ(chain_texts(l.h), texts(l.h));
    // Replacing from the element's own content.
    EXPECT_EQ(REPStrP(l.h, SEEKMemberP(l.h, 0)->data + 2, 0), 1);
    // "gamma" from its third byte on is "mma". Source and target overlap in the record's own room,
    // which is why the store has to move the bytes rather than plainly copy them.
    EXPECT_EQ(texts(l.h)[0], "mma");
}

TEST(StrList, BytesWithLength) {
    const unsigned char handle_bytes[4] = {0x01, 0x00, 0x00, 0x7f};
    int h = CRbegStrP1(handle_bytes, 4);
    ASSERT_NE(h, 0);
    // The explicit length 5 keeps the NUL and the bytes behind it.
    ASSERT_EQ(ADDendStrP1(h, "ab\0cd", 5), 1);
    unsigned char four[4];
    ASSERT_EQ(READonPosStrP1(h, 0, four, 4), 1);
    EXPECT_EQ(std::memcmp(four, handle_bytes, 4), 0);
    // Read as text: up to the first NUL. A longer read is padded with zeros.
    char buf[16];
    ASSERT_EQ(READonPosStrP(h, 1, buf), 1);
    EXPECT_STREQ(buf, "ab");
    // The filler makes both effects visible: bytes 5 to 7 must become zeros, and byte 8, just past
    // the requested length, must stay "x".
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(READonPosStrP1(h, 1, buf, 8), 1);
    EXPECT_EQ(std::string(buf, 8), std::string("ab\0cd\0\0\0", 8));
    EXPECT_EQ(buf[8], 'x');
    EXPECT_EQ(SEEKMemberP(h, 1)->length, 5);
    // Position comes before length here: element 1 gets 0 bytes, so the "z" is not used.
    EXPECT_EQ(REPStrP1(h, "z", 1, 0), 1);
    EXPECT_EQ(SEEKMemberP(h, 1)->length, 0);
    EXPECT_STREQ(SEEKMemberP(h, 1)->data, "");
    DELallStrP(h);
}

// Contents move between the record's own room and the heap as they grow,
// shrink and change places.
TEST(StrList, ContentsOfEveryLength) {
    const std::string big(300, 'b'), mid(40, 'm');
    List l({"s", big, ""});
    StrMember* first = SEEKMemberP(l.h, 0);
    // The 300 bytes don't fit the room of the record made for "s" and go to a heap block.
    // Replacing them by "tiny" below brings the content back into the record and frees that block.
    EXPECT_EQ(ChangeP1(l.h, 0, 1), 1);
    EXPECT_EQ(texts(l.h), (Texts{big, "s", ""}));
    EXPECT_EQ(SEEKMemberP(l.h, 0), first);  // records stay, contents move
    EXPECT_EQ(REPStrP(l.h, mid.c_str(), 1), 1);
    EXPECT_EQ(REPStrP(l.h, "tiny", 0), 1);
    EXPECT_EQ(ChangeP1(l.h, 1, 2), 1);
    EXPECT_EQ(ChangeP1(l.h, 1, 1), 1);
    EXPECT_EQ(texts(l.h), (Texts{"tiny", "", mid}));
    // Replacing an element by a part of itself.
    EXPECT_EQ(REPStrP(l.h, SEEKMemberP(l.h, 2)->data + 30, 2), 1);
    // 40 - 30 leaves 10 bytes, which fit the record's own room. They are copied out of the old
    // heap block, so that block may be freed only after the copy.
    EXPECT_EQ(texts(l.h)[2], std::string(10, 'm'));
    EXPECT_EQ(chain_texts(l.h), texts(l.h));
}

TEST(StrList, RefusesMissingListsAndPositions) {
    List l({"a", "b"});
    int gone = CRbegStrP("x");
    DELallStrP(gone);
    char buf[8] = "keep";
    // These are the reserved 0, a negative handle, a deleted list and a number beyond those handed
    // out. No list may be created before the loop ends, or it could take over the deleted handle.
    for (int h : {0, -1, gone, 1 << 30}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(LenStrP(h), 0);
        EXPECT_EQ(ADDendStrP(h, "x"), 0);
        EXPECT_EQ(READonPosStrP(h, 0, buf), 0);
        EXPECT_EQ(REPStrP(h, "x", 0), 0);
        EXPECT_EQ(ChangeP1(h, 0, 0), 0);
        EXPECT_EQ(SEEKMemberP(h, 0), nullptr);
        EXPECT_EQ(DELallStrP(h), 0);
        // The path can't be opened either, so -1 rather than -4 shows that the handle is checked
        // first.
        EXPECT_EQ(CpListToFileP(h, "/nonexistent/x"), -1);
    }
    // With two elements, 2 is the first position past the end.
    for (int pos : {-1, 2, 100}) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(READonPosStrP(l.h, pos, buf), 0);
        EXPECT_EQ(READonPosStrP1(l.h, pos, buf, 1), 0);
        EXPECT_EQ(REPStrP(l.h, "x", pos), 0);
        EXPECT_EQ(ChangeP1(l.h, 0, pos), 0);
        EXPECT_EQ(SEEKMemberP(l.h, pos), nullptr);
    }
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(CRbegStrP(nullptr), 0);
    // A null pointer is refused because of the length 3; with length 0 it would describe an empty
    // element.
    EXPECT_EQ(CRbegStrP1(nullptr, 3), 0);
    EXPECT_EQ(CRbegStrP1("a", -1), 0);
    EXPECT_EQ(ADDendStrP(l.h, nullptr), 0);
    EXPECT_EQ(READonPosStrP(l.h, 0, nullptr), 0);
    EXPECT_EQ(READonPosStrP1(l.h, 0, buf, -1), 0);
    EXPECT_EQ(texts(l.h), (Texts{"a", "b"}));
}

// The chain operations as a tree node uses them: the chain begins at element
// 2, and the caller relinks element 1 to the chain's first record afterwards.
struct ChainCase {
    const char* name;
    Texts before;  // elements 2 onward
    bool insert;
    // Counted from the chain's first record, so 0 is element 2 of the list.
    int position;
    int result;
    Texts after;
};

class ChainEdit : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainEdit, RelinkedLikeATreeNode) {
    const ChainCase& c = GetParam();
    Texts all{"value", "parent"};
    all.insert(all.end(), c.before.begin(), c.before.end());
    List l(all);
    // Null when the case has no elements from 2 onward; that is the empty chain, which belongs to
    // no list.
    StrMember* chain = SEEKMemberP(l.h, 2);
    StrMember* link = SEEKMemberP(l.h, 1);
    int r = c.insert ? ADDStrP1(&chain, "new", c.position, 3) : DELStrP(&chain, c.position);
    EXPECT_EQ(r, c.result);
    // After an insertion into the empty chain this link is what attaches the new record, and the
    // next call on the list takes it in. In the other cases the store has already set the same
    // link.
    link->next = chain;
    Texts expect{"value", "parent"};
    expect.insert(expect.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(texts(l.h), expect);
    EXPECT_EQ(LenStrP(l.h), static_cast<int>(expect.size()));
    EXPECT_EQ(chain_texts(l.h), expect);
}

// Position 2 of a two-record chain separates the two operations: inserting there appends, deleting
// there is refused.
INSTANTIATE_TEST_SUITE_P(StrList, ChainEdit,
                         testing::Values(ChainCase{"InsertIntoEmpty", {}, true, 0, 1, {"new"}},
                                         ChainCase{"InsertBeyondEmpty", {}, true, 1, 0, {}},
                                         ChainCase{"InsertFront", {"a", "b"}, true, 0, 1, {"new", "a", "b"}},
                                         ChainCase{"InsertMiddle", {"a", "b"}, true, 1, 1, {"a", "new", "b"}},
                                         ChainCase{"InsertEnd", {"a", "b"}, true, 2, 1, {"a", "b", "new"}},
                                         ChainCase{"InsertBeyondEnd", {"a", "b"}, true, 3, 0, {"a", "b"}},
                                         ChainCase{"InsertNegative", {"a"}, true, -1, 0, {"a"}},
                                         ChainCase{"DeleteOnly", {"a"}, false, 0, 1, {}},
                                         ChainCase{"DeleteFront", {"a", "b", "c"}, false, 0, 1, {"b", "c"}},
                                         ChainCase{"DeleteMiddle", {"a", "b", "c"}, false, 1, 1, {"a", "c"}},
                                         ChainCase{"DeleteLast", {"a", "b", "c"}, false, 2, 1, {"a", "b"}},
                                         ChainCase{"DeleteBeyond", {"a", "b"}, false, 2, 0, {"a", "b"}},
                                         ChainCase{"DeleteFromEmpty", {}, false, 0, 0, {}}),
                         [](const testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

TEST(StrList, ChainFromElementZeroMovesTheList) {
    List l({"a", "b"});
    StrMember* chain = SEEKMemberP(l.h, 0);
    ASSERT_EQ(ADDStrP1(&chain, "z", 0, 1), 1);
    EXPECT_EQ(texts(l.h), (Texts{"z", "a", "b"}));
    chain = SEEKMemberP(l.h, 0);
    ASSERT_EQ(DELStrP(&chain, 0), 1);
    // The first deletion moved the chain on from "z" to "a", so position 0 now removes "a".
    ASSERT_EQ(DELStrP(&chain, 0), 1);
    EXPECT_EQ(texts(l.h), (Texts{"b"}));
    chain = SEEKMemberP(l.h, 0);
    ASSERT_EQ(DELStrP(&chain, 0), 1);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(LenStrP(l.h), 0);
    // The emptied list keeps its handle, and the appended record becomes its new head.
    EXPECT_EQ(ADDendStrP(l.h, "again"), 1);
    EXPECT_EQ(texts(l.h), (Texts{"again"}));
}

// The store relinks the record before a chain itself: reads are right before
// the caller's own relink, which then changes nothing.
TEST(StrList, RecordBeforeTheChainIsRelinked) {
    List l({"v", "p", "a", "b"});
    StrMember* chain = SEEKMemberP(l.h, 2);
    // The chain now begins at "b", and the store has linked "p" to it.
    ASSERT_EQ(DELStrP(&chain, 0), 1);
    EXPECT_EQ(texts(l.h), (Texts{"v", "p", "b"}));
    EXPECT_EQ(chain_texts(l.h), texts(l.h));
    ASSERT_EQ(ADDStrP1(&chain, "z", 0, 1), 1);
    EXPECT_EQ(chain_texts(l.h), (Texts{"v", "p", "z", "b"}));
    SEEKMemberP(l.h, 1)->next = chain;
    EXPECT_EQ(texts(l.h), (Texts{"v", "p", "z", "b"}));
}

// Sequential reads stay correct through many chain edits of a long list.
TEST(StrList, LongListAfterChainEdits) {
    const int n = 20000;
    int h = CRbegStrP("v");
    ADDendStrP(h, "p");
    // The index starts with four places inside the list and doubles on the heap, reaching 32768
    // places for these 20002 elements.
    for (int i = 0; i < n; ++i) ASSERT_EQ(ADDendStrP(h, std::to_string(i).c_str()), 1);
    StrMember* chain = SEEKMemberP(h, 2);
    ASSERT_EQ(DELStrP(&chain, 0), 1);                 // drop "0"
    ASSERT_EQ(ADDStrP1(&chain, "mid", n / 2, 3), 1);  // before n/2 + 1
    SEEKMemberP(h, 1)->next = chain;
    ASSERT_EQ(LenStrP(h), n + 2);
    char buf[32];
    for (int i = 2; i < n + 2; ++i) {
        ASSERT_EQ(READonPosStrP(h, i, buf), 1);
        int k = i - 2;
        // Dropping "0" moves each number one place forward, so place k holds k + 1, up to 10000 at
        // place 9999. "mid" takes place 10000 and pushes the rest back, so place 10001 holds 10001
        // again.
        std::string expect = k < n / 2 ? std::to_string(k + 1) : k == n / 2 ? "mid" : std::to_string(k);
        ASSERT_EQ(buf, expect) << i;
    }
    DELallStrP(h);
}

TEST(StrList, HandlesAreReusedAndDistinct) {
    int a = CRbegStrP("a");
    int b = CRbegStrP("b");
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    DELallStrP(a);
    int c = CRbegStrP("c");
    // Compared with b alone, because c may well receive the handle that a gave up.
    EXPECT_NE(c, b);
    EXPECT_EQ(texts(b), (Texts{"b"}));
    EXPECT_EQ(texts(c), (Texts{"c"}));
    DELallStrP(b);
    DELallStrP(c);
}

TEST(StrList, WritesOneLinePerElementAndReplacesTheFile) {
    testsupport::TempDir dir;
    std::string path = dir.file("list.txt");
    // Longer than the 12 bytes written below, so any remainder of the old content would show.
    testsupport::write_file(path, "old content that is longer\n");
    List l({"-1\tA", "", "0\tB"});
    ASSERT_EQ(ADDendStrP1(l.h, "x\0y", 3), 1);
    EXPECT_EQ(CpListToFileP(l.h, path.c_str()), 0);
    // The empty element gives an empty line, and "x\0y" ends at its NUL.
    EXPECT_EQ(testsupport::read_file(path), "-1\tA\n\n0\tB\nx\n");
    EXPECT_EQ(CpListToFileP(l.h, dir.file("no/such/dir").c_str()), -4);
    EXPECT_EQ(CpListToFileP(l.h, nullptr), -4);
}

}  // namespace
