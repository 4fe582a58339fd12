// Line lists: trees to lines and back; lower case.
#include "node.h"

#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
int PR_3 = 0;
}

namespace arbor {
namespace {

std::string number_text(int n) {
    char digits[16];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Writes the lines of node's subtree into the list held in PR_3 (list 0: a
// new one), in pre-order; node's own parent field is `field`. Each child
// names its parent by the line number handed down. With `convert` every
// converted node's value is replaced by its line number, as TreeToList_ does;
// a node whose line or value cannot be written is left out with its subtree.
int write_lines(int node, int list, const std::string& field, bool convert) {
    PR_3 = list;
    // The line of one node; its line number, or -1 when it was left out.
    auto write = [&](int n, const std::string& parent_field, bool first) -> int {
        const char* value = value_of(n);
        if (!value) return -1;
        std::string line = parent_field;
        line += '\t';
        line += value;
        if (!append_or_create(PR_3, line.c_str())) return -1;
        const int number = LenStrP(PR_3) - 1;
        if (convert && !REPStrP(n, number_text(number).c_str(), kValue)) {
            if (first && !list) {  // not handed out: no list then
                DELallStrP(PR_3);
                PR_3 = 0;
            }
            return -1;
        }
        return number;
    };
    try {
        int number = write(node, field, true);
        if (number < 0) return 0;
        // Each node's state is its line number as its children name it.
        walk(node, number_text(number), [&](int child, std::string& parent) -> std::optional<std::string> {
            const int line = write(child, parent, false);
            if (line < 0) return std::nullopt;
            return number_text(line);
        });
    } catch (const std::bad_alloc&) {
        // Out of memory: the list holds the lines written so far.
    }
    return PR_3;
}

// ToLOW1's table, read off textkit's upper case: ToHIGH maps every small
// letter to its capital and leaves every other byte alone, so each byte it
// changes is the lower case of what it becomes.
std::array<unsigned char, 256> lower_table() {
    char bytes[256], upper[256];  // every byte but NUL, as one text
    for (int c = 1; c < 256; ++c) bytes[c - 1] = static_cast<char>(c);
    bytes[255] = '\0';
    ToHIGH(bytes, upper);
    std::array<unsigned char, 256> lower;
    for (int c = 0; c < 256; ++c) lower[static_cast<size_t>(c)] = static_cast<unsigned char>(c);
    for (int c = 1; c < 256; ++c) {
        const auto capital = static_cast<unsigned char>(upper[c - 1]);
        if (capital != c) lower[capital] = static_cast<unsigned char>(c);
    }
    return lower;
}

// One element of a line list: its parent field and value, or false for an
// element that has no parent field or no TAB.
bool parse_line(const char* element, int& parent, std::string& value) {
    size_t length = std::strlen(element);
    std::string word(length + 1, '\0');
    if (CpWordN(element, word.data(), '\t', 1) != 0) return false;
    parent = read_number(word.c_str());
    int tab = DispChar(element, '\t', 0);
    if (tab < 0) return false;
    value.assign(length - static_cast<size_t>(tab), '\0');
    value.resize(static_cast<size_t>(CpStrNLast(element, value.data(), tab + 1)));
    return true;
}

// Builds the tree; the nodes made so far are in `nodes` (by line) on failure.
int build(int list, int count, std::vector<int>& nodes) {
    std::string value;
    for (int k = 0; k < count; ++k) {
        const char* element = text_at(list, k);
        int parent;
        if (!element || !parse_line(element, parent, value) || parent >= k || (k > 0 && parent < 0)) return 0;
        int node = MakeRootElement(value.c_str());
        if (!node) return 0;
        if (k > 0 && !link_last(nodes[static_cast<size_t>(parent)], node)) {
            DelTree(node);
            return 0;
        }
        nodes.push_back(node);
    }
    return nodes[0];
}

}  // namespace
}  // namespace arbor

using namespace arbor;

extern "C" {

int TreeToList(int tree) {
    if (!tree || !value_of(tree)) return 0;
    return write_lines(tree, 0, "-1", false);
}

int TreeToList_(int node, int list) {
    if (!node) return 0;
    PR_3 = list;
    int parent = parent_of(node);
    const char* field = parent ? value_of(parent) : "-1";
    if (!field) return 0;
    try {
        return write_lines(node, list, field, true);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ListToTree(int list) {
    int count = LenStrP(list);
    if (count <= 0) return 0;
    std::vector<int> nodes;
    try {
        nodes.reserve(static_cast<size_t>(count));
        if (int root = build(list, count, nodes)) return root;
    } catch (const std::bad_alloc&) {
    }
    if (!nodes.empty()) DelTree(nodes[0]);
    return 0;
}

void ToLOW1(char* text) {
    if (!text) return;
    static const auto lower = lower_table();
    for (; *text; ++text) *text = static_cast<char>(lower[static_cast<unsigned char>(*text)]);
}

}  // extern "C"
