// The word splitters and character searches over fuzzed texts, checked
// against plain std::string formulations of their rules, each writing into a
// heap destination of exactly the size its contract names.
#include <textkit.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz::check;

// Words (runs of non-separators), segments (a word with the separators before
// it, the separators at the end forming the last one) and fields (what lies
// between separators, the text after the last one only if not empty).
std::vector<std::string> words(const std::string& t, char sep) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size();) {
        while (i < t.size() && t[i] == sep) ++i;
        const size_t b = i;
        while (i < t.size() && t[i] != sep) ++i;
        // Separators at the end leave i == b and add no empty word.
        if (i > b) out.push_back(t.substr(b, i - b));
    }
    return out;
}

std::vector<std::string> segments(const std::string& t, char sep) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size();) {
        const size_t b = i;
        while (i < t.size() && t[i] == sep) ++i;
        while (i < t.size() && t[i] != sep) ++i;
        out.push_back(t.substr(b, i - b));
        // Drops the one separator that ended the word, so it belongs to no segment: with ','
        // "a,,b" gives "a" and ",b", and "a," gives just "a".
        ++i;
    }
    return out;
}

std::vector<std::string> fields(const std::string& t, char sep) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size();) {
        const size_t b = i;
        while (i < t.size() && t[i] != sep) ++i;
        out.push_back(t.substr(b, i - b));
        // Steps over the closing separator: "a,,b" gives "a", "" and "b", while in "a," i becomes
        // 2, the size, and no empty field follows.
        ++i;
    }
    return out;
}

// n counts from 1. fn must return 0 with piece n in dest, -1 with an empty string when there are
// fewer pieces, and -2 with dest[0] unchanged when n is 0 or less.
void numbered(int (*fn)(const char*, char*, char, int), const std::vector<std::string>& want, const std::string& t,
              char sep, int n, const char* what) {
    auto dest = std::make_unique<char[]>(t.size() + 1);
    dest[0] = '#';
    const int r = fn(t.c_str(), dest.get(), sep, n);
    if (n <= 0) return check(r == -2 && dest[0] == '#', what);
    const bool exists = static_cast<size_t>(n) <= want.size();
    check(r == (exists ? 0 : -1) && (exists ? want[static_cast<size_t>(n) - 1] : std::string()) == dest.get(), what);
}

int position(size_t at) {
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange<int>(-1, 20);
    const int start = in.ConsumeIntegralInRange<int>(-2, 40);
    const char sep = in.ConsumeBool() ? in.ConsumeIntegral<char>() : ',';
    // c_str() ends the text at its first NUL, so the std::string rules and the C functions see the
    // same characters. This call comes last because it takes all the bytes left.
    const std::string text = in.ConsumeRemainingBytesAsString().c_str();
    const char* t = text.c_str();
    const int length = static_cast<int>(text.size());

    numbered(CpWordN, words(text, sep), text, sep, n, "CpWordN");
    numbered(CpWord1N, segments(text, sep), text, sep, n, "CpWord1N");
    numbered(CpWord0N, fields(text, sep), text, sep, n, "CpWord0N");

    // Walking the text with the single steps yields the same words.
    const struct {
        int (*step)(const char*, char*, char, int);
        std::vector<std::string> all;
        const char* what;
    } walks[] = {{CpWord, words(text, sep), "CpWord walk"},
                 {CpWord1, segments(text, sep), "CpWord1 walk"},
                 {CpWord0, fields(text, sep), "CpWord0 walk"}};
    for (const auto& [step, all, what] : walks) {
        std::vector<std::string> got;
        auto dest = std::make_unique<char[]>(text.size() + 1);
        // A positive result is where the next step starts; zero or less ends the walk, and dest is
        // then not taken as a piece.
        for (int p = 0; (p = step(t, dest.get(), sep, p)) > 0;) got.push_back(dest.get());
        check(got == all, what);
    }
    if (start >= 0 && start < length) {
        // Room for the text from start on and its NUL, the longest word possible here.
        auto dest = std::make_unique<char[]>(text.size() - static_cast<size_t>(start) + 1);
        check(CpWord(t, dest.get(), sep, start) >= 0, "CpWord from start");
    } else {
        // One byte is enough, as even an empty string would replace the marker. Empty text comes
        // here for every start.
        char untouched = '#';
        check(CpWord(t, &untouched, sep, start) == -1 && CpWord0(t, &untouched, sep, start) == -1 &&
                  CpWord1(t, &untouched, sep, start) == -1 && untouched == '#',
              "single steps: -1 outside the text");
    }

    // Character positions.
    const char ch = sep;
    // The negative test comes first, so -3 holds on empty text too, where start 0 gives -2.
    const int range = start < 0 ? -3 : start >= length ? -2 : 0;
    if (range) {
        check(
            DispChar(t, ch, start) == range && DispChar1(t, ch, start) == range && DispCharLast(t, ch, start) == range,
            "DispChar range");
    } else {
        // DispChar1 counts from the beginning of the text, the other two from start: in "a,b,c"
        // with ',' and start 2, first and last are 3, so the results are 3, 1 and 1. With start 4,
        // last lies before start, which counts as no match.
        const int first = position(text.find(ch, static_cast<size_t>(start))), last = position(text.rfind(ch));
        check(DispChar1(t, ch, start) == first, "DispChar1");
        check(DispChar(t, ch, start) == (first < 0 ? -1 : first - start), "DispChar");
        check(DispCharLast(t, ch, start) == (last < start ? -1 : last - start), "DispCharLast");
    }
    const int limit = n < 0 ? -1 : start;
    // A negative limit searches the whole text; otherwise limit is exclusive: in "a,b" limit 1
    // finds no ',' and limit 2 finds it at 1.
    const size_t bound = limit < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(std::max(limit, 0)));
    check(DispCharLast1(t, ch, limit) == position(text.substr(0, bound).rfind(ch)), "DispCharLast1");
    check(CountChars(t, ch) == static_cast<int>(std::count(text.begin(), text.end(), ch)), "CountChars");
    return 0;
}
