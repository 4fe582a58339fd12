// The four formats on a report made by hand: alignment, quoting, escaping,
// units, the total line and the chart bars.
#include <gtest/gtest.h>

#include "report.h"

namespace {

using report::Figures;
using report::Key;
using report::Report;
using report::Row;

// Nothing is derived here: `share` and `group_bytes` are given by hand and must fit the other
// rows. `group_bytes` is the sum over the rows that share the first key, so two rows of one owner
// with 300 and 100 bytes both carry 400. A nullopt key stands for a missing value.
Row row(std::vector<std::optional<std::string>> keys, Figures figures, std::string share, std::uint64_t group_bytes) {
    Row r;
    r.keys = std::move(keys);
    r.figures = figures;
    r.share = std::move(share);
    r.group_bytes = group_bytes;
    return r;
}

// The total is taken as given, not summed from the rows, so a test has to keep the two in step. A
// row needs one key per column, which can be more than one per grouping: protocol fills two
// columns, number and name.
Report make(std::vector<Key> by, std::vector<Row> rows, Figures total) {
    Report r;
    r.request.by = by;
    r.request.source = report::Source::traffic;
    r.request.units = report::Units::exact;
    r.database = "db";
    // The columns depend on the grouping, so `request.by` has to be set before this call.
    r.columns = report::report_columns(r.request);
    r.rows = std::move(rows);
    r.total = total;
    return r;
}

// Names that each format must carry intact: a comma, a quote, markup, a
// multi-byte letter, a line break.
Report awkward() {
    // The figures agree with each other: 1600 + 400 + 0 bytes make the total of 1900 in and 100
    // out, and 1600 of 2000 gives the share 80.0.
    return make({Key::owner},
                {row({"Zoë, \"the\" <admin>"}, {2, 1, 1500, 100}, "80.0", 1600),
                 row({std::nullopt}, {1, 0, 400, 0}, "20.0", 400), row({"two\nlines"}, {1, 0, 0, 0}, "0.0", 0)},
                {4, 1, 1900, 100});
}

// The first name has 18 characters but 19 bytes, as "ë" takes two in UTF-8. Padding by bytes would
// shift the figures of that row by one place. The line break becomes "?", which keeps the row on
// one line.
TEST(ReportFormats, TextAlignsByCharacters) {
    EXPECT_EQ(report::format_text(awkward()),
              "Traffic1 of db by owner, all days (UTC+00:00); owners of the time\n\n"
              "owner               packets in  packets out  packets  bytes in  bytes out  bytes   share\n"
              "Zoë, \"the\" <admin>           2            1        3      1500        100   1600   80.0%\n"
              "(unknown)                    1            0        1       400          0    400   20.0%\n"
              "two?lines                    1            0        1         0          0      0    0.0%\n"
              "(total)                      4            1        5      1900        100   2000  100.0%\n");
}

// Without rows the heading and the total line still appear, and a total of zero bytes gives the
// share 0.0%. Grouping by address also brings an owner column, so two keys make three columns
// here.
TEST(ReportFormats, TextEmptyAndNumberKeys) {
    EXPECT_EQ(report::format_text(make({Key::address, Key::day}, {}, {})),
              "Traffic1 of db by address,day, all days (UTC+00:00); owners of the time\n\n"
              "address  owner  day  packets in  packets out  packets  bytes in  bytes out  bytes  share\n"
              "(total)                       0            0        0         0          0      0   0.0%\n");
    // Number keys and their heading stand right; a missing port is a label, left.
    EXPECT_EQ(report::format_text(make({Key::port},
                                       {row({"80"}, {1, 0, 60, 0}, "60.0", 60), row({"8080"}, {1, 0, 40, 0}, "40.0", 40),
                                        row({std::nullopt}, {1, 0, 0, 0}, "0.0", 0)},
                                       {3, 0, 100, 0})),
              "Traffic1 of db by port, all days (UTC+00:00)\n\n"
              "     port  packets in  packets out  packets  bytes in  bytes out  bytes   share\n"
              "       80           1            0        1        60          0     60   60.0%\n"
              "     8080           1            0        1        40          0     40   40.0%\n"
              "(no port)           1            0        1         0          0      0    0.0%\n"
              "(total)             3            0        3       100          0    100  100.0%\n");
}

// Below 1024 the count is shown whole; above, with one decimal. The cases sit on both sides of
// each change: 1048524 / 1024 is 1023.949 and rounds to 1023.9, while one byte more rounds up to
// 1024.0 and so moves to the next unit. The last case is the largest 64-bit count.
TEST(ReportFormats, BinaryUnits) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048524, "1023.9 KiB"},
        {1048525, "1.0 MiB"},  // 1023.95 KiB would show as 1024.0 KiB
        {1503238553, "1.4 GiB"},
        {18446744073709551615u, "16.0 EiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(report::binary_units(bytes), text) << bytes;
}

// A field with a comma, a quote or a line break is quoted and its inner quotes are doubled; the
// others stay bare. The break inside a name remains a plain line feed, while records end in CR LF.
// Shares carry no percent sign.
TEST(ReportFormats, CsvQuotesAndEndsInCrLf) {
    EXPECT_EQ(report::format_csv(awkward()),
              "owner,packets_in,packets_out,packets,bytes_in,bytes_out,bytes,share\r\n"
              "\"Zoë, \"\"the\"\" <admin>\",2,1,3,1500,100,1600,80.0\r\n"
              "(unknown),1,0,1,400,0,400,20.0\r\n"
              "\"two\nlines\",1,0,1,0,0,0,0.0\r\n"
              "(total),4,1,5,1900,100,2000,100.0\r\n");
}

TEST(ReportFormats, JsonEscapesAndMarksTheTotal) {
    // Being a std::string, this lets `+` join the literals around it in the expected text below.
    const std::string figures = "\"packets_in\": 1, \"packets_out\": 0, \"packets\": 1, \"bytes_in\": 60, ";
    const std::string first =
        "[\n"
        "  {\"owner\": \"Zoë, \\\"the\\\" <admin>\", \"packets_in\": 2, \"packets_out\": 1, \"packets\": 3, "
        "\"bytes_in\": 1500, \"bytes_out\": 100, \"bytes\": 1600, \"share\": 80.0},\n";
    // Comparing a prefix pins the opening bracket and the first object exactly and leaves the
    // later rows to the searches below.
    EXPECT_EQ(report::format_json(awkward()).substr(0, first.size()), first);
    // A missing owner is null here, not the label "(unknown)" that text and CSV show.
    EXPECT_NE(report::format_json(awkward()).find("{\"owner\": null, "), std::string::npos);
    EXPECT_NE(report::format_json(awkward()).find("{\"owner\": \"two\\u000alines\", "), std::string::npos);
    // Two groupings need three keys per row, since the protocol's name follows its number.
    const Report protocols = make(
        {Key::protocol, Key::port},
        {row({"6", "TCP", "80"}, {1, 0, 60, 0}, "100.0", 60), row({"17", "UDP", std::nullopt}, {1, 0, 0, 0}, "0.0", 0)},
        {2, 0, 60, 0});
    // Protocol and port are written as bare numbers, the name as a string. The last object has
    // `"total": true` in place of the key fields, so a reader can tell it from a group.
    EXPECT_EQ(report::format_json(protocols),
              "[\n"
              "  {\"protocol\": 6, \"name\": \"TCP\", \"port\": 80, " +
                  figures +
                  "\"bytes_out\": 0, \"bytes\": 60, \"share\": 100.0},\n"
                  "  {\"protocol\": 17, \"name\": \"UDP\", \"port\": null, \"packets_in\": 1, \"packets_out\": 0, "
                  "\"packets\": 1, \"bytes_in\": 0, \"bytes_out\": 0, \"bytes\": 0, \"share\": 0.0},\n"
                  "  {\"total\": true, \"packets_in\": 2, \"packets_out\": 0, \"packets\": 2, \"bytes_in\": 60, "
                  "\"bytes_out\": 0, \"bytes\": 60, \"share\": 100.0}\n"
                  "]\n");
}

TEST(ReportFormats, HtmlEscapesEveryName) {
    Report r = awkward();
    // `make` leaves this field unset, and the page prints it after "Written".
    r.written = "2024-03-05 10:00:00 +0000";
    const std::string page = report::format_html(r);
    EXPECT_NE(page.find("<td>Zoë, &quot;the&quot; &lt;admin&gt;</td>"), std::string::npos) << page;
    // This search covers the whole page, so the raw name must not turn up outside the table
    // either, such as in a chart label.
    EXPECT_EQ(page.find("<admin>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("Written 2024-03-05 10:00:00 +0000"), std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
}

TEST(ReportFormats, ChartsPerGroupAndPerPeriod) {
    // owner,day: rows of one owner stand together; the day chart stacks the owners.
    const Report r = make({Key::owner, Key::day},
                          {row({"ann", "2024-01-02"}, {1, 0, 300, 0}, "50.0", 400),
                           row({"ann", "2024-01-01"}, {1, 0, 60, 40}, "16.7", 400),
                           row({std::nullopt, "2024-01-01"}, {1, 0, 200, 0}, "33.3", 200)},
                          {3, 0, 560, 40});
    // Two charts are expected: one bar per owner, then one bar per day with the owners stacked in
    // it.
    const auto charts = report::report_charts(r);
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_EQ(charts[0].title, "Bytes per owner");
    ASSERT_EQ(charts[0].bars.size(), 2u);
    EXPECT_EQ(charts[0].bars[0].label, "ann");
    // Both days of ann together: 300 + 60 bytes in and 40 out.
    EXPECT_EQ(charts[0].bars[0].bytes, 400u);
    ASSERT_EQ(charts[0].bars[0].segments.size(), 2u);
    EXPECT_EQ(charts[0].bars[0].segments[0].bytes, 360u);  // in
    EXPECT_EQ(charts[0].bars[0].segments[1].bytes, 40u);   // out
    EXPECT_EQ(charts[0].bars[1].label, "(unknown)");
    EXPECT_EQ(charts[1].title, "Bytes per day and owner");
    EXPECT_EQ(charts[1].series, (std::vector<std::string>{"ann", "(unknown)"}));
    ASSERT_EQ(charts[1].bars.size(), 2u);
    // The rows list ann's second day first, yet the bars run in date order.
    EXPECT_EQ(charts[1].bars[0].label, "2024-01-01");
    // On this day ann has 60 + 40 bytes and the unknown owner 200.
    EXPECT_EQ(charts[1].bars[0].bytes, 300u);
    ASSERT_EQ(charts[1].bars[0].segments.size(), 2u);
    EXPECT_EQ(charts[1].bars[0].segments[0].series, "ann");
    EXPECT_EQ(charts[1].bars[1].label, "2024-01-02");

    // No rows, no chart; a single key: one chart; two keys without a period: one chart.
    EXPECT_TRUE(report::report_charts(make({Key::day, Key::owner}, {}, {})).empty());
    EXPECT_EQ(report::report_charts(awkward()).size(), 1u);
    // The group with zero bytes still gets its bar.
    EXPECT_EQ(report::report_charts(awkward()).front().bars.size(), 3u);
}

TEST(ReportFormats, ChartsKeepTheTopGroupsAndOthers) {
    std::vector<Row> rows;
    Figures total;
    // Owners come largest first, o20 with 2000 bytes down to o1 with 100. Even numbers fall on
    // 2024-01-01 and odd ones on 2024-01-02, so both days hold large and small owners.
    for (int i = 20; i >= 1; --i) {
        const auto b = static_cast<std::uint64_t>(i) * 100;
        rows.push_back(row({"o" + std::to_string(i), "2024-01-0" + std::to_string(1 + i % 2)}, {1, 0, b, 0}, "", b));
        total.bytes_in += b;
    }
    const auto charts = report::report_charts(make({Key::owner, Key::day}, rows, total));
    ASSERT_EQ(charts.size(), 2u);
    ASSERT_EQ(charts[0].bars.size(), report::kChartGroups + 1);
    EXPECT_EQ(charts[0].bars.back().label, "others");
    // The eight smallest owners, 3600 bytes in all, are folded together. This figure holds for 20
    // owners with 12 kept, so it has to change along with `kChartGroups`.
    EXPECT_EQ(charts[0].bars.back().bytes, 100u * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
    EXPECT_EQ(charts[1].series.size(), report::kChartGroups + 1);
    EXPECT_EQ(charts[1].series.back(), "others");
    // Summed over both days, the bars must give the full 21000 bytes: folding owners into "others"
    // may not lose any.
    std::uint64_t drawn = 0;
    for (const auto& bar : charts[1].bars) drawn += bar.bytes;
    EXPECT_EQ(drawn, total.bytes());
}

}  // namespace
