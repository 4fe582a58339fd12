// Copying and comparing trees.
#include "node.h"

#include <new>
#include <string>
#include <vector>

extern "C" {
int PR_4 = 0;
}

namespace arbor {
namespace {

// Copies the descendants of `from` below `to` (which already copies `from`),
// each as the last child of its parent's copy, in pre-order. `top` is the
// copy of the whole operation: when the copy grows inside the tree being
// copied, it is not copied again.
void copy_descendants(int from, int to, int top) {
    try {
        // Each original's state is its copy; a child not copied is left out with its subtree.
        walk(from, to, [top](int child, int& copy) -> std::optional<int> {
            const char* value = value_of(child);
            int leaf = child == top || !value ? 0 : add_leaf(copy, MakeRootElement(value));
            return leaf ? std::optional<int>(leaf) : std::nullopt;
        });
    } catch (const std::bad_alloc&) {
        // Out of memory: the copy keeps what was copied so far.
    }
}

}  // namespace
}  // namespace arbor

using namespace arbor;

extern "C" {

int CopyTree(int node, int target) {
    const char* value = node ? value_of(node) : nullptr;
    if (!value) return 0;
    int top;
    if (!target) {
        top = MakeRootElement(value);
    } else {
        // Below the node of the target at the address of the node's parent.
        int parent = parent_of(node);
        if (!parent) return 0;
        int at;
        try {
            std::string address;
            if (!address_of(parent, address)) return 0;
            at = GetNodeAddress(target, address.c_str());
        } catch (const std::bad_alloc&) {
            return 0;
        }
        top = at ? add_leaf(at, MakeRootElement(value)) : 0;
    }
    if (!top) return 0;
    copy_descendants(node, top, top);
    return target ? target : top;
}

int CompareTrees(int first, int second, int list) {
    if (!first || !second) return -1;
    PR_4 = list;
    auto same_value = [](int a, int b) {
        const char* va = value_of(a);
        const char* vb = value_of(b);
        return va && vb && COMPstr(va, vb) == 0;
    };
    if (!same_value(first, second)) return 1;
    struct Frame {
        Children a, b;
    };
    try {
        std::vector<Frame> stack{{Children(first), Children(second)}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            int a = f.a.next();
            if (!a) {
                stack.pop_back();  // children that only the second tree has do not count
                continue;
            }
            int b = f.b.next();
            if (!b || !same_value(a, b)) return 1;
            stack.push_back({Children(a), Children(b)});
        }
    } catch (const std::bad_alloc&) {
        return 1;  // cannot tell: not reported as equal
    }
    return 0;
}

}  // extern "C"
