// Creating, linking and deleting nodes.
#include "node.h"

#include <climits>
#include <new>
#include <utility>
#include <vector>

namespace arbor {

int link_at(int node, int position) {
    int handle = 0;
    return READonPosStrP1(node, position, &handle, sizeof handle) == 1 ? handle : 0;
}

int child_of(int node, int child) {
    if (child < -1 || child > INT_MAX - kFirstChild) return 0;
    return link_at(node, child + kFirstChild);
}

const char* text_at(int list, int position) {
    StrMember* m = SEEKMemberP(list, position);
    return m ? m->data : nullptr;
}

bool is_node(int handle) {
    return LenStrP(handle) >= kFirstChild;
}

bool append_or_create(int& list, const char* text) {
    if (list) return ADDendStrP(list, text) != 0;
    list = CRbegStrP(text);
    return list != 0;
}

bool append_or_create1(int& list, const void* data, int length) {
    if (list) return ADDendStrP1(list, data, length) != 0;
    list = CRbegStrP1(data, length);
    return list != 0;
}

int link_last(int node, int tree) {
    if (!ADDendStrP1(node, &tree, sizeof tree)) return 0;
    REPStrP1(tree, &node, kParent, sizeof node);
    return 1;
}

int add_leaf(int node, int leaf) {
    if (!leaf) return 0;
    if (link_last(node, leaf)) return leaf;
    DelTree(leaf);
    return 0;
}

namespace {

// True when tree is node or one of its ancestors. Parent links are followed
// first; only when they reach tree is each step checked to be listed by its
// parent, since the top of a subtree unlinked by RepTreeInNode still names
// its old parent.
bool is_above(int tree, int node) {
    if (tree == node) return true;
    if (LenInNode(tree) <= 0) return false;  // a leaf lists no node it could be above
    bool reached = false;
    climb(node, [&](int x) { return !(reached = x == tree); });
    if (!reached) return false;
    reached = false;
    climb(node, [&](int x) {
        if ((reached = x == tree)) return false;
        return WhatIsMyNumber(x) >= 0;
    });
    return reached;
}

// Whether tree may become a child of node: both are nodes, no node lists
// tree, and tree is not node or above it.
bool can_link(int node, int tree) {
    return node && tree && is_node(node) && is_node(tree) && WhatIsMyNumber(tree) < 0 && !is_above(tree, node);
}

}  // namespace
}  // namespace arbor

using namespace arbor;

extern "C" {

int MakeRootElement1(const void* data, int length) {
    int node = CRbegStrP1(data, length);
    if (!node) return 0;
    const int no_parent = 0;
    if (ADDendStrP1(node, &no_parent, sizeof no_parent)) return node;
    DELallStrP(node);
    return 0;
}

int MakeRootElement(const char* text) {
    return text ? MakeRootElement1(text, lenstr(text)) : 0;
}

int AddNewTreeToNodeEnd(int node, int tree) {
    return can_link(node, tree) ? link_last(node, tree) : 0;
}

int AddTreeToNode(int node, int tree, int position) {
    if (!can_link(node, tree)) return 0;
    StrMember* children = SEEKMemberP(node, kFirstChild);  // null without children
    StrMember* parent_link = SEEKMemberP(node, kParent);
    if (!parent_link || !ADDStrP1(&children, &tree, position, sizeof tree)) return 0;
    // The chain starts behind element 1, whose link a store may leave to us.
    parent_link->next = children;
    REPStrP1(tree, &node, kParent, sizeof node);
    return 1;
}

int RepTreeInNode(int node, int tree, int child) {
    if (!tree || child < 0) return 0;
    int old = child_of(node, child);
    if (!old || old == tree) return old;
    if (!can_link(node, tree)) return 0;
    if (!REPStrP1(node, &tree, child + kFirstChild, sizeof tree)) return 0;
    REPStrP1(tree, &node, kParent, sizeof node);
    return old;
}

int DelTreeInNode(int node, int child) {
    if (child < 0) return 0;
    int old = child_of(node, child);
    if (!old) return 0;
    StrMember* children = SEEKMemberP(node, kFirstChild);
    StrMember* parent_link = SEEKMemberP(node, kParent);
    if (!parent_link || !DELStrP(&children, child)) return 0;
    parent_link->next = children;
    DelTree(old);
    return 1;
}

void DelTree(int node) {
    if (!node) return;
    // Post-order with an explicit stack: each node with its place among its
    // children; a node's list goes once all its children are gone.
    try {
        walk(
            node, node, [](int child, int&) -> std::optional<int> { return child; },
            [](int& done) { DELallStrP(done); });
    } catch (const std::bad_alloc&) {
        // Out of memory for the stack: the rest of the tree stays allocated.
    }
}

int ChangeMembersInTree(int start, const char* address, int child1, int child2) {
    int node = GetNodeAddress(start, address);
    if (!node || child1 < 0 || child2 < 0 || child1 > INT_MAX - kFirstChild || child2 > INT_MAX - kFirstChild) return 0;
    return ChangeP1(node, child1 + kFirstChild, child2 + kFirstChild);
}

}  // extern "C"
