// Node numbers, node addresses from the root, and counting address steps.
#include "node.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace arbor {

void append_step(std::string& address, int n) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    address += '*';
    address.append(digits, end);
}

bool address_of(int node, std::string& address) {
    if (!node) return false;
    std::vector<int> numbers;  // child numbers from the node up
    bool listed = true;
    bool ended = climb(node, [&](int x) {
        if (!parent_of(x)) return false;
        int n = WhatIsMyNumber(x);
        if (n < -1) return listed = false;
        numbers.push_back(n);
        return true;
    });
    if (!ended || !listed) return false;
    address.clear();
    if (numbers.empty()) address += '*';  // the root; assigning a literal here trips GCC 12 -O3 -Wrestrict
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) append_step(address, *n);
    return true;
}

}  // namespace arbor

using namespace arbor;

extern "C" {

int WhatIsMyNumber(int node) {
    if (!node) return -2;
    int parent = parent_of(node);
    if (!parent) return -1;
    int count = LenInNode(parent);
    if (count <= 0) return count - 2;
    Children children(parent);
    for (int i = 0; i < count; ++i)
        if (children.next() == node) return i;
    return -3;
}

int WhatIsMyWay(int node, char* buffer) {
    if (!buffer) return 0;
    try {
        std::string address;
        if (!address_of(node, address)) return 0;
        CpStr(address.c_str(), buffer);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CountWords1(const char* text, char removed, char separator) {
    if (!text) return 0;
    // The separator alone has no segment. Only the text as given is judged so:
    // after the removal a lone separator is one segment ("* " counts 1).
    if (text[0] == separator && text[1] == '\0') return 0;
    try {
        std::string copy(std::strlen(text), '\0');
        copy.resize(static_cast<size_t>(DelSpaceAll(text, copy.data(), removed)));
        std::string segment(copy.size() + 1, '\0');
        // CpWord1 steps from segment to segment, as CpWord1N counts them.
        int count = 0;
        for (int pos = 0; (pos = CpWord1(copy.c_str(), segment.data(), separator, pos)) > 0;) ++count;
        return count;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CountWords1_42(const char* address) {
    return CountWords1(address, ' ', '*');
}

}  // extern "C"
