// Finding nodes by link and by address; reading and replacing values; leaves.
#include "node.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace arbor {

// Clamps before narrowing: where long is wider than int, "4294967296" would otherwise typically
// cast to 0 and name the first child. It becomes INT_MAX instead.
int read_number(const char* text) {
    long n = std::strtol(text, nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

namespace {

// The node reached from start by the steps of an address (already checked to
// begin with "*"); 0 when a step finds no node.
int follow_address(int start, const char* address) {
    // Works on a private copy, because removing the blanks writes to its destination and the
    // caller's address must stay as it is.
    std::string steps(std::strlen(address), '\0');
    steps.resize(static_cast<size_t>(DelSpaceAll(address, steps.data(), ' ')));
    // One word can be as long as all the steps together, so the buffer has that size plus one byte
    // for the terminator.
    std::string word(steps.size() + 1, '\0');
    int current = start;
    // CpWord steps from word to word, as CpWordN counts them.
    for (int pos = 0; (pos = CpWord(steps.c_str(), word.data(), '*', pos)) > 0;) {
        int step = read_number(word.c_str());
        // -1 passes on to child_of, which takes it as the parent. Anything lower names nothing.
        if (step < -1) return 0;
        current = child_of(current, step);
        if (!current) return 0;
    }
    // For "*" the loop finds no word, so this is still start.
    return current;
}

}  // namespace
}  // namespace arbor

using namespace arbor;

extern "C" {

// Every operation here that takes an address resolves it through this function, so they share its
// rule that 0 means no node.
int GetNodeAddress(int start, const char* address) {
    if (!address || address[0] != '*') return 0;
    try {
        return follow_address(start, address);
    } catch (const std::bad_alloc&) {
        // The strings in follow_address can throw, and the exception must not leave through the C
        // interface.
        return 0;
    }
}

int GetOneOfNextAddresses(int node, int child) {
    return child_of(node, child);
}

int GetPrevAddress(int node) {
    return parent_of(node);
}

int FindRoot(int node) {
    int root = 0;
    // The callback overwrites root at each node it is given, so the last one stays. When climb
    // fails, that partial result is dropped for 0.
    return climb(node, [&](int x) { return root = x, true; }) ? root : 0;
}

int LenInNode(int node) {
    // The value and parent link come before the children: a list of five elements means three
    // children.
    return LenStrP(node) - kFirstChild;
}

int LenOnAddress(int start, const char* address) {
    int node = GetNodeAddress(start, address);
    // 0 is already the answer for a leaf, so a missing node needs a different result.
    return node ? LenInNode(node) : -1;
}

int ReadInNode(int node, char* buffer) {
    return node && buffer && READonPosStrP(node, kValue, buffer) == 1 ? 1 : 0;
}

int ReadInNode1(int node, void* buffer, int length) {
    return node && buffer && READonPosStrP1(node, kValue, buffer, length) == 1 ? 1 : 0;
}

int ReadOnAddress(int start, const char* address, char* buffer) {
    int node = GetNodeAddress(start, address);
    return node ? ReadInNode(node, buffer) : 0;
}

int ReadOnAddress1(int start, const char* address, void* buffer, int length) {
    int node = GetNodeAddress(start, address);
    return node ? ReadInNode1(node, buffer, length) : 0;
}

int RepOnAddress(int start, const char* address, const char* text) {
    int node = GetNodeAddress(start, address);
    return node && REPStrP(node, text, kValue) ? 1 : 0;
}

int RepOnAddress1(int start, const char* address, const void* data, int length) {
    int node = GetNodeAddress(start, address);
    return node && REPStrP1(node, data, kValue, length) ? 1 : 0;
}

int AddToEndOnAddress(int start, const char* address, const char* text) {
    int node = GetNodeAddress(start, address);
    // The node is tested first, so a failed address creates no element that would be left without
    // a parent.
    return node && add_leaf(node, MakeRootElement(text)) ? 1 : 0;
}

int AddToEndOnAddress1(int start, const char* address, const void* data, int length) {
    int node = GetNodeAddress(start, address);
    return node && add_leaf(node, MakeRootElement1(data, length)) ? 1 : 0;
}

int AddListOnAddress(int start, int list, const char* address) {
    if (!start || !list || !address) return 0;
    // The count is taken once, so elements added to the list during the loop would not be visited.
    int count = LenStrP(list);
    if (count <= 0) return 0;
    for (int k = 0; k < count; ++k) {
        const char* element = text_at(list, k);
        if (!element || !AddToEndOnAddress(start, address, element)) return 0;
    }
    return 1;
}

}  // extern "C"
