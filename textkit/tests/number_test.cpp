// Number text: validation, formatting, rounding, day numbers.
#include <textkit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(testnum, Validators) {
    // 0 means accepted and 1 refused. A sign may lead, and a sign alone passes both checks.
    // testnum_p also takes one point, but only with digits on both sides, so "5." and ".5" fail.
    const struct {
        const char* text;
        int l, p;  // testnum_l, testnum_p
    } cases[] = {
        {"456", 0, 0}, {"-7", 0, 0},  {"+", 0, 0},     {"-", 0, 0},   {"", 1, 1},     {"1.5", 1, 0},
        {"12a", 1, 1}, {" 1", 1, 1},  {"-0.25", 1, 0}, {"+3", 0, 0},  {".5", 1, 1},   {"5.", 1, 1},
        {"-.5", 1, 1}, {"+.5", 1, 1}, {"1.2.3", 1, 1}, {"1e5", 1, 1}, {"1..2", 1, 1}, {"1-2", 1, 1},
        {"+-1", 1, 1}, {"0", 0, 0},   {".", 1, 1},     {"9.", 1, 1},  {"1 ", 1, 1},   {"007.10", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testnum_l(c.text), c.l) << "testnum_l '" << c.text << "'";
        EXPECT_EQ(testnum_p(c.text), c.p) << "testnum_p '" << c.text << "'";
    }
}

TEST(testnum, LimitOnDecimalsDecidesWhenItFailsFirst) {
    // A result of 2 means too many characters after the point and 1 a malformed text. "1.2.3" with
    // limit 2 gives 2, because three characters follow the first point; limit 5 lets them through
    // and the second point then gives 1. In "x.123" the bad front part is met first, so it is 1
    // even with limit 0.
    const struct {
        const char* text;
        // As a character type it is cast to int in the failure message, which would otherwise show
        // a character instead of the number.
        unsigned char limit;
        int want;
    } cases[] = {
        {"1.25", 2, 0}, {"1.255", 2, 2}, {"1.234x", 2, 2}, {"1.2.3", 2, 2},  {"1.2.3", 5, 1},
        {"12", 0, 0},   {"1.5", 0, 2},   {"1.2x", 5, 1},   {"x.123", 0, 1},  {"-.123", 0, 1},
        {"5.", 3, 1},   {"", 3, 1},      {"-", 0, 0},      {"1.25", 255, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testnum_m(c.text, c.limit), c.want) << "'" << c.text << "' limit " << int(c.limit);
}

TEST(best_ecvt, LaysOutTheDigits) {
    // point is the number of digits before the decimal point: 2 turns "987" into "98.7", and 0
    // puts "0." in front. A negative point, or one at or past the last digit, adds neither a point
    // nor zeros. Above 15 the result is 1, but the text is still written. Only a sign of exactly 1
    // gives a minus.
    const struct {
        const char* digits;
        int point, sign;
        const char* want;
        int result;
    } cases[] = {
        {"987", 2, 0, "98.7", 0},
        {"987", 2, 1, "-98.7", 0},
        {"456", 0, 0, "0.456", 0},
        {"456", 0, 1, "-0.456", 0},
        {"456", 3, 0, "456", 0},
        {"456", 5, 0, "456", 0},
        {"456", 1, 0, "4.56", 0},
        {"456", -2, 0, "456", 0},
        {"456", 16, 0, "456", 1},
        {"456", 15, 0, "456", 0},
        {"456", 1, 2, "4.56", 0},
        {"", 0, 1, "-0", 0},
        {"1234567890123456789", 16, 0, "1234567890123456.789", 1},
    };
    for (const auto& c : cases) {
        char dest[32];
        EXPECT_EQ(best_ecvt(c.digits, dest, c.point, c.sign), c.result) << c.digits << " " << c.point;
        EXPECT_STREQ(dest, c.want) << c.digits << " " << c.point << " sign " << c.sign;
    }
}

TEST(app0, PadsToTwoDecimals) {
    // Two decimals are the least, not the most: "5.255" keeps its three.
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"5", "5.00"},      {"5.5", "5.50"},   {"5.25", "5.25"},
        {"5.255", "5.255"}, {"-12", "-12.00"}, {"5.", "5.00"},  // a final point: terminated and padded
        {"", ".00"},
    };
    for (const auto& c : cases) {
        char dest[16];
        // Without this fill a missing terminator could go unnoticed on an array that happened to
        // hold zeros.
        std::memset(dest, '#', sizeof dest);
        app0(c.text, dest);
        EXPECT_STREQ(dest, c.want) << c.text;
    }
}

struct RoundCase {
    const char* text;
    int decimals;
    const char* want;
    // 0 means digits were dropped, 1 that the text had no more decimals than asked for, and 2 that
    // it had no point at all. Negative values are refusals.
    int result;
};

TEST(ROUND, RoundsHalfUpAndPads) {
    // A half goes away from zero, so "-0.5" becomes "-1". Carries cross the point and may add a
    // digit behind the sign: "-99.95" to one decimal becomes "-100.0".
    const RoundCase cases[] = {
        {"1.25", 1, "1.3", 0},       {"1.24", 1, "1.2", 0},      {"0.95", 1, "1.0", 0},     {"9.96", 1, "10.0", 0},
        {"2.5", 0, "3", 0},          {"-9.9", 0, "-10", 0},      {"+9.5", 0, "+10", 0},     {"12", 2, "12.00", 2},
        {"12", 0, "12", 2},          {"1.5", 3, "1.500", 1},     {"1.5", 1, "1.5", 1},      {"2.4", 0, "2", 0},
        {"-1.25", 1, "-1.3", 0},     {"99.999", 2, "100.00", 0}, {"0.004", 2, "0.00", 0},   {"0.005", 2, "0.01", 0},
        {"-0.5", 0, "-1", 0},        {"9.5", 0, "10", 0},        {"1.2345", 3, "1.235", 0}, {"-99.95", 1, "-100.0", 0},
        {"123.454", 2, "123.45", 0},
    };
    for (const auto& c : cases) {
        char dest[32];
        EXPECT_EQ(ROUND(c.text, dest, c.decimals), c.result) << c.text << " to " << c.decimals;
        EXPECT_STREQ(dest, c.want) << c.text << " to " << c.decimals;
    }
}

TEST(ROUND, RefusesWhatItCannotRoundAndLeavesTheDestination) {
    // A negative number of decimals gives -1, and a text that is not a plain number gives -2. A
    // lone sign is refused here, although testnum_l and testnum_p accept it.
    const RoundCase cases[] = {
        {"1.25", -1, "", -1}, {"12", -5, "", -1}, {"", 2, "", -2},     {"-", 1, "", -2},  {"+", 0, "", -2},
        {"1.2.3", 1, "", -2}, {"abc", 1, "", -2}, {"1.x5", 1, "", -2}, {"5.", 1, "", -2}, {".5", 0, "", -2},
    };
    for (const auto& c : cases) {
        char dest[8] = "keep";
        EXPECT_EQ(ROUND(c.text, dest, c.decimals), c.result) << "'" << c.text << "' to " << c.decimals;
        EXPECT_STREQ(dest, "keep") << c.text;
    }
}

TEST(ROUND, LongTexts) {
    // 60 nines round up into a new leading digit; the carry runs the full length.
    const std::string nines(60, '9');
    const std::string text = "-" + nines + "." + nines;
    // The text has 122 bytes, so this leaves 126; the rounded result needs 66 and a NUL.
    std::string dest(text.size() + 4, '#');
    EXPECT_EQ(ROUND(text.c_str(), dest.data(), 3), 0);
    EXPECT_STREQ(dest.c_str(), ("-1" + std::string(60, '0') + ".000").c_str());
}

TEST(Del0Last, StripsTrailingZerosAfterAPoint) {
    // The result tells whether there was a point, not whether anything changed: "1.5" gives 0 and
    // "100" gives 1 with its zeros kept. A point left with nothing behind it goes too, so "2.000"
    // becomes "2".
    const struct {
        const char* text;
        const char* want;
        int result;
    } cases[] = {
        {"1.500", "1.5", 0}, {"2.000", "2", 0}, {"10.00", "10", 0},  {"0.0", "0", 0},    {"100", "100", 1},
        {"", "", 1},         {"1.5", "1.5", 0}, {"1.05", "1.05", 0}, {"100.", "100", 0}, {".000", "", 0},
    };
    for (const auto& c : cases) {
        // Del0Last edits in place, so it gets a writable copy instead of the literal.
        std::string text = c.text;
        EXPECT_EQ(Del0Last(text.data()), c.result) << c.text;
        // The string's own size does not follow the shortening, so the comparison goes by the NUL.
        EXPECT_STREQ(text.c_str(), c.want) << c.text;
    }
}

TEST(datetolong, DayNumbers) {
    // The first day of the base year is day 1. For 01.03.2004 from 2000, the four years before it
    // have 1461 days, January and February 60, and the day itself makes 1522. The separator may
    // also be '-'.
    const struct {
        const char* date;
        // -1 marks a year before the base and -2 a refused argument. In the last row, year minus
        // base would not fit in an int.
        int base, want;
    } cases[] = {
        {"01.01.2000", 2000, 1},
        {"31.12.2000", 2000, 366},
        {"15.06.2003", 2000, 1262},
        {"01.03.2004", 2000, 1522},
        {"01-03-2004", 2000, 1522},
        {"01.01.1999", 2000, -1},
        {"01.01.2005", 2003, 731},
        {"01.03.2001", 2001, 60},
        {"29.02.2004", 2004, 60},
        {"01.01.2001", 2000, 367},
        {"31.12.2099", 2000, 36525},
        // outside what a date text can say: refused, never read past the text
        {"01.13.2000", 2000, -2},
        {"01.00.2000", 2000, -2},
        {"01.01.200", 2000, -2},
        {"", 2000, -2},
        {"01.01.2000", -2147483647 - 1, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(datetolong(c.date, c.base), c.want) << c.date << " base " << c.base;
}

}  // namespace
