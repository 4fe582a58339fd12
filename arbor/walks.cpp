// The list-building walks over a subtree, and the values of a node's children.
#include "node.h"

#include <new>
#include <string>
#include <vector>

extern "C" {
int PR = 0, PR_0 = 0, PR_1 = 0, PR_2 = 0;
}

namespace arbor {
namespace {

// Adds an address, kept as its steps ("" for the root), to the list held in
// var, creating the list at the first. The walks do not report a failed
// append: the list then lacks that address.
void add_address(int& var, const std::string& steps) {
    const char* address = steps.empty() ? "*" : steps.c_str();
    static_cast<void>(append_or_create(var, address));
}

// The steps of a node's address from its root: "" for the root itself.
bool steps_of(int node, std::string& steps) {
    if (!address_of(node, steps)) return false;
    if (steps == "*") steps.clear();
    return true;
}

// Visits the subtree of node in pre-order and adds the address (from the
// root) of every node for which hit(node, depth) holds to the list in var.
// Only the start node's address is computed; each child's is its parent's
// plus one step (the linking operations keep a node listed by the one node
// its parent link names, so this is the address WhatIsMyWay gives).
template <class Hit>
int collect(int node, int list, int& var, Hit hit) {
    if (!node) return 0;
    var = list;
    try {
        std::string address;  // the steps of the current node's address
        if (!steps_of(node, address)) return var;
        struct Place {
            int next;       // number of the node's next child
            size_t length;  // length of the node's address
            int depth;
        };
        const int depth = CountWords1_42(address.c_str());
        if (hit(node, depth)) add_address(var, address);
        walk(node, Place{0, address.size(), depth}, [&](int child, Place& parent) -> std::optional<Place> {
            address.resize(parent.length);
            append_step(address, parent.next++);
            if (hit(child, parent.depth + 1)) add_address(var, address);
            return Place{0, address.size(), parent.depth + 1};
        });
    } catch (const std::bad_alloc&) {
        // Out of memory: the list holds what was found so far.
    }
    return var;
}

// A new list of the values of the addressed node's children, each read and
// added by add(child, list). A child whose value cannot be read is left out;
// add returning false is a failure: no list then.
template <class Add>
int children_values(int start, const char* address, Add add) {
    if (!start) return 0;
    int node = GetNodeAddress(start, address);
    int count = node ? LenInNode(node) : 0;
    int list = 0;
    Children children(node);
    for (int i = 0; i < count; ++i) {
        int child = children.next();
        if (child && !add(child, list)) {
            DELallStrP(list);
            return 0;
        }
    }
    return list;
}

}  // namespace
}  // namespace arbor

using namespace arbor;

extern "C" {

int WaysInTreeToList(int node, int list) {
    return collect(node, list, PR, [](int, int) { return true; });
}

int SearchInTree(int node, const char* text, int list) {
    return collect(node, list, PR_0, [text](int n, int) {
        const char* value = value_of(n);
        return text && value && COMPstr(value, text) == 0;
    });
}

int SearchEndsInTree(int node, int list) {
    return collect(node, list, PR_1, [](int n, int) { return LenInNode(n) == 0; });
}

int NodesOnLevelToList(int node, int level, int list) {
    return collect(node, list, PR_2, [level](int, int depth) { return depth == level; });
}

int NodesFromNodeToList(int start, const char* address) {
    return children_values(start, address, [](int child, int& list) {
        const char* value = value_of(child);
        return !value || append_or_create(list, value);
    });
}

int NodesFromNodeToList1(int start, const char* address, int length) {
    if (length < 0) return 0;
    try {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        return children_values(start, address, [&](int child, int& list) {
            return !ReadInNode1(child, buffer.data(), length) || append_or_create1(list, buffer.data(), length);
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // extern "C"
