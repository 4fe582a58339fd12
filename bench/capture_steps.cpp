// The per-packet steps of the capture loop, one by one: summary, LAN filter,
// log line, statement, date and time text, and the console ordinal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "capture/filter.h"
#include "capture/formats.h"
#include "capture/recorders.h"
#include "frames.h"

namespace {

// The frame is built on the first call and kept for the life of the program, so a PacketView may
// point into its bytes without copying or owning them.
const frames::Bytes& tcp_frame() {
    static const frames::Bytes frame = frames::frame(frames::ipv4({.source = "172.16.254.101",
                                                                   .destination = "192.168.100.200",
                                                                   .source_port = 54321,
                                                                   .destination_port = 443,
                                                                   .payload = 1000}));
    return frame;
}

// The result of summarize is dereferenced without a test, so tcp_frame must stay a frame that
// summarize accepts.
capture::Summary tcp_summary() {
    const frames::Bytes& f = tcp_frame();
    return *capture::summarize(capture::PacketView(f.data(), f.size(), 14));
}

void BM_Summarize(benchmark::State& state) {
    // Fetched ahead of the loop so that building the frame is not timed; the PacketView is made
    // inside it and is.
    const frames::Bytes& f = tcp_frame();
    for (auto _ : state) benchmark::DoNotOptimize(capture::summarize(capture::PacketView(f.data(), f.size(), 14)));
}
BENCHMARK(BM_Summarize);

void BM_LanFilter(benchmark::State& state) {
    const capture::Summary s = tcp_summary();
    const capture::Lan lan;
    // The inputs are the same in every pass, so DoNotOptimize is what keeps the compiler from
    // dropping a call whose result nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(capture::passes(capture::Keep::lan_bound_ipv4, lan, &s));
}
BENCHMARK(BM_LanFilter);

void BM_LogLine(benchmark::State& state) {
    const capture::Summary s = tcp_summary();
    capture::ClockText clock;
    // 1047027903 is 7 March 2003, 09:05:03 UTC, the moment at which bench_capture_gen starts its
    // packets. Setting the clock once, before the loop, leaves the cost of set to
    // BM_ClockTextNewSecond.
    clock.set(1047027903);
    char line[capture::kLineSize];
    for (auto _ : state) benchmark::DoNotOptimize(capture::log_line(capture::kLogVariants[2].format, &s, clock, line));
}
BENCHMARK(BM_LogLine);

void BM_Statement(benchmark::State& state) {
    const capture::Summary s = tcp_summary();
    capture::ClockText clock;
    clock.set(1047027903);
    char text[capture::kLineSize];
    for (auto _ : state) benchmark::DoNotOptimize(capture::insert_statement(s, clock, text));
}
BENCHMARK(BM_Statement);

// A new second on every call: the date and time are formatted anew.
void BM_ClockTextNewSecond(benchmark::State& state) {
    capture::ClockText clock;
    std::time_t t = 1047027903;
    for (auto _ : state) {
        // The increment comes first, so the first pass already sets 1047027904 and no pass repeats
        // the second before it.
        clock.set(++t);
        benchmark::DoNotOptimize(clock.date());
    }
}
BENCHMARK(BM_ClockTextNewSecond);

void BM_ConsoleOrdinal(benchmark::State& state) {
    // Writing to the null device leaves the formatting and stdio's buffering in the time, without
    // the cost of a terminal.
    std::FILE* null = std::fopen("/dev/null", "w");
    int n = 0;
    for (auto _ : state) std::fprintf(null, "%d\n  \n", ++n);
    std::fclose(null);
}
BENCHMARK(BM_ConsoleOrdinal);

}  // namespace

BENCHMARK_MAIN();
