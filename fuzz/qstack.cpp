// Drives a queue, a stack and the scanner with arbitrary operation sequences
// and checks every result against a plain model of the same behaviour
// (std::deque, std::vector, std::string). Buffers are exactly as large as the
// operations promise to need, so the sanitizers see any write beyond that.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "qstack.h"
#include "strlist.h"

namespace {

// The condition is evaluated once, in every build, so calls that change state can stand inside it.
// The do/while wrapper makes it a single statement, which the unbraced if/else in queue_op relies
// on.
#define EXPECT(cond)                                                              \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "fuzz_qstack: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

// The queue as its interface describes it. A queue of capacity 1 is full
// after its first add and reads as empty from then on.
struct QueueModel {
    // May be zero or negative: such a queue is unusable, and adding to it or reading from it gives
    // -2.
    int capacity;
    std::deque<char> held;
    // Stands in for held at capacity 1, where held stays empty. Once set it is not cleared, not
    // even by reads that drain the queue.
    bool full_one = false;

    // Returns 0 when stored, 1 when full and not allowed to erase, -2 when unusable. With capacity
    // 3 holding "abc", adding 'd' with erase drops the oldest and leaves "bcd"; without erase it
    // returns 1 and "abc" stays.
    int add(char c, bool erase) {
        if (capacity < 1) return -2;
        if (capacity == 1) {
            if (full_one && !erase) return 1;
            full_one = true;
            return 0;
        }
        if (static_cast<int>(held.size()) == capacity) {
            if (!erase) return 1;
            held.pop_front();
        }
        held.push_back(c);
        return 0;
    }
    // Unusable is tested before empty, so a capacity below 1 gives -2 and not -1. A queue of
    // capacity 1 gives -1 even when full() is true.
    int readable() const { return capacity < 1 ? -2 : held.empty() ? -1 : 0; }
    bool full() const { return capacity == 1 ? full_one : capacity > 1 && static_cast<int>(held.size()) == capacity; }
    std::string text() const { return std::string(held.begin(), held.end()); }
};

// A buffer of exactly n bytes (at least one, so data() is never null).
std::vector<char> buffer(size_t n, char fill = '#') {
    return std::vector<char>(std::max<size_t>(n, 1), fill);
}

// Applies one operation to the real queue and to the model, which must stay in step for the next
// call. Where the output size depends on the contents, the model is asked first, so that the
// buffer can be made to fit.
void queue_op(FuzzedDataProvider& in, QueueBlock* q, QueueModel& m) {
    char c = in.ConsumeIntegral<char>();
    switch (in.ConsumeIntegralInRange(0, 8)) {
        case 0:
            EXPECT(AddToQueue(q, c) == m.add(c, true));
            break;
        case 1:
            EXPECT(AddToQueueNoErase(q, c) == m.add(c, false));
            break;
        case 2: {
            std::string chars = in.ConsumeRandomLengthString(8);
            // The model stops at the first refused character, and the real call must report the
            // same partial count. With capacity 3 and one character held, "wxyz" adds "wx" and
            // gives 2.
            int added = 0;
            while (added < static_cast<int>(chars.size()) && m.add(chars[added], false) == 0) ++added;
            EXPECT(AddArrayToQueueNoErase(q, chars.data(), static_cast<int>(chars.size())) == added);
            break;
        }
        case 3: {
            int code = m.readable();
            char got = 0;
            EXPECT(GetFromQueue(q, &got) == code);
            if (code == 0) {
                EXPECT(got == m.held.front());
                m.held.pop_front();
            }
            break;
        }
        case 4: {
            std::string all = m.readable() == 0 ? m.text() : "";
            auto buf = buffer(all.size() + 1);
            // This read returns 0 even when the queue is empty or unusable, and then writes just
            // the NUL. The comparison covers size + 1 bytes, so NULs inside the contents are
            // checked too.
            EXPECT(GetStringFromQueue(q, buf.data()) == 0);
            EXPECT(std::string(buf.data(), all.size() + 1) == all + '\0');
            m.held.clear();
            break;
        }
        case 5: {
            int n = in.ConsumeIntegralInRange(-1, 8);
            // A negative count takes nothing, and so does an unreadable queue; otherwise it is the
            // smaller of n and what is held.
            int taken = m.readable() == 0 ? std::min<int>(std::max(n, 0), m.held.size()) : 0;
            auto buf = buffer(std::max(n, 0));
            EXPECT(GetArrayFromQueue(q, buf.data(), n) == taken);
            EXPECT(std::string(buf.data(), taken) == m.text().substr(0, taken));
            // The NUL is expected just when fewer than n characters came out. Holding "ab", n = 5
            // puts it at index 2, while n = 2 fills the buffer and leaves no room for one.
            if (taken < n) EXPECT(buf[taken] == '\0');
            m.held.erase(m.held.begin(), m.held.begin() + taken);
            break;
        }
        case 6:
        case 7: {
            int n = in.ConsumeIntegralInRange(-2, 8);
            bool whole = in.ConsumeBool();
            int code = m.readable();
            // A negative n means the whole contents, as the string form does. Looking removes
            // nothing, so the model is left unchanged in this case.
            int count = code ? 0 : whole || n < 0 ? m.held.size() : std::min<int>(n, m.held.size());
            auto buf = buffer(count + 1);
            EXPECT((whole ? LookStringInQueue(q, buf.data()) : LookArrayInQueue(q, buf.data(), n)) == code);
            // Unlike the string read above, a look at an unreadable queue returns its code and
            // must leave the buffer as it was filled.
            if (code == 0)
                EXPECT(std::string(buf.data(), count + 1) == m.text().substr(0, count) + '\0');
            else
                EXPECT(buf[0] == '#');
            break;
        }
        case 8: {
            EXPECT(GetLengthOfQueue(q) == m.capacity);
            EXPECT(GetParOfQueue(q, 3) == (m.full() ? 1 : 0));
            EXPECT(GetParOfQueue(q, -1) == m.capacity);
            if (m.capacity > 1) {
                int r = GetParOfQueue(q, 0), w = GetParOfQueue(q, 1);
                EXPECT(r >= 0 && r < m.capacity && w >= 0 && w < m.capacity);
                // The distance between the two positions in the ring reaches at most capacity - 1,
                // and the full flag supplies the last element. With capacity 4, three held gives 3
                // + 0 and four held gives 3 + 1.
                EXPECT((w - r + m.capacity) % m.capacity + GetParOfQueue(q, 3) == static_cast<int>(m.held.size()));
            }
            break;
        }
    }
}

// The back of m is the top of the stack. The capacity is passed beside it because a vector has no
// fixed limit, and it may be zero or negative.
void stack_op(FuzzedDataProvider& in, StackBlock* s, std::vector<char>& m, int capacity) {
    // Gives the code a single push must return. The 2 arises for a negative capacity, where even
    // an empty stack is already larger than allowed; capacity 0 gives 1.
    auto push = [&](char c) {
        if (static_cast<int>(m.size()) == capacity) return 1;
        if (static_cast<int>(m.size()) > capacity) return 2;
        m.push_back(c);
        return 0;
    };
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            char c = in.ConsumeIntegral<char>();
            EXPECT(AddToStack(s, c) == push(c));
            break;
        }
        case 1:
        case 2: {
            bool no_part = in.ConsumeBool();
            std::string chars = in.ConsumeRandomLengthString(8);
            int n = static_cast<int>(chars.size());
            int expected = 0;
            // The no-part form pushes everything or nothing. With capacity 5 and three held, "xyz"
            // gives -2 and changes nothing, whereas the other form pushes "xy" and returns 2.
            if (no_part && capacity - static_cast<int>(m.size()) < n)
                expected = -2;
            else
                while (expected < n && push(chars[expected]) == 0) ++expected;
            EXPECT((no_part ? AddArrayToStackNoPart(s, chars.data(), n) : AddArrayToStack(s, chars.data(), n)) ==
                   expected);
            break;
        }
        case 3: {
            char c = 0;
            // An empty stack answers 1, where an empty queue answers -1.
            int code = capacity < 1 ? -2 : m.empty() ? 1 : 0;
            EXPECT(GetFromStack(s, &c) == code);
            if (code == 0) {
                EXPECT(c == m.back());
                m.pop_back();
            }
            break;
        }
        case 4: {
            int n = in.ConsumeIntegralInRange(-1, 8);
            int popped = capacity < 1 ? 0 : std::min<int>(std::max(n, 0), m.size());
            auto buf = buffer(std::max(n, 0));
            EXPECT(GetArrayFromStack(s, buf.data(), n) == popped);
            // The characters come out in the order they were pushed, not in popping order: from
            // "abcd", n = 2 gives "cd".
            EXPECT(std::string(buf.data(), popped) == std::string(m.end() - popped, m.end()));
            m.resize(m.size() - popped);
            EXPECT(GetParOfStack(s, 0) == static_cast<int>(m.size()) && GetParOfStack(s, 1) == capacity);
            break;
        }
    }
}

// What the callback last received and how often it ran. The same type holds the model's
// expectation, so the two can be compared field by field.
struct Delivery {
    int calls = 0;
    std::string text, keyword;
} seen;

// Passed to the real scanner as its callback; copies elements 0 and 1 of the result list into
// seen. The text buffer suits the scanner's limit: a history above 999 characters is refused, so
// the text and its NUL fit in 1000 bytes.
int record(int result_list) {
    char text[1000], keyword[200];
    READonPosStrP(result_list, 0, text);
    READonPosStrP(result_list, 1, keyword);
    seen.calls++;
    seen.text = text;
    seen.keyword = keyword;
    return 0;
}

// The scanner as its interface describes it, over the queue models.
struct ScannerModel {
    // Order matters: when several keywords match at the same character, the first in the list is
    // delivered.
    std::vector<std::string> keywords;
    // Fewer than 2 makes a scan fail with -9, since a delivery needs one element for the text and
    // one for the keyword.
    int result_elements;
    QueueModel matching, history;
    Delivery expected;

    // The text is the last fed characters of the history without the keyword at its end. With
    // "xyabc" held, fed 5 and keyword "abc", it is positions 0 to 2, "xy". If the history has room
    // for 4, it holds "yabc", the start is clipped to 0 and the text is "y".
    int deliver(int& pending, long long fed, const std::string& keyword) {
        if (history.readable()) return -8;
        std::string held = history.text();
        long long from = std::max(static_cast<long long>(held.size()) - fed, 0LL);
        long long to = static_cast<long long>(held.size()) - static_cast<long long>(keyword.size());
        // The keyword can reach back into characters already delivered. With keyword "aba" and
        // input "ababa", the second match has fed 2, so from is 3 and to is 2, and the text is
        // empty.
        std::string text = to > from ? held.substr(from, to - from) : "";
        // The callback reads the text as a C string, so the expectation ends at the first NUL as
        // well.
        expected = {expected.calls + 1, text.substr(0, text.find('\0')), keyword};
        pending = 0;
        return 0;
    }

    // The order of the tests is part of what is checked, because several errors can apply at once
    // and the real scanner must report the same one. pending counts the characters since the last
    // delivery; an error leaves it unchanged.
    int scan(bool zero, bool end, char c, int& pending) {
        if (result_elements < 2) return -9;
        if (matching.capacity > 199) return -10;
        if (history.capacity > 999) return -11;
        // If the matching queue refuses the character, the history is not offered it.
        auto add = [&] { return matching.add(c, true) || history.add(c, true) ? -5 : 0; };
        if (zero) {
            // This form stores the character before it looks at the keywords, so with an empty
            // list the queues have still changed when -6 is returned. The other form tests the
            // keywords first and stores nothing.
            if (int code = add()) return code;
            if (keywords.empty()) return -6;
        } else {
            if (keywords.empty()) return -6;
            // At the end of input c is not stored. The empty keyword cuts nothing off, so all
            // pending characters still in the history are delivered.
            if (end) return deliver(pending, pending, "");
            if (int code = add()) return code;
        }
        // Reached with a matching queue of capacity 1, which accepts the character but reads as
        // empty.
        if (matching.readable()) return -7;
        std::string content = matching.text();
        // A match means the recent characters end with the keyword, so a keyword longer than the
        // matching queue's contents cannot match, and an empty one matches at once. The current
        // character is not in pending yet, hence the + 1.
        for (const std::string& k : keywords)
            if (k.size() <= content.size() && content.compare(content.size() - k.size(), k.size(), k) == 0)
                return deliver(pending, static_cast<long long>(pending) + 1, k);
        ++pending;
        return 0;
    }
};

// The top value is swapped for the oversize one, so for (14, 200) the results are -1 to 13 or 200.
// That reaches the scanner's size refusals without trying the sizes between.
int capacity_from(FuzzedDataProvider& in, int top, int oversize) {
    int c = in.ConsumeIntegralInRange(-1, top);
    return c == top ? oversize : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The scanner keeps its pending counts in these globals between calls: i_1 for the
    // six-argument form, i_2 for the other. Without the reset, an input's outcome would depend on
    // the inputs run before it.
    i_1 = i_2 = 0;
    seen = {};

    QueueModel queue_model{in.ConsumeIntegralInRange(-2, 24), {}};
    QueueBlock* queue = static_cast<QueueBlock*>(CreateQueue(queue_model.capacity));
    int stack_capacity = in.ConsumeIntegralInRange(-2, 24);
    StackBlock* stack = static_cast<StackBlock*>(CreateStack(stack_capacity));
    std::vector<char> stack_model;

    // Keywords over a small alphabet so that matches are frequent.
    ScannerModel scanner{{},
                         in.ConsumeBool() ? 2 : (in.ConsumeBool() ? 3 : 1),
                         {capacity_from(in, 14, 200), {}},
                         {capacity_from(in, 24, 1000), {}},
                         {}};
    for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
        std::string word = in.ConsumeRandomLengthString(in.ConsumeBool() ? 6 : 16);
        // The cast keeps the remainder in 0 to 2; a negative char would otherwise give a letter
        // outside a, b and c.
        for (char& ch : word) ch = static_cast<char>('a' + static_cast<unsigned char>(ch) % 3);
        scanner.keywords.push_back(word);
    }
    int keyword_list = CRbegStrP(scanner.keywords.empty() ? "" : scanner.keywords[0].c_str());
    for (size_t k = 1; k < scanner.keywords.size(); ++k) ADDendStrP(keyword_list, scanner.keywords[k].c_str());
    // Creating a list also creates its first element, so an empty keyword list is made by deleting
    // that element again.
    if (scanner.keywords.empty()) {
        StrMember* first = SEEKMemberP(keyword_list, 0);
        DELStrP(&first, 0);
    }
    int result_list = CRbegStrP("");
    for (int e = 1; e < scanner.result_elements; ++e) ADDendStrP(result_list, "");
    QueueBlock* matching = static_cast<QueueBlock*>(CreateQueue(scanner.matching.capacity));
    QueueBlock* history = static_cast<QueueBlock*>(CreateQueue(scanner.history.capacity));

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 2)) {
            case 0:
                queue_op(in, queue, queue_model);
                break;
            case 1:
                stack_op(in, stack, stack_model, stack_capacity);
                break;
            case 2: {
                // Three quarters of the picks, 0 to 191, fall on these four characters, so 5 gives
                // 'b'. The rest are used as raw bytes from 192 up.
                static const char alphabet[] = {'a', 'b', 'c', '\0'};
                uint8_t pick = in.ConsumeIntegral<uint8_t>();
                char c = pick < 192 ? alphabet[pick % 4] : static_cast<char>(pick);
                int how = in.ConsumeIntegralInRange(0, 4);  // 0: the six-argument form, 4: end of input
                bool zero = how == 0, end = how == 4;
                int& pending = zero ? i_1 : i_2;
                // The model works on a copy because the real call updates the global itself; the
                // two are compared afterwards.
                int model_pending = pending;
                int code = scanner.scan(zero, end, c, model_pending);
                EXPECT((zero ? UniversalScanner0(keyword_list, result_list, matching, history, c, record)
                             : UniversalScanner(keyword_list, result_list, matching, history, c, record, end)) == code);
                EXPECT(pending == model_pending);
                // Comparing the count also catches a missing or repeated delivery whose text and
                // keyword equal the previous ones.
                EXPECT(seen.calls == scanner.expected.calls);
                EXPECT(seen.text == scanner.expected.text && seen.keyword == scanner.expected.keyword);
                break;
            }
        }
    }

    DeleteQueue(queue);
    DeleteStack(stack);
    DeleteQueue(matching);
    DeleteQueue(history);
    DELallStrP(keyword_list);
    DELallStrP(result_list);
    return 0;
}
