// Writing a list to a text file.
#include "store.h"

#include "unique_file.h"

#include <cstdio>
#include <cstring>

using namespace strlist;

extern "C" {

int CpListToFileP(int handle, const char* file_name) {
    List* list = find_list(handle);
    if (!list) return -1;
    if (!file_name) return -4;
    common::UniqueFile file(std::fopen(file_name, "wb"));
    if (!file) return -4;
    for (Record* r : list->index) {
        // Measured to the first NUL, so an element with an inner NUL is cut there.
        size_t n = std::strlen(r->data);
        if (std::fwrite(r->data, 1, n, file.get()) != n || std::fputc('\n', file.get()) == EOF) return -4;
    }
    // Buffered bytes may be written only on closing, so a failure there counts as well.
    return std::fclose(file.release()) == 0 ? 0 : -4;
}

}  // extern "C"
