// Whole-tree operations of arbor on random trees of 10^4, 10^5 and 10^6 nodes
// (shape 0 as built, shape 2 as loaded) and on one node with 10^5 children
// (shape 1). Each time covers the operation and the
// deletion of what it made. 10x the nodes should cost at most about 16x the
// time (a linear walk grows about 12x from longer addresses and cache misses).
#include "arbor.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

// kRandom: a random recursive tree, each node added under a uniformly chosen
// earlier one, so a walk meets the nodes scattered through memory.
// kWide: a root with nodes - 1 children.
// kLoaded: the kRandom tree as ListToTree rebuilds it from its line list (as
// from a tree file): the same shape, its nodes made in pre-order.
enum Shape { kRandom = 0, kWide = 1, kLoaded = 2 };

// Built once per shape and size.
int tree(int nodes, Shape shape) {
    static std::map<std::pair<int, int>, int> built;
    auto key = std::make_pair(nodes, static_cast<int>(shape));
    if (auto it = built.find(key); it != built.end()) return it->second;
    if (shape == kLoaded) {
        int list = TreeToList(tree(nodes, kRandom));
        int root = ListToTree(list);
        DELallStrP(list);
        return built[key] = root;
    }
    std::mt19937 random(12345);
    std::vector<int> handles{MakeRootElement("root")};
    handles.reserve(static_cast<size_t>(nodes));
    for (int i = 1; i < nodes; ++i) {
        int parent = shape == kWide ? handles[0] : handles[std::uniform_int_distribution<int>(0, i - 1)(random)];
        int node = MakeRootElement(("value " + std::to_string(i)).c_str());
        AddNewTreeToNodeEnd(parent, node);
        handles.push_back(node);
    }
    return built[key] = handles[0];
}

std::string temp_file() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bench_arbor_" + std::to_string(getpid()) + ".txt";
}

void run(benchmark::State& state, void (*op)(int root, const std::string& file)) {
    int nodes = static_cast<int>(state.range(0));
    int root = tree(nodes, static_cast<Shape>(state.range(1)));
    std::string file = temp_file();
    for (auto _ : state) op(root, file);
    std::remove(file.c_str());
    state.SetItemsProcessed(state.iterations() * nodes);
}

void Ways(benchmark::State& state) {
    run(state, [](int root, const std::string&) { DELallStrP(WaysInTreeToList(root, 0)); });
}

void Copy(benchmark::State& state) {
    run(state, [](int root, const std::string&) { DelTree(CopyTree(root, 0)); });
}

void ListRoundTrip(benchmark::State& state) {
    run(state, [](int root, const std::string&) {
        int list = TreeToList(root);
        DelTree(ListToTree(list));
        DELallStrP(list);
    });
}

void FileRoundTrip(benchmark::State& state) {
    run(state, [](int root, const std::string& file) {
        TreeToFile(root, file.c_str());
        DelTree(FileToTree(file.c_str()));
    });
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"nodes", "shape"});
    for (Shape shape : {kRandom, kLoaded})
        for (int n : {10000, 100000, 1000000}) b->Args({n, shape});
    b->Args({100001, kWide});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Ways)->Name("WaysInTreeToList")->Apply(Shapes);
BENCHMARK(Copy)->Name("CopyTree")->Apply(Shapes);
BENCHMARK(ListRoundTrip)->Name("TreeToList+ListToTree")->Apply(Shapes);
BENCHMARK(FileRoundTrip)->Name("TreeToFile+FileToTree")->Apply(Shapes);

BENCHMARK_MAIN();
