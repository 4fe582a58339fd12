// Number-text operations on arbitrary text: validators, ROUND, app0,
// best_ecvt, Del0Last and datetolong, each writing into a destination of
// exactly the size its contract promises, so any overrun is reported.
#include <textkit.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using fuzz::check;

// A heap buffer of exactly n bytes.
std::unique_ptr<char[]> buffer(size_t n) {
    return std::make_unique<char[]>(n);
}

// Counts every character after the first point, digit or not: "12.50" gives 2, "7." and "7" give
// 0.
size_t decimals_of(const char* s) {
    const char* point = std::strchr(s, '.');
    return point ? std::strlen(point + 1) : 0;
}

// The destination has room for the text, the decimals asked and two bytes more: "99" with 2
// decimals gets 2 + 2 + 2 = 6 bytes, which "99.00" and its NUL fill exactly. Negative decimals add
// no room, because ROUND must then refuse.
void round_text(const std::string& text, int decimals) {
    const size_t size = text.size() + static_cast<size_t>(decimals > 0 ? decimals : 0) + 2;
    auto dest = buffer(size);
    // The fill lets the refusal check below see a write to the first byte.
    std::memset(dest.get(), '#', size);
    const int r = ROUND(text.c_str(), dest.get(), decimals);
    if (decimals < 0) return check(r == -1, "ROUND: -1 for negative decimals");
    const bool digit_first = text[0] >= '0' && text[0] <= '9';
    // Reading text[0] of an empty string yields NUL, so empty text counts as no number here
    // whatever testnum_p says.
    const bool number = testnum_p(text.c_str()) == 0 && (digit_first || text.size() > 1);  // no lone sign
    check(number == (r >= 0), "ROUND: refuses exactly what is not a number text");
    if (r < 0) return check(dest[0] == '#', "ROUND: destination untouched on refusal");
    check(testnum_p(dest.get()) == 0, "ROUND: the result is a number text");
    check(decimals_of(dest.get()) == static_cast<size_t>(decimals), "ROUND: exactly the decimals asked");
    check(digit_first ? dest[0] >= '0' && dest[0] <= '9' : dest[0] == text[0], "ROUND: the sign stays first");
    if (r == 0) check(std::strlen(dest.get()) <= text.size() + 1, "ROUND: rounding adds at most a carried digit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int decimals = in.ConsumeIntegralInRange<int>(-2, 40);
    const int point = in.ConsumeIntegralInRange<int>(-3, 70);
    const int sign = in.ConsumeIntegralInRange<int>(0, 2);
    const int base = in.ConsumeIntegral<int>();
    const auto limit = in.ConsumeIntegral<unsigned char>();
    // This has to come last, since it takes whatever bytes the numbers above have left.
    const std::string text = in.ConsumeRemainingBytesAsString().c_str();  // up to the first NUL

    const int l = testnum_l(text.c_str()), p = testnum_p(text.c_str()), m = testnum_m(text.c_str(), limit);
    check(l == 0 || l == 1, "testnum_l: 0 or 1");
    check(p == 0 || p == 1, "testnum_p: 0 or 1");
    check(m == 2 || m == p, "testnum_m: testnum_p unless 2");
    // Holds in one direction: a text that testnum_p accepts may still be refused by testnum_l.
    check(l != 0 || p == 0, "testnum_l valid implies testnum_p valid");

    round_text(text, decimals);

    auto padded = buffer(text.size() + 4);
    app0(text.c_str(), padded.get());
    check(std::strlen(padded.get()) <= text.size() + 3, "app0: terminated within its room");

    auto laid = buffer(text.size() + 4);
    check(best_ecvt(text.c_str(), laid.get(), point, sign) == (point > 15), "best_ecvt: 1 only past 15");

    // The edit is made in place and does not change the string's size(), so the new length is
    // measured with strlen.
    std::string trimmed = text;
    Del0Last(trimmed.data());
    check(std::strlen(trimmed.c_str()) <= text.size(), "Del0Last: never longer");

    // The result is not compared with anything; the call just has to survive any text with any
    // base.
    datetolong(text.c_str(), base);
    return 0;
}
