// Helpers for the arbor tests: owned trees and lists, and a compact text
// form of a tree for comparisons.
#pragma once

#include "arbor.h"
#include "store_list.h"

#include <string>
#include <vector>

namespace arbortest {

using testsupport::List;

// A tree deleted at the end of the test.
struct Tree {
    int root = 0;
    explicit Tree(int r = 0) : root(r) {}
    ~Tree() { DelTree(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    operator int() const { return root; }
};

inline std::vector<std::string> texts(int list) {
    std::vector<std::string> out;
    for (int i = 0; i < LenStrP(list); ++i) out.emplace_back(SEEKMemberP(list, i)->data);
    return out;
}

inline std::string value(int node) {
    StrMember* m = SEEKMemberP(node, 0);
    return m ? std::string(m->data) : "<none>";
}

// "a(b c(d))": the value, then the children in parentheses. Also checks that
// every child's parent link names its parent.
inline std::string shape(int node) {
    std::string out = value(node);
    int n = LenInNode(node);
    if (n <= 0) return out;
    out += '(';
    for (int i = 0; i < n; ++i) {
        int child = GetOneOfNextAddresses(node, i);
        if (i) out += ' ';
        out += GetPrevAddress(child) == node ? shape(child) : "<bad parent>";
    }
    return out + ')';
}

// The worked example: root r with children a and b, and c a child of b.
struct Abc {
    Tree r{MakeRootElement("r")};
    int a = 0, b = 0, c = 0;
    Abc() {
        AddToEndOnAddress(r, "*", "a");
        AddToEndOnAddress(r, "*", "b");
        AddToEndOnAddress(r, "*1", "c");
        a = GetNodeAddress(r, "*0");
        b = GetNodeAddress(r, "*1");
        c = GetNodeAddress(r, "*1*0");
    }
};

}  // namespace arbortest
