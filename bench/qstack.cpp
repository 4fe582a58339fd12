// qstack: the scanner over 10 MB of text with 10 keywords (matching queue 199,
// history queue 999), and the queue and stack operations it is built on.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qstack.h"
#include "strlist.h"

namespace {

// Each keyword holds a capital, a digit, a control character or punctuation, so the lower-case
// letters and spaces that text() puts between them cannot spell one by themselves.
const std::vector<std::string> keywords = {"SELECT", "FROM",  "WHERE",    "ORDER BY",  "\r\n",
                                           "<tr>",   "</td>", "192.168.", "password=", ";"};

// 10 MB of lower-case words with a keyword now and then.
const std::string& text() {
    // The seed is fixed, and the numbers are reduced with % instead of a library distribution, so
    // the text is the same on each run and with each standard library.
    static const std::string t = [] {
        std::mt19937 random(42);
        std::string s;
        // The loop can pass the 10,000,000 mark by at most one piece. The longest is a word of 10
        // letters and its space, 11 characters, so the spare 64 rule out a reallocation.
        s.reserve(10'000'000 + 64);
        while (s.size() < 10'000'000) {
            if (random() % 8 == 0) {
                s += keywords[random() % keywords.size()];
            } else {
                for (int n = 2 + random() % 9; n > 0; --n) s += static_cast<char>('a' + random() % 26);
                s += ' ';
            }
        }
        // Cuts the overshoot, which may split the last word or keyword, so that the length is
        // exact.
        s.resize(10'000'000);
        return s;
    }();
    return t;
}

// A global because the callback receives only an int and has no other way to reach a counter.
int64_t deliveries = 0;
int count_delivery(int) {
    return ++deliveries, 0;
}

void BM_Scanner(benchmark::State& state) {
    const std::string& input = text();
    int list = CRbegStrP(keywords[0].c_str());
    for (size_t i = 1; i < keywords.size(); ++i) ADDendStrP(list, keywords[i].c_str());
    int result = CRbegStrP("");
    ADDendStrP(result, "");
    QueueBlock* matching = static_cast<QueueBlock*>(CreateQueue(199));
    QueueBlock* history = static_cast<QueueBlock*>(CreateQueue(999));
    for (auto _ : state) {
        // Reset in each pass, so the reported counter is the deliveries of the last pass and does
        // not grow with the number of iterations.
        deliveries = 0;
        for (char c : input) UniversalScanner(list, result, matching, history, c, count_delivery, 0);
        // One closing call per pass, with character 0 and a last argument of 1. Its time and
        // deliveries count, but the items processed are the input characters alone.
        UniversalScanner(list, result, matching, history, 0, count_delivery, 1);
        benchmark::DoNotOptimize(deliveries);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
    state.counters["deliveries"] = static_cast<double>(deliveries);
    DeleteQueue(matching);
    DeleteQueue(history);
    DELallStrP(list);
    DELallStrP(result);
}
BENCHMARK(BM_Scanner)->Unit(benchmark::kMillisecond);

void BM_QueueAddTake(benchmark::State& state) {
    QueueBlock* q = static_cast<QueueBlock*>(CreateQueue(999));
    char c = 0;
    for (auto _ : state) {
        // Two adds to one take: the adds outrun the takes by one character a pass, so a long run
        // offers the queue far more than its 999.
        AddToQueue(q, 'x');
        AddToQueue(q, 'y');
        GetFromQueue(q, &c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * 3);
    DeleteQueue(q);
}
BENCHMARK(BM_QueueAddTake);

void BM_QueueLook199(benchmark::State& state) {
    QueueBlock* q = static_cast<QueueBlock*>(CreateQueue(199));
    // 250 characters are 51 more than the queue's 199, so the timed calls look at a queue that was
    // filled past its size. The buffer has one byte more than 199 for the terminator.
    for (int i = 0; i < 250; ++i) AddToQueue(q, static_cast<char>('a' + i % 26));
    char buf[200];
    for (auto _ : state) {
        LookStringInQueue(q, buf);
        benchmark::DoNotOptimize(buf);
    }
    DeleteQueue(q);
}
BENCHMARK(BM_QueueLook199);

void BM_StackPushPop(benchmark::State& state) {
    StackBlock* s = static_cast<StackBlock*>(CreateStack(64));
    char c = 0;
    for (auto _ : state) {
        // Each push is followed by its pop, so the depth stays far below 64 however long the run
        // is.
        AddToStack(s, 'x');
        GetFromStack(s, &c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    DeleteStack(s);
}
BENCHMARK(BM_StackPushPop);

}  // namespace

BENCHMARK_MAIN();
