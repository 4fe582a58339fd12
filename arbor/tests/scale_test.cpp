// A very wide and a very deep tree through every whole-tree operation: no
// recursion limit, and results that match the small cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tree_util.h"

namespace {

using namespace arbortest;

struct Big {
    const char* name;
    int nodes;                 // including the root
    std::string last_address;  // of the last node in pre-order
    int leaves;
    int last_level;
};

// The root with 100,000 leaf children, or a chain 10,000 nodes below the root.
int build(const Big& shape, int& last) {
    int root = MakeRootElement("root");
    last = root;
    bool wide = shape.name[0] == 'w';
    for (int i = 1; i < shape.nodes; ++i) {
        int leaf = MakeRootElement(("v" + std::to_string(i)).c_str());
        EXPECT_EQ(AddNewTreeToNodeEnd(wide ? root : last, leaf), 1);
        last = leaf;
    }
    return root;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class Scale : public testing::TestWithParam<Big> {};

TEST_P(Scale, WholeTreeOperations) {
    const Big& b = GetParam();
    int last = 0;
    Tree t(build(b, last));

    EXPECT_EQ(GetNodeAddress(t, b.last_address.c_str()), last);
    std::string way(b.last_address.size() + 1, '\0');
    ASSERT_EQ(WhatIsMyWay(last, way.data()), 1);
    EXPECT_STREQ(way.c_str(), b.last_address.c_str());
    EXPECT_EQ(CountWords1_42(b.last_address.c_str()), b.last_level);
    EXPECT_EQ(FindRoot(last), t.root);

    List ways(WaysInTreeToList(t, 0));
    ASSERT_EQ(LenStrP(ways), b.nodes);
    EXPECT_STREQ(SEEKMemberP(ways, b.nodes - 1)->data, b.last_address.c_str());
    List leaves(SearchEndsInTree(t, 0));
    EXPECT_EQ(LenStrP(leaves), b.leaves);
    List level(NodesOnLevelToList(t, b.last_level, 0));
    EXPECT_STREQ(SEEKMemberP(level, LenStrP(level) - 1)->data, b.last_address.c_str());
    List found(SearchInTree(t, ("v" + std::to_string(b.nodes - 1)).c_str(), 0));
    EXPECT_EQ(texts(found), std::vector<std::string>{b.last_address});

    Tree copy(CopyTree(t, 0));
    EXPECT_EQ(CompareTrees(t, copy, 0), 0);
    EXPECT_EQ(CompareTrees(copy, t, 0), 0);

    List lines(TreeToList(t));
    ASSERT_EQ(LenStrP(lines), b.nodes);
    Tree rebuilt(ListToTree(lines));
    EXPECT_EQ(CompareTrees(t, rebuilt, 0), 0);
    EXPECT_EQ(CompareTrees(rebuilt, t, 0), 0);

    testsupport::TempDir dir;
    std::string path = dir.file("big.txt");
    ASSERT_EQ(TreeToFile(t, path.c_str()), 1);
    Tree from_file(FileToTree(path.c_str()));
    EXPECT_EQ(CompareTrees(from_file, t, 0), 0);

    // Unlinking near the end of the chain, or in the middle of the children.
    int parent = GetPrevAddress(last);
    EXPECT_EQ(DelTreeInNode(parent, LenInNode(parent) - 1), 1);
    EXPECT_EQ(CompareTrees(t, copy, 0), 0);
    EXPECT_EQ(CompareTrees(copy, t, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Arbor, Scale,
                         testing::Values(Big{"wide", 100001, "*99999", 100000, 1},
                                         Big{"deep", 10001, repeat("*0", 10000), 1, 10000}),
                         [](const testing::TestParamInfo<Big>& i) { return std::string(i.param.name); });

}  // namespace
