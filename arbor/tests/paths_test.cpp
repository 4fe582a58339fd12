// Node numbers and paths, the walks, copying and comparing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tree_util.h"

namespace {

using namespace arbortest;
using Texts = std::vector<std::string>;

TEST(ArborPaths, NumbersAndWays) {
    Abc t;
    EXPECT_EQ(WhatIsMyNumber(t.r), -1);
    EXPECT_EQ(WhatIsMyNumber(t.b), 1);
    EXPECT_EQ(WhatIsMyNumber(t.c), 0);
    EXPECT_EQ(WhatIsMyNumber(0), -2);
    struct {
        int node;
        const char* way;
    } cases[] = {{t.r, "*"}, {t.a, "*0"}, {t.b, "*1"}, {t.c, "*1*0"}};
    for (auto& c : cases) {
        char buf[32] = "";
        EXPECT_EQ(WhatIsMyWay(c.node, buf), 1);
        EXPECT_STREQ(buf, c.way);
    }
    char buf[32] = "unchanged";
    EXPECT_EQ(WhatIsMyWay(0, buf), 0);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(WhatIsMyWay(t.c, nullptr), 0);
}

TEST(ArborPaths, WayOfAnUnlinkedSubtree) {
    Abc t;
    Tree x(MakeRootElement("x"));
    ASSERT_EQ(RepTreeInNode(t.r, x, 1), t.b);
    x.root = 0;
    Tree old(t.b);
    char buf[32] = "unchanged";
    EXPECT_EQ(WhatIsMyWay(t.c, buf), 0);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(WaysInTreeToList(t.b, 0), 0);  // no address can be made
}

TEST(ArborPaths, CountSteps) {
    struct {
        const char* text;
        int count;
    } cases[] = {{"*", 0},   {"*1*0", 2},  {"* 1 * 0", 2}, {"*2*0", 2}, {"*0**1", 2},   {"", 0},
                 {"*0*", 1}, {"  *  ", 1}, {"* ", 1},      {"**", 1},   {"*12*3*45", 3}};
    for (auto& c : cases) EXPECT_EQ(CountWords1_42(c.text), c.count) << c.text;
    EXPECT_EQ(CountWords1("a.b..c", 'x', '.'), 3);
    EXPECT_EQ(CountWords1("a-.b", '-', '.'), 2);
    EXPECT_EQ(CountWords1(nullptr, ' ', '*'), 0);
}

// The walks on the example tree; each row: walk, start, expected list.
TEST(ArborPaths, Walks) {
    Abc t;
    AddToEndOnAddress(t.r, "*0", "c");  // a second "c", under a: r(a(c) b(c))
    struct Case {
        const char* what;
        int (*walk)(int node, int list, const Abc& t);
        int* var;
        int start;
        Texts expect;  // empty: result 0
    } cases[] = {
        {"all",
         [](int n, int l, const Abc&) { return WaysInTreeToList(n, l); },
         &PR,
         t.r,
         {"*", "*0", "*0*0", "*1", "*1*0"}},
        {"all below b", [](int n, int l, const Abc&) { return WaysInTreeToList(n, l); }, &PR, t.b, {"*1", "*1*0"}},
        {"search", [](int n, int l, const Abc&) { return SearchInTree(n, "c", l); }, &PR_0, t.r, {"*0*0", "*1*0"}},
        {"search below b", [](int n, int l, const Abc&) { return SearchInTree(n, "c", l); }, &PR_0, t.b, {"*1*0"}},
        {"search none", [](int n, int l, const Abc&) { return SearchInTree(n, "zz", l); }, &PR_0, t.r, {}},
        {"search null", [](int n, int l, const Abc&) { return SearchInTree(n, nullptr, l); }, &PR_0, t.r, {}},
        {"leaves", [](int n, int l, const Abc&) { return SearchEndsInTree(n, l); }, &PR_1, t.r, {"*0*0", "*1*0"}},
        {"level 1", [](int n, int l, const Abc&) { return NodesOnLevelToList(n, 1, l); }, &PR_2, t.r, {"*0", "*1"}},
        {"level 0", [](int n, int l, const Abc&) { return NodesOnLevelToList(n, 0, l); }, &PR_2, t.r, {"*"}},
        {"level 5", [](int n, int l, const Abc&) { return NodesOnLevelToList(n, 5, l); }, &PR_2, t.r, {}},
        {"level 2 below b", [](int n, int l, const Abc&) { return NodesOnLevelToList(n, 2, l); }, &PR_2, t.b, {"*1*0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *c.var = -7;
        List got(c.walk(c.start, 0, t));
        EXPECT_EQ(*c.var, got.h);
        if (c.expect.empty()) {
            EXPECT_EQ(got.h, 0);
        } else {
            EXPECT_EQ(texts(got), c.expect);
        }
        // Appending to a given list returns that list.
        List given(CRbegStrP("first"));
        EXPECT_EQ(c.walk(c.start, given, t), given.h);
        Texts with_first{"first"};
        with_first.insert(with_first.end(), c.expect.begin(), c.expect.end());
        EXPECT_EQ(texts(given), with_first);
        EXPECT_EQ(*c.var, given.h);
        EXPECT_EQ(c.walk(0, given, t), 0);
        // A walk does not report a failed append: given a handle that names
        // no list, it returns that handle and makes no list of its own.
        int gone = CRbegStrP("gone");
        DELallStrP(gone);
        EXPECT_EQ(c.walk(c.start, gone, t), gone);
        EXPECT_EQ(*c.var, gone);
        EXPECT_EQ(LenStrP(gone), 0);
    }
}

TEST(ArborPaths, ValuesOfChildren) {
    Abc t;
    List values(NodesFromNodeToList(t.r, "*"));
    EXPECT_EQ(texts(values), (Texts{"a", "b"}));
    EXPECT_EQ(NodesFromNodeToList(t.r, "*0"), 0);
    EXPECT_EQ(NodesFromNodeToList(t.r, "*7"), 0);
    EXPECT_EQ(NodesFromNodeToList(0, "*"), 0);
    List bytes(NodesFromNodeToList1(t.r, "*", 3));
    ASSERT_EQ(LenStrP(bytes), 2);
    EXPECT_EQ(SEEKMemberP(bytes, 1)->length, 3);
    EXPECT_EQ(std::string(SEEKMemberP(bytes, 1)->data, 3), std::string("b\0\0", 3));
    EXPECT_EQ(NodesFromNodeToList1(t.r, "*", -1), 0);
}

TEST(ArborPaths, CopyAndCompare) {
    Abc t;
    Tree copy(CopyTree(t.r, 0));
    ASSERT_NE(copy.root, 0);
    EXPECT_NE(copy.root, t.r.root);
    EXPECT_EQ(shape(copy), "r(a b(c))");
    EXPECT_EQ(CompareTrees(t.r, copy, 0), 0);
    EXPECT_EQ(CompareTrees(copy, t.r, 0), 0);
    DelTree(copy.root);
    copy.root = 0;
    EXPECT_EQ(shape(t.r), "r(a b(c))");

    // A copy of a subtree carries its descendants.
    Tree sub(CopyTree(t.b, 0));
    EXPECT_EQ(shape(sub), "b(c)");
    EXPECT_EQ(GetPrevAddress(sub), 0);
    EXPECT_EQ(CopyTree(0, 0), 0);
}

TEST(ArborPaths, CopyIntoATarget) {
    Abc t;
    Tree target(MakeRootElement("T"));
    AddToEndOnAddress(target, "*", "T0");
    AddToEndOnAddress(target, "*", "T1");
    // b's parent is the root: the copy of b goes last under the target's root.
    EXPECT_EQ(CopyTree(t.b, target), target.root);
    EXPECT_EQ(shape(target), "T(T0 T1 b(c))");
    // c's parent is at '*1', so its copy goes under T1.
    EXPECT_EQ(CopyTree(t.c, target), target.root);
    EXPECT_EQ(shape(target), "T(T0 T1(c) b(c))");
    EXPECT_EQ(CopyTree(t.r, target), 0);  // a root has no parent address
    Tree small(MakeRootElement("S"));
    EXPECT_EQ(CopyTree(t.c, small), 0);  // no '*1' in the target
    EXPECT_EQ(shape(small), "S");
    // Copying into the tree itself, below the node copied.
    EXPECT_EQ(CopyTree(t.b, t.b), t.b);  // b's parent address '*' from b is b
    EXPECT_EQ(shape(t.r), "r(a b(c b(c)))");
}

TEST(ArborPaths, CompareIsContainment) {
    auto build = [](const char* extra_at, const char* value) {
        int r = MakeRootElement("x");
        AddToEndOnAddress(r, "*", "1");
        AddToEndOnAddress(r, "*", "2");
        AddToEndOnAddress(r, "*0", "11");
        if (extra_at) AddToEndOnAddress(r, extra_at, value);
        return r;
    };
    Tree x(build(nullptr, nullptr));
    Tree y(build("*1", "21"));  // x plus one more leaf
    Tree z(build(nullptr, nullptr));
    RepOnAddress(z, "*0*0", "changed");
    EXPECT_EQ(CompareTrees(x, y, 0), 0);
    EXPECT_EQ(CompareTrees(y, x, 0), 1);
    EXPECT_EQ(CompareTrees(x, z, 0), 1);
    EXPECT_EQ(CompareTrees(z, x, 0), 1);
    EXPECT_EQ(CompareTrees(x, x, 55), 0);
    EXPECT_EQ(PR_4, 55);
    EXPECT_EQ(CompareTrees(x, 0, 0), -1);
    EXPECT_EQ(CompareTrees(0, x, 0), -1);
}

}  // namespace
