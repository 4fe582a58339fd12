// Integer text, local clock fields, date and time text, processor time.
#include "textkit.h"

#include "clock_source.h"

#include <ctime>
#include <unistd.h>
#include <utility>

namespace {

std::function<std::time_t()>& clock_source() {
    static std::function<std::time_t()> source;  // empty: the system clock
    return source;
}

std::tm local(std::time_t when) {
    std::tm fields{};
    localtime_r(&when, &fields);
    return fields;
}

std::tm now() {
    return local(textkit::read_clock());
}

// Three fields joined by sep (nothing for NUL); fields below 10 get a leading
// "0", except a last field that is a year.
void join(char* dest, char sep, const int (&fields)[3], bool year_last) {
    const char separator[2] = {sep, '\0'};
    char digits[6];
    dest[0] = '\0';
    for (int i = 0; i < 3; ++i) {
        if (fields[i] <= 9 && !(year_last && i == 2)) StrCat("0", dest);
        INTtoSTR(fields[i], digits);
        StrCat(digits, dest);
        if (i < 2) StrCat(separator, dest);
    }
}

}  // namespace

std::time_t textkit::read_clock() {
    const auto& source = clock_source();
    return source ? source() : std::time(nullptr);
}

void textkit::set_clock_source(std::function<std::time_t()> source) {
    clock_source() = std::move(source);
}

extern "C" {

// ---- integer text ----

int power0(int base, int exp) {
    unsigned result = 1;
    for (; exp > 0; --exp) result *= static_cast<unsigned>(base);
    return static_cast<int>(result);
}

void INTtoSTR(int value, char* dest) {
    if (value < 0 || value > 99999) {
        dest[0] = '\0';
        return;
    }
    int length = 0;
    for (int exp = 4; exp >= 0; --exp) {
        const int p = power0(10, exp), digit = value / p;
        value -= digit * p;
        if (length > 0 || digit > 0 || exp == 0) dest[length++] = static_cast<char>('0' + digit);
    }
    dest[length] = '\0';
}

// ---- clock fields ----

int GetSec(void) {
    return now().tm_sec;
}
int GetMin(void) {
    return now().tm_min;
}
int GetHour(void) {
    return now().tm_hour;
}
int GetMday(void) {
    return now().tm_mday;
}
int GetMon(void) {
    return now().tm_mon + 1;
}
int GetYear(void) {
    return now().tm_year + 1900;
}

// ---- date and time text ----

void GetDateAt(long long when, char* dest, char sep) {
    const std::tm t = local(static_cast<std::time_t>(when));
    join(dest, sep, {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900}, true);
}

void GetTimeAt(long long when, char* dest, char sep) {
    const std::tm t = local(static_cast<std::time_t>(when));
    join(dest, sep, {t.tm_hour, t.tm_min, t.tm_sec}, false);
}

void GetDateNow(char* dest, char sep) {
    GetDateAt(textkit::read_clock(), dest, sep);
}
void GetTimeNow(char* dest, char sep) {
    GetTimeAt(textkit::read_clock(), dest, sep);
}

// ---- processor time ----

void Wait_1000(int n) {
    const std::clock_t begin = std::clock();
    if (begin == static_cast<std::clock_t>(-1)) return;  // no processor clock: nothing to wait on
    while (std::clock() - begin < n) {
    }
}

int _PerSec(void) {
    return static_cast<int>(sysconf(_SC_CLK_TCK));
}

}  // extern "C"
