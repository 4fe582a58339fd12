// Fuzzes arbor's text side: arbitrary text as a line list (ListToTree) and as
// a tree file (FileToTree), and every line as a node address (GetNodeAddress)
// on the tree built and on a fixed one. A tree that is built must survive the
// round trip through its line list, and every address a walk lists must lead
// back to a node whose own address it is.
#include "arbor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "check.h"

namespace {

using fuzz::check;

std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c) {
            line += c;  // element texts end at a NUL
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

int list_of(const std::vector<std::string>& lines) {
    int list = 0;
    for (const auto& l : lines) list ? ADDendStrP(list, l.c_str()) : (list = CRbegStrP(l.c_str()));
    return list;
}

void walk_addresses(int root, const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        int node = GetNodeAddress(root, l.c_str());
        check(LenOnAddress(root, l.c_str()) == (node ? LenInNode(node) : -1),
              "LenOnAddress: the addressed node's children");
    }
}

void check_tree(int root) {
    int lines = TreeToList(root);
    check(lines != 0, "TreeToList: a line list of every tree");
    int back = ListToTree(lines);
    check(back && CompareTrees(root, back, 0) == 0 && CompareTrees(back, root, 0) == 0,
          "ListToTree: the line list gives the same tree back");
    int ways = WaysInTreeToList(root, 0);
    check(LenStrP(ways) == LenStrP(lines), "WaysInTreeToList: one address per line");
    std::string buffer;
    for (int i = 0; i < LenStrP(ways); ++i) {
        const char* address = SEEKMemberP(ways, i)->data;
        int node = GetNodeAddress(root, address);
        check(node != 0, "GetNodeAddress: every listed address leads to a node");
        buffer.assign(std::string(address).size() + 1, '\0');
        check(WhatIsMyWay(node, buffer.data()) == 1 && buffer.c_str() == std::string(address),
              "WhatIsMyWay: the node's own address");
        check(CountWords1_42(address) == CountWords1_42(buffer.c_str()), "CountWords1_42: the same steps");
    }
    DelTree(back);
    DELallStrP(ways);
    DELallStrP(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = lines_of(data, size);

    int list = list_of(lines);
    int tree = ListToTree(list);
    if (tree) {
        check_tree(tree);
        walk_addresses(tree, lines);
    }
    DelTree(tree);
    DELallStrP(list);

    // One scratch file per process, removed at exit.
    static const struct Scratch {
        std::string name = "/tmp/fuzz_arbor_" + std::to_string(getpid()) + ".txt";
        ~Scratch() { std::remove(name.c_str()); }
    } scratch;
    const std::string& file = scratch.name;
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        int from_file = FileToTree(file.c_str());
        if (from_file) check_tree(from_file);
        DelTree(from_file);
    }

    // The fixed tree r(a b(c)).
    int r = MakeRootElement("r");
    AddToEndOnAddress(r, "*", "a");
    AddToEndOnAddress(r, "*", "b");
    AddToEndOnAddress(r, "*1", "c");
    walk_addresses(r, lines);
    DelTree(r);
    return 0;
}
