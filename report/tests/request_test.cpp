// The checks of the request's values: what is a day, an address, a grouping.
#include <gtest/gtest.h>

#include "report.h"

namespace {

using report::Key;

// The form is strict: four, two and two digits with dashes, and a sign does not pass as a digit
// even where the length fits. Of the century years, 2000 has a 29 February and 1900 has not. The
// year 0999 is refused, 1000 accepted.
TEST(ReportRequest, Days) {
    struct Case {
        const char* text;
        bool real;
    } cases[] = {
        {"2024-02-29", true},   {"2023-02-29", false}, {"2000-02-29", true},  {"1900-02-29", false},
        {"2024-04-31", false},  {"2024-12-31", true},  {"2024-13-01", false}, {"2024-00-10", false},
        {"2024-01-00", false},  {"2024-1-5", false},   {"24-01-05", false},   {"2024/01/05", false},
        {"2024-01-05x", false}, {"+024-01-05", false}, {"2024-01-+5", false}, {"0999-12-31", false},
        {"1000-01-01", true},   {"", false},
    };
    for (const auto& [text, real] : cases) {
        const auto day = report::parse_day(text);
        EXPECT_EQ(day.has_value(), real) << text;
        // Reading an empty optional is undefined, so the text is compared just for accepted days.
        if (day) {
            EXPECT_EQ(*day, text);
        }
    }
}

// The result is the normal spelling, not the input: hex digits in lower case and the run of zero
// groups shortened to "::". Blanks around an address are refused, not trimmed.
TEST(ReportRequest, Addresses) {
    EXPECT_EQ(report::parse_address("192.168.0.5"), "192.168.0.5");
    EXPECT_EQ(report::parse_address("2001:DB8:0:0:0:0:0:1"), "2001:db8::1");
    for (const char* bad :
         {"192.168.0", "192.168.0.256", "192.168.0.5 ", " 192.168.0.5", "host", "1.2.3.4.5", "192.168.0.5'", "::g", ""})
        EXPECT_FALSE(report::parse_address(bad)) << bad;
}

// Bits behind the prefix length are cleared for `first` and set for `last`: a /63 leaves one bit
// of the fourth group free, so 2 runs to 3. A full length, or none given, means a single address
// and is shown without its length.
TEST(ReportRequest, Prefixes) {
    struct Case {
        const char *text, *shown, *first, *last;
        bool v6, single;
    } cases[] = {
        {"192.168.1.77/24", "192.168.1.0/24", "192.168.1.0", "192.168.1.255", false, false},
        {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.1", false, true},
        {"10.0.0.1/32", "10.0.0.1", "10.0.0.1", "10.0.0.1", false, true},
        {"10.1.2.3/0", "0.0.0.0/0", "0.0.0.0", "255.255.255.255", false, false},
        {"172.16.0.0/12", "172.16.0.0/12", "172.16.0.0", "172.31.255.255", false, false},
        {"2001:db8::/48", "2001:db8::/48", "2001:db8::", "2001:db8:0:ffff:ffff:ffff:ffff:ffff", true, false},
        {"2001:DB8:1:2::9/63", "2001:db8:1:2::/63", "2001:db8:1:2::", "2001:db8:1:3:ffff:ffff:ffff:ffff", true, false},
        {"fe80::1/128", "fe80::1", "fe80::1", "fe80::1", true, true},
    };
    for (const Case& c : cases) {
        const auto p = report::parse_prefix(c.text);
        // ASSERT ends the test here, because the lines below read through `p`.
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->text, c.shown) << c.text;
        EXPECT_EQ(p->first, c.first) << c.text;
        EXPECT_EQ(p->last, c.last) << c.text;
        EXPECT_EQ(p->v6, c.v6) << c.text;
        EXPECT_EQ(p->single, c.single) << c.text;
    }
    // The length must be digits within the family's range, 32 or 128 at most. "0008" is refused
    // although its value would fit.
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/ 8", "10.0.0.0/08x",
                            "10.0.0/8", "/8", "10.0.0.0/8/8", "10.0.0.0/0008"})
        EXPECT_FALSE(report::parse_prefix(bad)) << bad;
}

TEST(ReportRequest, RelativeDays) {
    using namespace std::chrono;
    // A fixed date keeps the results the same on any day of running. The day after a leap day puts
    // yesterday on 29 February, and 366 days back lands on the same date a year earlier.
    const year_month_day today = 2024y / March / 1d;
    struct Case {
        const char* text;
        bool end;
        const char* day;  // nullptr: refused
    } cases[] = {
        {"today", false, "2024-03-01"},      {"yesterday", false, "2024-02-29"}, {"-0d", false, "2024-03-01"},
        {"-1d", true, "2024-02-29"},         {"-366d", false, "2023-03-01"},     {"this-month", false, "2024-03-01"},
        {"this-month", true, "2024-03-31"},  {"last-month", false, "2024-02-01"}, {"last-month", true, "2024-02-29"},
        {"2023-12-31", true, "2023-12-31"},  {"-d", false, nullptr},             {"-1", false, nullptr},
        {"1d", false, nullptr},              {"-1dd", false, nullptr},           {"-+1d", false, nullptr},
        {"-9999999999d", false, nullptr},    {"Today", false, nullptr},          {"", false, nullptr},
    };
    // `end` chooses between the first and last day of a month word; a word that names one day
    // gives that day either way. A count too large for 32 bits is refused like a malformed one.
    for (const Case& c : cases) {
        const auto day = report::parse_date(c.text, today, c.end);
        EXPECT_EQ(day.has_value(), c.day != nullptr) << c.text;
        // Both sides are checked, since a mismatch above does not stop the test and a null `day`
        // text cannot be compared.
        if (day && c.day) {
            EXPECT_EQ(*day, c.day) << c.text;
        }
    }
    // Last month of January is December of the year before.
    EXPECT_EQ(report::parse_date("last-month", 2025y / January / 15d, true), "2024-12-31");
    // The start of the range has to step back over the year as well.
    EXPECT_EQ(report::parse_date("last-month", 2025y / January / 15d, false), "2024-12-01");
}

TEST(ReportRequest, Groupings) {
    using Keys = std::vector<Key>;
    EXPECT_EQ(report::parse_grouping("owner"), Keys{Key::owner});
    // The keys keep the order they were written in. The extra parentheses stop the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ(report::parse_grouping("day,owner"), (Keys{Key::day, Key::owner}));
    EXPECT_EQ(report::parse_grouping("port,protocol"), (Keys{Key::port, Key::protocol}));
    EXPECT_EQ(report::parse_grouping("service,hour"), (Keys{Key::service, Key::hour}));
    EXPECT_EQ(report::parse_grouping("gateway,direction"), (Keys{Key::gateway, Key::direction}));
    EXPECT_EQ(report::parse_grouping("remote,month"), (Keys{Key::remote, Key::month}));
    // Refused are empty parts, a repeated key, three keys, other letter case and unknown words.
    for (const char* bad : {"", "owner,", ",owner", "owner,owner", "owner,day,port", "Owner", "owner day", "minute",
                            "hour,day,month"})
        EXPECT_FALSE(report::parse_grouping(bad)) << bad;
    EXPECT_EQ(report::parse_format("html"), report::Format::html);
    EXPECT_FALSE(report::parse_format("xml"));
}

}  // namespace
