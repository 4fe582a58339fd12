// Command-line driver of the record operations for bench/compare.d/textkit.sh.
//   bench_records_cli make FILE MEGABYTES   an address list of short lines
//   bench_records_cli count FILE SEP        CountStr; prints the count
//   bench_records_cli search FILE KEY OUT   SearchStrN on the first word; appends to OUT
#include <textkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMax = 4096;

int usage() {
    std::fprintf(stderr,
                 "usage: bench_records_cli make FILE MEGABYTES\n"
                 "       bench_records_cli count FILE SEP\n"
                 "       bench_records_cli search FILE KEY OUT\n");
    return 1;
}

// Lines "10.A.B.C userN roomM": the first word repeats every 65536 lines.
int make(const char* path, long megabytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return std::perror(path), 1;
    const long long bytes = megabytes * 1024 * 1024;
    long long written = 0;
    for (unsigned i = 0; written < bytes; ++i) {
        const int n =
            std::fprintf(f, "10.%u.%u.%u user%u room%u\n", (i >> 16) % 4, (i >> 8) % 256, i % 256, i % 9973, i % 97);
        if (n < 0) break;
        written += n;
    }
    return std::fclose(f) == 0 ? 0 : (std::perror(path), 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "make" && argc == 4) return make(argv[2], std::atol(argv[3]));
    if (command == "count" && argc == 4) {
        const int r = CountStr(argv[2], argv[3], kMax);
        std::printf("%d\n", r);
        return r < 0;
    }
    if (command == "search" && argc == 5) {
        const int r = SearchStrN(argv[2], argv[4], "\n", argv[3], kMax, ' ', 0);
        if (r < 0) std::fprintf(stderr, "SearchStrN: %d\n", r);
        return r < 0;
    }
    return usage();
}
