// Node layout helpers shared by arbor's sources.
#pragma once

#include "arbor.h"
#include "textkit.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace arbor {

// Element positions of a node's list.
constexpr int kValue = 0;
constexpr int kParent = 1;
constexpr int kFirstChild = 2;

// The handle stored at a link element of node; 0 when there is none.
int link_at(int node, int position);
// Child `child` (>= 0), or -1 for the parent; 0 when there is none.
int child_of(int node, int child);
inline int parent_of(int node) {
    return link_at(node, kParent);
}

// The children of a node in order, read along the chain of its child-link
// member records (element 2 onward), so that each costs one record read.
// Valid while the node's own child links are not changed.
class Children {
public:
    explicit Children(int node) : link_(SEEKMemberP(node, kFirstChild)) {}
    // The next child; 0 after the last.
    int next() {
        if (!link_) return 0;
        int handle = 0;
        std::memcpy(&handle, link_->data, link_->length < 4 ? static_cast<size_t>(link_->length) : 4);
        link_ = link_->next;
        return handle;
    }

private:
    StrMember* link_;
};

// Walks the subtree of node depth first with an explicit stack, since a tree's
// depth is outside input. Each node carries a state: node's own is top;
// enter(child, parent's state) is called in pre-order and gives the child's
// state, or nullopt to leave the child's subtree out; leave(state) is called
// once all of a node's children are done (node's own last). Throws
// std::bad_alloc when the stack cannot grow.
template <class State, class Enter, class Leave>
void walk(int node, State top, Enter enter, Leave leave) {
    struct Frame {
        Children children;
        State state;
    };
    std::vector<Frame> stack;
    stack.push_back({Children(node), std::move(top)});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (int child = f.children.next()) {
            std::optional<State> state = enter(child, f.state);
            if (state) stack.push_back({Children(child), std::move(*state)});
        } else {
            leave(f.state);
            stack.pop_back();
        }
    }
}

template <class State, class Enter>
void walk(int node, State top, Enter enter) {
    walk(node, std::move(top), enter, [](State&) {});
}

// The value of a node, or element of a list, as text; null when there is none.
// Points into the store: valid until that element changes.
const char* text_at(int list, int position);
inline const char* value_of(int node) {
    return text_at(node, kValue);
}

// A list that has the two elements every node has.
bool is_node(int handle);

// Appends text to the list held in `list`, or creates the list with it when
// `list` is 0. False when the store refuses (`list` is then unchanged): the
// caller decides what a failed append means for its own result.
[[nodiscard]] bool append_or_create(int& list, const char* text);
// The same with length bytes.
[[nodiscard]] bool append_or_create1(int& list, const void* data, int length);

// Links tree as node's last child without checks; 1, or 0 (nothing changed).
int link_last(int node, int tree);
// Links a new node as node's last child; the leaf's handle, or 0 (leaf deleted).
int add_leaf(int node, int leaf);

// Calls visit(x) for node and then each ancestor, nearest first, until visit
// returns false or a root was passed. False when the parent links loop (only
// stale handles can make them).
template <class Visit>
bool climb(int node, Visit visit) {
    int mark = 0;  // Brent's cycle check: a node seen a power-of-two steps back
    unsigned long steps = 0, power = 1;
    for (int x = node; x; x = parent_of(x)) {
        if (x == mark) return false;
        if (!visit(x)) return true;
        if (++steps == power) {
            mark = x;
            power *= 2;
            steps = 0;
        }
    }
    return true;
}

// The node's address from its root, as WhatIsMyWay makes it; false when a
// parent on the way does not list its child. May throw std::bad_alloc.
bool address_of(int node, std::string& address);
// Appends the step "*n" to an address.
void append_step(std::string& address, int n);

// A decimal number read as atoi reads it, clamped to the int range.
int read_number(const char* text);

}  // namespace arbor
