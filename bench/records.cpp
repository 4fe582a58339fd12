// The record operations over files in a temporary directory: counting,
// filtering and walking 8 MB of short lines, and reading a small file record by
// record with FindStrN as the domain-name lookup does.
#include <textkit.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Owns the temporary directory and its files: the constructor makes them, the destructor removes
// them. A failure while making them aborts, so no benchmark runs on partial input.
struct Files {
    std::string dir, lines, small, out;
    size_t lines_bytes = 0;
    Files() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char templ[] = "/tmp/bench-records.XXXXXX";
        if (!mkdtemp(templ)) std::abort();
        dir = templ;
        lines = dir + "/lines";
        small = dir + "/small";
        out = dir + "/out";
        std::string text;
        for (unsigned i = 0; text.size() < 8u << 20; ++i)
            text += "10." + std::to_string(i >> 16 & 3) + "." + std::to_string(i >> 8 & 255) + "." +
                    std::to_string(i & 255) + " user" + std::to_string(i % 9973) + " room" + std::to_string(i % 97) +
                    "\n";
        lines_bytes = text.size();
        write(lines, text);
        write(small,
              "Host 1.0.0.127.in-addr.arpa domain name pointer localhost.\n"
              "Host 1.0.0.127.in-addr.arpa domain name pointer loopback.example.\n"
              "Host 1.0.0.127.in-addr.arpa domain name pointer db.example.\n");
    }
    ~Files() {
        // The files go first, since rmdir removes only an empty directory. If no benchmark made
        // the out file, its remove merely fails.
        for (const auto& p : {lines, small, out}) std::remove(p.c_str());
        rmdir(dir.c_str());
    }
    static void write(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // fclose is checked too, because buffered data may reach the disk only then and fail
        // there.
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_CountStr(benchmark::State& state) {
    // The argument is the separator's length, 1 or 5. Both separators occur once in each line, so
    // the two runs count the same number of matches.
    const std::string sep = state.range(0) == 1 ? "\n" : " user";
    for (auto _ : state) benchmark::DoNotOptimize(CountStr(files().lines.c_str(), sep.c_str(), 4096));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().lines_bytes));
}
BENCHMARK(BM_CountStr)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_SearchStrN(benchmark::State& state) {
    for (auto _ : state) {
        // Each pass starts without an output file; the removal is part of the measured time.
        std::remove(files().out.c_str());
        benchmark::DoNotOptimize(
            SearchStrN(files().lines.c_str(), files().out.c_str(), "\n", "10.1.2.3", 4096, ' ', 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().lines_bytes));
}
BENCHMARK(BM_SearchStrN)->Unit(benchmark::kMillisecond);

// Every record by the offset FindStr returns: one open per record.
void BM_FindStrWalk(benchmark::State& state) {
    // One byte more than the 4096 passed to FindStr.
    std::vector<char> dest(4097);
    int records = 0;
    for (auto _ : state) {
        // Restarted in each pass, so after the loop it holds one pass's calls, which the item
        // count multiplies by the iterations. A pass ends at a negative offset or after 10000
        // calls.
        records = 0;
        for (int offset = 0, i = 0; offset >= 0 && i < 10000; ++i, ++records)
            offset = FindStr(files().lines.c_str(), "\n", dest.data(), 4096, offset);
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_FindStrWalk)->Unit(benchmark::kMillisecond);

// A host reply of three lines read as ipownerdom reads it.
void BM_FindStrNSmall(benchmark::State& state) {
    char dest[101];
    for (auto _ : state)
        for (int n = 1; FindStrN(files().small.c_str(), "\n", dest, 100, n) == 0; ++n) benchmark::DoNotOptimize(dest);
    // Four calls a pass: n = 1 to 3 for the three lines, and n = 4, whose nonzero result ends the
    // inner loop.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_FindStrNSmall);

}  // namespace

BENCHMARK_MAIN();
