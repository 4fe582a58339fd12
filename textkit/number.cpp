// Number text: validation, decimal padding and rounding, digit layout, day numbers.
#include "textkit.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_sign(char c) {
    return c == '+' || c == '-';
}

// One left-to-right pass for testnum_p and testnum_m; the first failing check
// decides. limit < 0 means no limit on the decimals. A second point and a
// final point are judged after the pass, so a decimal count past the limit
// can be reported first.
int check_number(const char* s, int limit) {
    if (!is_sign(s[0]) && !is_digit(s[0])) return 1;
    if (is_sign(s[0]) && s[1] == '.') return 1;
    int points = 0;
    long decimals = 0;
    size_t i = 1;
    for (; s[i]; ++i) {
        if (s[i] != '.' && !is_digit(s[i])) return 1;
        if (points > 0) {
            ++decimals;
            if (limit >= 0 && decimals > limit) return 2;
        }
        if (s[i] == '.') ++points;
    }
    if (points > 1 || s[i - 1] == '.') return 1;
    return 0;
}

// A number text proper: what testnum_p accepts, less a lone sign.
bool is_number_text(const char* s) {
    return testnum_p(s) == 0 && (is_digit(s[0]) || s[1]);
}

void append_zeros(char* dest, int count) {
    MakeStrCh(dest + std::strlen(dest), count, '0');
}

// Rounds half up on a reversed number text (units last, so a carry out of the
// top digit is appended). cut is the index of the most significant dropped
// digit; buf has room for one more character after its NUL.
void round_reversed(char* buf, size_t cut) {
    size_t n = std::strlen(buf);
    bool carry = buf[cut] >= '5' && buf[cut] <= '9';
    buf[cut] = '0';
    for (size_t i = cut + 1; carry; ++i) {
        char& c = buf[i];
        if (i == n) {  // past the top digit: a new leading "1"
            buf[n++] = '1';
            buf[n] = '\0';
            carry = false;
        } else if (c >= '0' && c <= '8') {
            ++c;
            carry = false;
        } else if (c == '9') {
            c = '0';
        } else if (is_sign(c)) {  // the sign stays first: "-9.9" -> "-10"
            buf[n++] = c;
            buf[n] = '\0';
            c = '1';
            carry = false;
        }  // the point is stepped over with the carry kept
    }
}

// atol of the field at date[from .. from + width).
long date_field(const char* date, int from, int width) {
    char field[5] = {};
    std::memcpy(field, date + from, static_cast<size_t>(width));
    return std::atol(field);
}

}  // namespace

extern "C" {

int testnum_l(const char* text) {
    if (!is_sign(text[0]) && !is_digit(text[0])) return 1;
    for (size_t i = 1; text[i]; ++i)
        if (!is_digit(text[i])) return 1;
    return 0;
}

int testnum_p(const char* text) {
    return check_number(text, -1);
}

int testnum_m(const char* text, unsigned char limit) {
    return check_number(text, limit);
}

int best_ecvt(const char* digits, char* dest, int point, int sign) {
    size_t out = 0;
    if (sign == 1) dest[out++] = '-';
    if (point == 0) dest[out++] = '0';
    const long long point_at = static_cast<long long>(out) + point;
    for (const char* d = digits; *d;) {
        if (static_cast<long long>(out) == point_at)
            dest[out++] = '.';
        else
            dest[out++] = *d++;
    }
    dest[out] = '\0';
    return point > 15 ? 1 : 0;
}

void app0(const char* source, char* dest) {
    const int length = CpStr(source, dest);
    const int point = DispChar(source, '.', 0);  // -2 for an empty text
    if (point < 0)
        StrCat(".00", dest);
    else if (length - point - 1 == 0)  // a text ending in its point
        StrCat("00", dest);
    else if (length - point - 1 == 1)
        StrCat("0", dest);
}

int ROUND(const char* text, char* dest, int decimals) {
    if (decimals < 0) return -1;
    if (!is_number_text(text)) return -2;
    const int length = static_cast<int>(std::strlen(text));
    const int point = DispChar(text, '.', 0);
    if (point < 0) {
        CpStr(text, dest);
        if (decimals > 0) StrCat(".", dest);
        append_zeros(dest, decimals);
        return 2;
    }
    const int frac = length - point - 1;
    if (decimals >= frac) {
        CpStr(text, dest);
        append_zeros(dest, decimals - frac);
        return 1;
    }
    std::string reversed;
    try {
        reversed.assign(static_cast<size_t>(length) + 2, '\0');
    } catch (const std::bad_alloc&) {
        return -6;
    }
    InversStr(text, reversed.data());
    round_reversed(reversed.data(), static_cast<size_t>(frac - decimals - 1));
    const int dropped = frac - decimals + (decimals == 0 ? 1 : 0);  // cut digits, and the point for 0
    InversStr(reversed.c_str() + dropped, dest);
    return 0;
}

int Del0Last(char* text) {
    if (DispChar(text, '.', 0) < 0) return 1;  // also -2 for an empty text
    DelSpaceLast(text, '0');
    DelSpaceLast(text, '.');
    return 0;
}

int datetolong(const char* date, int base) {
    static const int before_month[2][12] = {
        {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
    };
    if (strnlen(date, 10) < 10) return -2;
    const long day = date_field(date, 0, 2), month = date_field(date, 3, 2), year = date_field(date, 6, 4);
    if (month < 1 || month > 12) return -2;
    if (year < base) return -1;
    const long long y = static_cast<long long>(year) - base;
    const long long leap_days = (base % 4 == 0 && y % 4 != 0) ? y / 4 + 1 : y / 4;
    const long long days = 365 * y + leap_days + before_month[year % 4 == 0][month - 1] + day;
    return days > INT_MAX ? -2 : static_cast<int>(days);
}

}  // extern "C"
