// The four formats on a report made by hand: alignment, quoting, escaping,
// the total line and the chart bars.
#include <gtest/gtest.h>

#include "report.h"

namespace {

using report::Key;
using report::Report;
using report::Row;

// Nothing is computed here: the share arrives as finished text, and group_bytes and day_bytes must
// agree with the other rows as the test lays them out. An empty optional among the keys is a
// missing value; day_bytes stays 0 where no day key is in play.
Row row(std::vector<std::optional<std::string>> keys, std::uint64_t packets, std::uint64_t bytes, std::string share,
        std::uint64_t group_bytes, std::uint64_t day_bytes = 0) {
    Row r;
    r.keys = std::move(keys);
    r.packets = packets;
    r.bytes = bytes;
    r.share = std::move(share);
    r.group_bytes = group_bytes;
    r.day_bytes = day_bytes;
    return r;
}

// The columns come from report_columns(), so each row needs one value per column, not per key:
// protocol,port takes rows of three values, because the protocol key yields both a number and a
// name. The totals are passed in, not summed from the rows.
Report make(std::vector<Key> by, std::vector<Row> rows, std::uint64_t packets, std::uint64_t bytes) {
    Report r;
    r.request.by = by;
    r.columns = report::report_columns(by);
    r.rows = std::move(rows);
    r.total_packets = packets;
    r.total_bytes = bytes;
    return r;
}

// Names that each format must carry intact: a comma, a quote, markup, a
// multi-byte letter, a line break.
Report awkward() {
    // With a single key each row is a group of its own, so group_bytes repeats bytes. The totals
    // fit the rows: 1500 + 500 + 0 bytes make 2000, of which 1500 are 75.0 percent.
    return make({Key::owner},
                {row({"Zoë, \"the\" <admin>"}, 2, 1500, "75.0", 1500), row({std::nullopt}, 1, 500, "25.0", 500),
                 row({"two\nlines"}, 1, 0, "0.0", 0)},
                4, 2000);
}

TEST(ReportFormats, TextAlignsByCharacters) {
    // The longest name has 18 characters but 19 bytes, as ë takes two in UTF-8; padding by bytes
    // would push its figures one place out of line.
    EXPECT_EQ(report::format_text(awkward()),
              "owner               packets  bytes   share\n"
              "Zoë, \"the\" <admin>        2   1500   75.0%\n"
              "(unknown)                 1    500   25.0%\n"
              "two?lines                 1      0    0.0%\n"
              "(total)                   4   2000  100.0%\n");
}

TEST(ReportFormats, TextEmptyAndTwoLevels) {
    EXPECT_EQ(report::format_text(make({Key::address, Key::day}, {}, 0, 0)),
              "address  owner  day  packets  bytes  share\n"
              "(total)                    0      0   0.0%\n");
    // Number keys and their heading stand right; a missing port is a label, left.
    EXPECT_EQ(report::format_text(make({Key::port},
                                       {row({"80"}, 1, 60, "60.0", 60), row({"8080"}, 1, 40, "40.0", 40),
                                        row({std::nullopt}, 1, 0, "0.0", 0)},
                                       3, 100)),
              "     port  packets  bytes   share\n"
              "       80        1     60   60.0%\n"
              "     8080        1     40   40.0%\n"
              "(not TCP)        1      0    0.0%\n"
              "(total)          3    100  100.0%\n");
}

TEST(ReportFormats, CsvQuotesAndEndsInCrLf) {
    // The line break inside a name stays a bare LF within its quotes, while each record ends in CR
    // LF.
    EXPECT_EQ(report::format_csv(awkward()),
              "owner,packets,bytes,share\r\n"
              "\"Zoë, \"\"the\"\" <admin>\",2,1500,75.0\r\n"
              "(unknown),1,500,25.0\r\n"
              "\"two\nlines\",1,0,0.0\r\n"
              "(total),4,2000,100.0\r\n");
}

TEST(ReportFormats, JsonEscapesAndMarksTheTotal) {
    // A missing owner is null here, not the label "(unknown)", so it can't be confused with a real
    // name; the total is told apart by its own "total" member.
    EXPECT_EQ(report::format_json(awkward()),
              "[\n"
              "  {\"owner\": \"Zoë, \\\"the\\\" <admin>\", \"packets\": 2, \"bytes\": 1500, \"share\": 75.0},\n"
              "  {\"owner\": null, \"packets\": 1, \"bytes\": 500, \"share\": 25.0},\n"
              "  {\"owner\": \"two\\u000alines\", \"packets\": 1, \"bytes\": 0, \"share\": 0.0},\n"
              "  {\"total\": true, \"packets\": 4, \"bytes\": 2000, \"share\": 100.0}\n"
              "]\n");
    // Number columns appear without quotes, and a missing number is null as well.
    const Report protocols =
        make({Key::protocol, Key::port},
             {row({"6", "TCP", "80"}, 1, 60, "100.0", 60), row({"17", "UDP", std::nullopt}, 1, 0, "0.0", 0)}, 2, 60);
    EXPECT_EQ(report::format_json(protocols),
              "[\n"
              "  {\"protocol\": 6, \"name\": \"TCP\", \"port\": 80, \"packets\": 1, \"bytes\": 60, \"share\": 100.0},\n"
              "  {\"protocol\": 17, \"name\": \"UDP\", \"port\": null, \"packets\": 1, \"bytes\": 0, \"share\": 0.0},\n"
              "  {\"total\": true, \"packets\": 2, \"bytes\": 60, \"share\": 100.0}\n"
              "]\n");
}

TEST(ReportFormats, HtmlEscapesEveryName) {
    const std::string page = report::format_html(awkward());
    EXPECT_NE(page.find("<td>Zoë, &quot;the&quot; &lt;admin&gt;</td>"), std::string::npos) << page;
    // This searches the whole page, so a name left raw outside the table cell would fail too.
    EXPECT_EQ(page.find("<admin>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

// The rows agree with their sums: ann has 300 + 100 = 400 bytes, and 2024-01-01 has 100 + 200 =
// 300.
TEST(ReportFormats, ChartsPerGroupAndPerDay) {
    // owner,day: rows of one owner stand together; the day chart sums the rows shown.
    const Report r = make(
        {Key::owner, Key::day},
        {row({"ann", "2024-01-02"}, 1, 300, "50.0", 400, 300), row({"ann", "2024-01-01"}, 1, 100, "16.7", 400, 300),
         row({std::nullopt, "2024-01-01"}, 1, 200, "33.3", 200, 300)},
        3, 600);
    const auto charts = report::report_charts(r);
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_EQ(charts[0].title, "Bytes per owner");
    ASSERT_EQ(charts[0].bars.size(), 2u);
    EXPECT_EQ(charts[0].bars[0].label, "ann");
    // Two rows of ann give one bar with the group's 400 bytes, not a bar per row.
    EXPECT_EQ(charts[0].bars[0].bytes, 400u);
    EXPECT_EQ(charts[0].bars[1].label, "(unknown)");
    EXPECT_EQ(charts[1].title, "Bytes per day");
    ASSERT_EQ(charts[1].bars.size(), 2u);
    // Days run in calendar order, although the first row holds the later day.
    EXPECT_EQ(charts[1].bars[0].label, "2024-01-01");
    EXPECT_EQ(charts[1].bars[1].label, "2024-01-02");

    // day,owner and a single key: one chart.
    EXPECT_EQ(report::report_charts(make({Key::day, Key::owner}, {}, 0, 0)).size(), 1u);
    EXPECT_EQ(report::report_charts(awkward()).front().bars.size(), 3u);
}

}  // namespace
