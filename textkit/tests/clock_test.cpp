// Integer text, clock fields, date and time text, processor time.
#include <textkit.h>

#include "clock_source.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

namespace {

using testsupport::utc;

TEST(power0, Powers) {
    const struct {
        int base, exp, want;
    } cases[] = {{10, 0, 1}, {10, 4, 10000}, {2, -3, 1}, {10, 1, 10}, {-2, 3, -8}, {0, 0, 1}, {0, 2, 0}, {7, 2, 49}};
    for (const auto& c : cases) EXPECT_EQ(power0(c.base, c.exp), c.want) << c.base << "^" << c.exp;
}

TEST(INTtoSTR, DecimalTextWithinSixBytes) {
    const struct {
        int value;
        const char* want;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {100, "100"},
        {2003, "2003"},
        {99999, "99999"},
        {10000, "10000"},
        {40001, "40001"},
        {-1, ""},
        {-99999, ""},
        {100000, ""},
        {2147483647, ""},
        {-2147483647 - 1, ""},
    };
    for (const auto& c : cases) {
        char dest[8];
        std::memset(dest, '#', sizeof dest);
        INTtoSTR(c.value, dest);
        EXPECT_STREQ(dest, c.want) << c.value;
        EXPECT_EQ(std::string(dest + 6, 2), "##") << "wrote past 6 bytes for " << c.value;
    }
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        textkit::set_clock_source({});
    }
    // From now on the clock reads first, then one second later at every
    // further reading.
    void set_clock(std::time_t first) {
        textkit::set_clock_source([next = first]() mutable { return next++; });
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(Clock, DateAndTimeText) {
    const struct {
        long long when;
        char date_sep, time_sep;
        const char* date;
        const char* time;
    } cases[] = {
        {utc(2003, 3, 7, 9, 5, 3), '.', ':', "07.03.2003", "09:05:03"},
        {utc(2003, 12, 25, 23, 59, 58), '.', ':', "25.12.2003", "23:59:58"},
        {utc(2004, 1, 1, 0, 0, 0), '.', ':', "01.01.2004", "00:00:00"},
        {utc(2003, 12, 31, 23, 59, 59), '.', ':', "31.12.2003", "23:59:59"},
        {utc(2003, 3, 7, 9, 5, 3), '\0', '\0', "07032003", "090503"},
        {utc(2024, 2, 29, 12, 30, 45), '-', '-', "29-02-2024", "12-30-45"},
    };
    for (const auto& c : cases) {
        char date[16], time[16];
        std::memset(date, '#', sizeof date);
        std::memset(time, '#', sizeof time);
        GetDateAt(c.when, date, c.date_sep);
        GetTimeAt(c.when, time, c.time_sep);
        EXPECT_STREQ(date, c.date);
        EXPECT_STREQ(time, c.time);
    }
}

TEST_F(Clock, LocalTimeZoneApplies) {
    setenv("TZ", "EST5", 1);
    tzset();
    char date[16], time[16];
    GetDateAt(utc(2004, 1, 1, 3, 0, 0), date, '.');
    GetTimeAt(utc(2004, 1, 1, 3, 0, 0), time, ':');
    EXPECT_STREQ(date, "31.12.2003");
    EXPECT_STREQ(time, "22:00:00");
}

// The Now forms agree with the At forms for the same second: one reading per
// text. A second that turns over during the call is retried.
TEST_F(Clock, NowTextsRestOnOneReading) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        char date[16], time[16], want_date[16], want_time[16];
        GetDateNow(date, '.');
        GetTimeNow(time, ':');
        const int fields[] = {GetSec(), GetMin(), GetHour(), GetMday(), GetMon(), GetYear()};
        if (std::time(nullptr) != before) continue;
        GetDateAt(before, want_date, '.');
        GetTimeAt(before, want_time, ':');
        EXPECT_STREQ(date, want_date);
        EXPECT_STREQ(time, want_time);
        std::tm t{};
        gmtime_r(&before, &t);
        const int want_fields[] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(fields[i], want_fields[i]) << "field " << i;
        EXPECT_EQ(std::strlen(date), 10u);
        EXPECT_EQ(std::strlen(time), 8u);
        return;
    }
    FAIL() << "the clock kept turning over";
}

// The clock fields, each its own reading, at exact instants.
TEST_F(Clock, FieldsReadTheClock) {
    set_clock(utc(2003, 3, 7, 9, 5, 3));
    EXPECT_EQ(GetSec(), 3);
    EXPECT_EQ(GetSec(), 4);  // the next reading, a second later
    set_clock(utc(2003, 12, 31, 23, 59, 59));
    const int fields[] = {GetSec(), GetMin(), GetHour(), GetMday(), GetMon(), GetYear()};
    const int want[] = {59, 0, 0, 1, 1, 2004};  // every reading after the first is in 2004
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fields[i], want[i]) << "field " << i;
}

// At the turn of a year a text put together from three readings would mix the
// two years (31.01.2004, 23:00:01): each text rests on one reading.
TEST_F(Clock, NowTextsAtTheTurnOfAYear) {
    char date[16], time[16];
    set_clock(utc(2003, 12, 31, 23, 59, 59));
    GetDateNow(date, '.');
    EXPECT_STREQ(date, "31.12.2003");
    set_clock(utc(2003, 12, 31, 23, 59, 59));
    GetTimeNow(time, ':');
    EXPECT_STREQ(time, "23:59:59");
    GetDateNow(date, '.');  // the next reading: the new year
    EXPECT_STREQ(date, "01.01.2004");
}

TEST(ProcessorTime, WaitSpinsAtLeastN) {
    const std::clock_t begin = std::clock();
    Wait_1000(20000);  // 20 ms of processor time
    EXPECT_GE(std::clock() - begin, 20000);
    Wait_1000(0);
    Wait_1000(-5);
    EXPECT_EQ(_PerSec(), static_cast<int>(sysconf(_SC_CLK_TCK)));
    EXPECT_GT(_PerSec(), 0);
}

}  // namespace
