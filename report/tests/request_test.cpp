// The checks of the request's values: what is a day, an address, a grouping.
#include <gtest/gtest.h>

#include "report.h"

namespace {

using report::Key;

TEST(ReportRequest, Days) {
    // February 29 is tried on both century rules: 2000 is a leap year, 1900 is not. The entries
    // with a plus sign have the right length, so they fail only if signs are refused where digits
    // belong. The earliest year accepted is 1000.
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
        if (day) {
            EXPECT_EQ(*day, text);
        }
    }
}

TEST(ReportRequest, Addresses) {
    EXPECT_EQ(report::parse_address("192.168.0.5"), "192.168.0.5");
    // Nothing is trimmed or completed: a blank on either side, a missing part or a part above 255
    // refuses the text.
    for (const char* bad :
         {"192.168.0", "192.168.0.256", "192.168.0.5 ", " 192.168.0.5", "host", "1.2.3.4.5", "192.168.0.5'", "::1", ""})
        EXPECT_FALSE(report::parse_address(bad)) << bad;
}

TEST(ReportRequest, Groupings) {
    using Keys = std::vector<Key>;
    EXPECT_EQ(report::parse_grouping("owner"), Keys{Key::owner});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(report::parse_grouping("day,owner"), (Keys{Key::day, Key::owner}));
    EXPECT_EQ(report::parse_grouping("port,protocol"), (Keys{Key::port, Key::protocol}));
    // A grouping is one or two different keys, in lower case and joined by a comma alone.
    for (const char* bad : {"", "owner,", ",owner", "owner,owner", "owner,day,port", "Owner", "owner day", "hour"})
        EXPECT_FALSE(report::parse_grouping(bad)) << bad;
    EXPECT_EQ(report::parse_format("html"), report::Format::html);
    EXPECT_FALSE(report::parse_format("xml"));
}

}  // namespace
