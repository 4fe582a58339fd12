// Tree files: one line-list element per text line.
#include "node.h"

#include "unique_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// getline's buffer, which getline grows with realloc.
struct LineBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }
};
}  // namespace

using namespace arbor;

extern "C" {

int TextFileToList_std(const char* file_name) {
    if (!file_name) return 0;
    common::UniqueFile file(std::fopen(file_name, "rt"));
    if (!file) return 0;
    LineBuffer line;
    int list = 0;
    // Whole lines, however long; a store failure or read error gives 0, never
    // a list that lacks lines.
    while (getline(&line.data, &line.capacity, file.get()) >= 0) {
        DelSpaceAll(line.data, line.data, '\n');
        DelSpaceAll(line.data, line.data, '\r');
        if (!append_or_create(list, line.data)) {
            DELallStrP(list);
            return 0;
        }
    }
    if (std::ferror(file.get())) {
        DELallStrP(list);
        return 0;
    }
    return list;
}

int FileToTree(const char* file_name) {
    int list = TextFileToList_std(file_name);
    if (!list) return 0;
    int root = ListToTree(list);
    DELallStrP(list);
    return root;
}

int TreeToFile(int tree, const char* file_name) {
    if (!tree || !file_name) return 0;
    int list = TreeToList(tree);
    if (!list) return 0;
    // A line end inside a value would split its line: refuse rather than
    // write a file that reads back as another tree.
    int count = LenStrP(list);
    for (int k = 0; k < count; ++k) {
        const char* line = text_at(list, k);
        if (!line || std::strpbrk(line, "\n\r")) {
            DELallStrP(list);
            return 0;
        }
    }
    int written = CpListToFileP(list, file_name);
    DELallStrP(list);
    return written == 0 ? 1 : 0;
}

}  // extern "C"
