// Nodes, links and node addresses.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tree_util.h"

namespace {

using namespace arbortest;

// Exercises how nodes are created, linked, replaced and deleted, and how star-separated addresses
// resolve, on small trees. Most tests build a tree, make calls on it, and compare both the return
// value and the text form that shape gives, so a refused call must also leave that text as it was.
// Abc supplies the example r(a b(c)), whose handles serve as expected results. A subtree has one
// owner at a time: once a link succeeds it belongs to its new parent, and a Tree that held it must
// give it up by setting root to 0.
enum Who { kNone, kR, kA, kB, kC };

struct AddressCase {
    const char* address;
    Who found;
};

// kNone becomes 0, which is also what GetNodeAddress returns on failure, so one comparison covers
// both found and refused addresses.
int who(const Abc& t, Who w) {
    switch (w) {
        case kR:
            return t.r;
        case kA:
            return t.a;
        case kB:
            return t.b;
        case kC:
            return t.c;
        default:
            return 0;
    }
}

class Address : public testing::TestWithParam<AddressCase> {};

TEST_P(Address, WalksFromTheRoot) {
    Abc t;
    const AddressCase& c = GetParam();
    EXPECT_EQ(GetNodeAddress(t.r, c.address), who(t, c.found));
    // The -1 keeps a failed address apart from a leaf, whose child count is 0, as with "*x", which
    // reaches the childless a.
    EXPECT_EQ(LenOnAddress(t.r, c.address), c.found == kNone ? -1 : LenInNode(who(t, c.found)));
}

// Doubled and trailing stars add no step, so "*1**0" equals "*1*0". A step is read as atoi would:
// "*x" is child 0 and "*1x" child 1. Step -1 goes to the parent and so fails at the root. The huge
// numbers guard the int range: 4294967297 and -4294967295 would both wrap to 1, b's number, while
// 2147483646 and 2147483647 would overflow once the offset 2 of the first child link is added.
INSTANTIATE_TEST_SUITE_P(Arbor, Address,
                         testing::Values(AddressCase{"*", kR}, AddressCase{"*1", kB}, AddressCase{"*0*-1", kR},
                                         AddressCase{"* 1", kB}, AddressCase{"*1*", kB}, AddressCase{"*-1", kNone},
                                         AddressCase{"*2", kNone}, AddressCase{"*-2", kNone}, AddressCase{"1", kNone},
                                         AddressCase{" *0", kNone}, AddressCase{"", kNone}, AddressCase{"*1**0", kC},
                                         AddressCase{"**1*0", kC}, AddressCase{"*1 *0", kC},
                                         AddressCase{"* 1 * 0 ", kC}, AddressCase{"*x", kA}, AddressCase{"*+1", kB},
                                         AddressCase{"*1x*0", kC}, AddressCase{"*1*0*-1*-1", kR},
                                         AddressCase{"*1*0*0", kNone}, AddressCase{"*4294967297", kNone},
                                         AddressCase{"*-4294967295", kNone}, AddressCase{"*2147483647", kNone},
                                         AddressCase{"*2147483646", kNone}));

TEST(Arbor, AddressRefusals) {
    Abc t;
    EXPECT_EQ(GetNodeAddress(t.r, nullptr), 0);
    EXPECT_EQ(GetNodeAddress(0, "*"), 0);
    EXPECT_EQ(LenOnAddress(0, "*"), -1);
    // The address is only read: constant text with blanks is fine.
    static const char address[] = "* 1 *0";
    EXPECT_EQ(GetNodeAddress(t.r, address), t.c);
    EXPECT_STREQ(address, "* 1 *0");
}

TEST(Arbor, NewRootAndFirstLeaf) {
    Tree r(MakeRootElement("root"));
    ASSERT_NE(r.root, 0);
    // The zero parent link stored by MakeRootElement is a list element but not a child, so the
    // count starts at 0.
    EXPECT_EQ(LenInNode(r), 0);
    EXPECT_EQ(GetPrevAddress(r), 0);
    EXPECT_EQ(FindRoot(r), r.root);
    EXPECT_EQ(AddToEndOnAddress(r, "*", "x"), 1);
    EXPECT_EQ(LenInNode(r), 1);
    int x = GetOneOfNextAddresses(r, 0);
    EXPECT_EQ(GetPrevAddress(x), r.root);
    char buf[16];
    EXPECT_EQ(ReadInNode(x, buf), 1);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(ReadInNode(0, buf), 0);
    EXPECT_EQ(ReadInNode(x, nullptr), 0);
    EXPECT_EQ(MakeRootElement(nullptr), 0);
    EXPECT_EQ(AddToEndOnAddress(r, "*5", "y"), 0);
    EXPECT_EQ(shape(r), "root(x)");
}

TEST(Arbor, LinksOfTheExample) {
    Abc t;
    // Child number -1 lands on element -1 + 2 = 1, the parent link. Number -2 would land on
    // element 0, the value, and must be refused.
    EXPECT_EQ(GetOneOfNextAddresses(t.a, -1), t.r.root);
    EXPECT_EQ(GetOneOfNextAddresses(t.a, -2), 0);
    EXPECT_EQ(GetOneOfNextAddresses(t.r, 2), 0);
    EXPECT_EQ(GetOneOfNextAddresses(0, 0), 0);
    EXPECT_EQ(GetPrevAddress(t.c), t.b);
    EXPECT_EQ(FindRoot(t.c), t.r.root);
    EXPECT_EQ(FindRoot(0), 0);
    EXPECT_EQ(LenInNode(t.r), 2);
    EXPECT_EQ(shape(t.r), "r(a b(c))");
}

TEST(Arbor, ValuesOfGivenLength) {
    Tree r(MakeRootElement1("a\0b", 3));
    char buf[8];
    // The fill shows how far the read of 4 bytes writes: three value bytes and a zero, with the
    // fifth byte still 'x'.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ReadOnAddress1(r, "*", buf, 4), 1);
    EXPECT_EQ(std::string(buf, 5), std::string("a\0b\0x", 5));
    EXPECT_EQ(ReadOnAddress(r, "*", buf), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(RepOnAddress1(r, "*", "\x01\x02", 2), 1);
    EXPECT_EQ(ReadInNode1(r, buf, 2), 1);
    EXPECT_EQ(std::string(buf, 2), "\x01\x02");
    EXPECT_EQ(RepOnAddress(r, "*", "text"), 1);
    EXPECT_EQ(value(r), "text");
    EXPECT_EQ(RepOnAddress(r, "*0", "no"), 0);
    EXPECT_EQ(RepOnAddress(r, "*", nullptr), 0);
    EXPECT_EQ(ReadOnAddress(r, "*0", buf), 0);
    // As text this value is empty, so the stored length is checked to show that both bytes were
    // kept.
    EXPECT_EQ(AddToEndOnAddress1(r, "*", "\0z", 2), 1);
    EXPECT_EQ(SEEKMemberP(GetNodeAddress(r, "*0"), 0)->length, 2);
}

TEST(Arbor, DeleteChild) {
    Tree r(MakeRootElement("r"));
    for (const char* v : {"a", "b", "c"}) AddToEndOnAddress(r, "*", v);
    AddToEndOnAddress(r, "*0", "a0");
    EXPECT_EQ(DelTreeInNode(r, 3), 0);
    EXPECT_EQ(DelTreeInNode(r, -1), 0);
    EXPECT_EQ(shape(r), "r(a(a0) b c)");
    // Takes a0 along with a, and renumbers the rest: b becomes child 0 and c child 1, which the
    // next two deletions rely on.
    EXPECT_EQ(DelTreeInNode(r, 0), 1);
    EXPECT_EQ(shape(r), "r(b c)");
    EXPECT_EQ(DelTreeInNode(r, 1), 1);
    EXPECT_EQ(DelTreeInNode(r, 0), 1);
    EXPECT_EQ(shape(r), "r");
    // With the last child gone the list must end at the parent link again, or this append would
    // not show up as child 0.
    EXPECT_EQ(AddToEndOnAddress(r, "*", "d"), 1);
    EXPECT_EQ(shape(r), "r(d)");
}

TEST(Arbor, ReplaceChild) {
    Abc t;
    Tree x(MakeRootElement("t"));
    // The replaced child is returned, not deleted, so the caller has to take charge of b.
    EXPECT_EQ(RepTreeInNode(t.r, x, 1), t.b);
    Tree old(t.b);
    EXPECT_EQ(GetOneOfNextAddresses(t.r, 1), x.root);
    EXPECT_EQ(GetPrevAddress(x), t.r.root);
    EXPECT_EQ(GetPrevAddress(t.b), t.r.root);  // still names r
    // b's parent link leads to r, but neither of r's two children is b, hence -3 and not the -1 of
    // a root. Any negative number lets can_link accept b below.
    EXPECT_EQ(WhatIsMyNumber(t.b), -3);
    EXPECT_EQ(shape(t.r), "r(a t)");
    x.root = 0;  // r owns it now
    Tree y(MakeRootElement("y"));
    EXPECT_EQ(RepTreeInNode(t.r, y, 2), 0);
    EXPECT_EQ(RepTreeInNode(t.r, y, -1), 0);
    EXPECT_EQ(RepTreeInNode(t.r, 0, 0), 0);
    EXPECT_EQ(RepTreeInNode(t.r, t.a, 0), t.a);  // already that child: nothing changes
    EXPECT_EQ(shape(t.r), "r(a t)");
    // The unlinked subtree can be linked elsewhere.
    EXPECT_EQ(AddNewTreeToNodeEnd(y, t.b), 1);
    old.root = 0;
    EXPECT_EQ(shape(y), "y(b(c))");
}

struct InsertCase {
    int position;
    int result;
    const char* shape;
};

class Insert : public testing::TestWithParam<InsertCase> {};

TEST_P(Insert, AmongChildren) {
    Tree r(MakeRootElement("r"));
    AddToEndOnAddress(r, "*", "a");
    AddToEndOnAddress(r, "*", "b");
    int x = MakeRootElement("x");
    EXPECT_EQ(AddTreeToNode(r, x, GetParam().position), GetParam().result);
    EXPECT_EQ(shape(r), GetParam().shape);
    // A refused insert leaves x with the caller; an accepted one hands it to r.
    if (!GetParam().result) DelTree(x);
}

// With two children, position 2 equals the count and appends; 3 is past the end.
INSTANTIATE_TEST_SUITE_P(Arbor, Insert,
                         testing::Values(InsertCase{0, 1, "r(x a b)"}, InsertCase{1, 1, "r(a x b)"},
                                         InsertCase{2, 1, "r(a b x)"}, InsertCase{3, 0, "r(a b)"},
                                         InsertCase{-1, 0, "r(a b)"}));

TEST(Arbor, InsertIntoChildlessNodeThenUseIt) {
    Tree r(MakeRootElement("r"));
    // A childless node has no child chain to insert into, so AddTreeToNode must hang the new one
    // behind the parent link itself.
    EXPECT_EQ(AddTreeToNode(r, MakeRootElement("only"), 0), 1);
    EXPECT_EQ(shape(r), "r(only)");
    // The store sees the new child link: further edits and reads agree.
    EXPECT_EQ(AddToEndOnAddress(r, "*", "last"), 1);
    EXPECT_EQ(AddTreeToNode(r, MakeRootElement("first"), 0), 1);
    EXPECT_EQ(shape(r), "r(first only last)");
    EXPECT_EQ(DelTreeInNode(r, 0), 1);
    EXPECT_EQ(shape(r), "r(only last)");
    EXPECT_EQ(WhatIsMyNumber(GetNodeAddress(r, "*1")), 1);
}

// Linking that would make a node listed twice or a tree contain itself.
TEST(Arbor, LinkingRefusals) {
    Abc t;
    Tree other(MakeRootElement("o"));
    Tree lone(MakeRootElement("lone"));
    int gone = MakeRootElement("gone");
    DelTree(gone);
    // Different checks refuse these rows. t.a and t.b are already listed by a parent (numbers 0
    // and 1). t.r has number -1, so under t.c only the climb c, b, r finds the loop.
    struct Case {
        const char* what;
        int node, tree;
    } cases[] = {
        {"itself", t.r, t.r},
        {"under a descendant", t.c, t.r},
        {"parent under child", t.c, t.b},
        {"already linked", other, t.a},
        {"node 0", 0, lone},
        {"tree 0", t.r, 0},
        {"deleted tree", t.r, gone},
        {"into deleted node", gone, lone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AddNewTreeToNodeEnd(c.node, c.tree), 0);
        EXPECT_EQ(AddTreeToNode(c.node, c.tree, 0), 0);
        // Replacement needs an existing child 0, and returns the handle instead of 0 when the tree
        // is that child already. Only the rows "itself", "tree 0" and "deleted tree" get here.
        if (c.node && LenInNode(c.node) > 0 && c.tree != GetOneOfNextAddresses(c.node, 0)) {
            EXPECT_EQ(RepTreeInNode(c.node, c.tree, 0), 0);
        }
    }
    EXPECT_EQ(shape(t.r), "r(a b(c))");
    EXPECT_EQ(shape(other), "o");
    EXPECT_EQ(AddNewTreeToNodeEnd(other, lone), 1);
    lone.root = 0;
    EXPECT_EQ(shape(other), "o(lone)");
}

TEST(Arbor, ExchangeChildren) {
    Abc t;
    // Children 0 and 1 are elements 2 and 3 of r's list. Only the links trade places, so b keeps
    // c.
    EXPECT_EQ(ChangeMembersInTree(t.r, "*", 0, 1), 1);
    EXPECT_EQ(shape(t.r), "r(b(c) a)");
    EXPECT_EQ(ChangeMembersInTree(t.r, "*9", 0, 1), 0);
    // Without its own check, -1 would become element 1 and swap the parent link with a child.
    EXPECT_EQ(ChangeMembersInTree(t.r, "*", -1, 0), 0);
    EXPECT_EQ(ChangeMembersInTree(t.r, "*", 0, 2), 0);
    EXPECT_EQ(shape(t.r), "r(b(c) a)");
}

TEST(Arbor, AddListOfLeaves) {
    Abc t;
    List empty(std::vector<std::string>{});
    EXPECT_EQ(LenStrP(empty), 0);
    EXPECT_EQ(AddListOnAddress(t.r, empty, "*0"), 0);
    std::string long_value(5000, 'v');
    List items({"p", "", long_value});
    EXPECT_EQ(AddListOnAddress(t.r, items, "*9"), 0);
    EXPECT_EQ(AddListOnAddress(t.r, items, nullptr), 0);
    EXPECT_EQ(AddListOnAddress(0, items, "*"), 0);
    EXPECT_EQ(AddListOnAddress(t.r, 0, "*"), 0);
    EXPECT_EQ(shape(t.r), "r(a b(c))");
    EXPECT_EQ(AddListOnAddress(t.r, items, "*0"), 1);
    // The two blanks after p surround the leaf with the empty value, which must be added like the
    // others.
    EXPECT_EQ(shape(t.r), "r(a(p  " + long_value + ") b(c))");
}

}  // namespace
