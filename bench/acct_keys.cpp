// An interval of distinct keys only (a scan, or spoofed sources): N packets,
// each of a new key, counted by pktacct's interval counters, then the
// counters cleared for the next interval. The first interval grows the key
// table, the next ones find the room of the last. Counter peak_rss_mb: the
// process's peak resident memory so far (--max-keys' default is
// 1,000,000 keys).
#include <sys/resource.h>

#include <cstdint>

#include <benchmark/benchmark.h>

#include "acct/accounting.h"

namespace {

accounting::Key key_number(std::uint32_t i) {
    accounting::Key k;
    k.local.family = k.remote.family = 4;
    k.local.bytes[0] = 10;
    k.local.bytes[1] = static_cast<std::uint8_t>(i >> 16);
    k.local.bytes[2] = static_cast<std::uint8_t>(i >> 8);
    k.local.bytes[3] = static_cast<std::uint8_t>(i);
    k.remote.bytes[0] = 8;
    k.remote.bytes[3] = static_cast<std::uint8_t>(i >> 24);
    k.direction = accounting::Direction::in;
    k.protocol = 6;
    k.port = 443;
    return k;
}

void count_intervals(benchmark::State& state, bool first_only) {
    const auto keys = static_cast<std::uint32_t>(state.range(0));
    accounting::IntervalCounters counters(1000000);
    for (auto _ : state) {
        if (first_only) {
            state.PauseTiming();
            counters = accounting::IntervalCounters(1000000);
            state.ResumeTiming();
        }
        for (std::uint32_t i = 0; i < keys; ++i) counters.add(key_number(i), 100);
        benchmark::DoNotOptimize(counters.keys().size());
        counters.clear();
    }
    state.SetItemsProcessed(state.iterations() * keys);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// Every interval a new table, grown from empty.
void BM_DistinctKeysFirstInterval(benchmark::State& state) {
    count_intervals(state, true);
}
// The intervals after the first.
void BM_DistinctKeysNextIntervals(benchmark::State& state) {
    count_intervals(state, false);
}

BENCHMARK(BM_DistinctKeysFirstInterval)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctKeysNextIntervals)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
