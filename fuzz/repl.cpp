// Fragment operations on arbitrary texts, checked against plain std::string
// formulations, each writing into a destination of exactly the result's size.
#include <textkit.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using fuzz::check;

// Runs op into a heap buffer of exactly want.size() + 1 bytes and compares.
template <class Op>
void expect_text(const std::string& want, int want_result, Op op, const char* what) {
    // The exact size makes a single byte too many an overrun of the heap block, which the
    // sanitizer reports.
    auto dest = std::make_unique<char[]>(want.size() + 1);
    check(op(dest.get()) == want_result, what);
    check(want == dest.get(), what);
}

// Builds the text before at, then ins, then the source from resume up to limit. limit is a
// position in the source, not a length of the result: "abcdef" with "XY", at 2, resume 4, limit 5
// gives "abXYe", and limit 1 gives "a" with nothing inserted. An at beyond the end appends.
std::string splice(const std::string& s, const std::string& ins, int at, int resume, int limit) {
    const long long len = static_cast<long long>(s.size()), head = std::min<long long>(at, len);
    if (std::max(limit, 0) < head)
        return s.substr(0, static_cast<size_t>(std::max(limit, 0)));  // cut before the insertion point
    std::string out = s.substr(0, static_cast<size_t>(head)) + ins;
    const long long end = std::min<long long>(len, limit);
    // The test also keeps substr from throwing when resume lies past the end. A resume before at
    // is allowed and repeats text: "abcdef" with "XY", at 4, resume 2, limit 6 gives "abcdXYcdef".
    if (resume < end) out += s.substr(static_cast<size_t>(resume), static_cast<size_t>(end - resume));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int at = in.ConsumeIntegralInRange<int>(-2, 80);
    const int resume = in.ConsumeIntegralInRange<int>(-2, 80);
    const int limit = in.ConsumeIntegralInRange<int>(-2, 80);
    const int group = in.ConsumeIntegralInRange<int>(-1, 6);
    const std::string from = in.ConsumeRandomLengthString(8).c_str();
    const std::string to = in.ConsumeRandomLengthString(8).c_str();
    const std::string text = in.ConsumeRemainingBytesAsString().c_str();
    const char* t = text.c_str();
    const char* f = from.c_str();
    const int length = static_cast<int>(text.size());

    // Searches against std::string's.
    const auto first = text.find(from), last = text.rfind(from);
    // Empty texts are left out, so no claim is made about what these two searches return for them.
    if (!text.empty() && !from.empty()) {
        check(SearchOnFrag(t, f) == (first == std::string::npos ? -1 : static_cast<int>(first)), "SearchOnFrag");
        check(SearchOnFragLast(t, f) == (last == std::string::npos ? -1 : static_cast<int>(last)), "SearchOnFragLast");
    }
    // Here at is the position the search starts from. An empty text gives -2 even for at 0,
    // because the start is already at its end. For a valid start the check proves that the result
    // is a match, not that it is the nearest one.
    const int from_start = SearchOnFrag_1(t, f, at);
    if (at < 0)
        check(from_start == -3, "SearchOnFrag_1: -3");
    else if (at >= length)
        check(from_start == -2, "SearchOnFrag_1: -2");
    else
        check(from_start == -1 || (from_start >= at && text.compare(from_start, from.size(), from) == 0),
              "SearchOnFrag_1");
    const int bounded = SearchOnFragLast_1(t, f, limit);
    // The -1 test comes first, since the sum after it is unsigned and would wrap. A positive limit
    // is where the match must end at the latest; zero or less sets no bound.
    check(bounded == -1 || (bounded + from.size() <= text.size() && text.compare(bounded, from.size(), from) == 0 &&
                            (limit <= 0 || bounded + static_cast<int>(from.size()) <= limit)),
          "SearchOnFragLast_1");
    // The function takes writable pointers, so it gets copies and the original texts stay usable
    // below. Its result is not checked.
    std::string upper_text = text, upper_from = from;
    SearchOnFrag1(upper_text.data(), upper_from.data());

    // Splices.
    if (at >= 0 && resume >= 0)
        expect_text(
            splice(text, to, at, resume, limit), static_cast<int>(splice(text, to, at, resume, limit).size()),
            [&](char* d) { return InsSubStr(t, to.c_str(), d, at, resume, limit); }, "InsSubStr");
    if (at >= 0) {
        // A replacement is a splice that resumes where the inserted text ends, so it overwrites as
        // many characters as it brings: "abcdef" with "XY" at 2 gives "abXYef".
        const std::string want = splice(text, to, at, at + static_cast<int>(to.size()), limit);
        expect_text(
            want, static_cast<int>(want.size()), [&](char* d) { return ReplSubStr(t, to.c_str(), d, at, limit); },
            "ReplSubStr");
    }

    // Repl: left to right, never into what was inserted; untouched when nothing is replaced.
    if (!from.empty()) {
        // Continuing after each hit rules out overlapping matches: "aaa" with "aa" replaced by "b"
        // gives "ba" and a count of 1.
        std::string want;
        int count = 0;
        size_t pos = 0;
        for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size(), ++count)
            want += text.substr(pos, hit - pos) + to;
        want += text.substr(pos);
        if (count > 0) {
            expect_text(
                want, count, [&](char* d) { return Repl(t, f, to.c_str(), d); }, "Repl");
            std::string same = text;
            // The buffer must hold the longer of the two texts, as the result may outgrow the
            // source. The bytes added by resize are NULs, so the source still ends where it did.
            same.resize(std::max(text.size(), want.size()));
            check(Repl(same.data(), f, to.c_str(), same.data()) == count && want == same.c_str(), "Repl in place");
        } else {
            // One byte is enough to show a write, and anything beyond it is an overrun.
            char untouched = '#';
            check(Repl(t, f, to.c_str(), &untouched) == 0 && untouched == '#', "Repl: nothing written");
        }
    }

    // InsertChs.
    if (length > 0 && at < length) {
        std::string want;
        int counter = 0;
        for (int j = 0; j < length; ++j) {
            want += text[static_cast<size_t>(j)];
            // Counting starts after position at, and a comma follows each full group, even at the
            // end: "1234567" with at 0 and group 3 gives "1234,567,". A group of 0 or -1 is never
            // reached by the counter, so no comma is added.
            if (j > at && ++counter == group) want += ',', counter = 0;
        }
        expect_text(
            want, static_cast<int>(want.size()), [&](char* d) { return InsertChs(t, d, ',', at, group); }, "InsertChs");
    } else {
        // The null destination shows that the refusal has to come before any write.
        check(InsertChs(t, nullptr, ',', at, group) == -2, "InsertChs: -2");
    }

    // COMPstrF is antisymmetric.
    const int ab = COMPstrF(t, f), ba = COMPstrF(f, t);
    // Swapping the texts must flip the sign, so equal texts give 0 both ways. The code -3 is the
    // exception and must come back in both orders.
    check(ab == -3 ? ba == -3 : ab == -ba, "COMPstrF antisymmetric");
    return 0;
}
