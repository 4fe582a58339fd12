// pktreport run as a user runs it, against the test world's MariaDB server
// (settings from HOME/.my.cnf), on a small Pack1 and a small Traffic1 whose
// totals are worked out by hand below, with owners written by pktowners at
// set times; CSV and JSON read back by Python's parsers, the HTML page opened
// in headless Chromium (tests/report/browser.py).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::Result;
using testsupport::sql;
using testsupport::write_file;

// Eight packets, 2300 bytes, to five addresses over five days (a leap day
// among them). Owners: .1 ann; .2 bob (a second row, bob-second, does not
// count); .3 a first row with NULL (no name, as ipowner says) before carl;
// .4 Ann (another owner than ann: names compare byte for byte); .9 none.
const char* kUsers =
    "INSERT INTO User1 (IP, NAME) VALUES ('192.168.0.1', 'ann'), ('192.168.0.2', 'bob'),"
    " ('192.168.0.2', 'bob-second'), ('192.168.0.3', NULL), ('192.168.0.3', 'carl'), ('192.168.0.4', 'Ann'),"
    " ('192.168.0.50', 'dave')";
// The leap day is inserted last, so a day table in date order shows that the report sorts and does
// not follow insertion order. Between 2024-03-03 and 2024-03-31 there is a gap with no packets,
// and the expected tables have no row for those days. The UDP and OTHER rows have empty port
// strings, which the port tables group under "(not TCP)".
const char* kPackets =
    "INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1, PS, PD) VALUES"
    " ('2024-03-01', 100, '10.0.0.1', '192.168.0.1', 6, 'TCP', '4000', '80'),"
    " ('2024-03-01', 200, '10.0.0.1', '192.168.0.2', 6, 'TCP', '4001', '443'),"
    " ('2024-03-02', 300, '10.0.0.2', '192.168.0.3', 17, 'UDP', '', ''),"
    " ('2024-03-02', 400, '10.0.0.2', '192.168.0.1', 6, 'TCP', '4002', '80'),"
    " ('2024-03-03', 500, '10.0.0.3', '192.168.0.9', 1, 'OTHER', '', ''),"
    " ('2024-03-03', 600, '10.0.0.3', '192.168.0.4', 6, 'TCP', '4003', '8080'),"
    " ('2024-03-31', 50, '10.0.0.4', '192.168.0.2', 17, 'UDP', '', ''),"
    " ('2024-02-29', 150, '10.0.0.4', '192.168.0.1', 6, 'TCP', '4004', '22')";

// Every grouping of Pack1, by hand, as "keys,packets in,packets out,bytes
// in,bytes out,share" (figures() below): (unknown) = .3 300 + .9 500, ann =
// 100 + 400 + 150, Ann = 600, bob = 200 + 50; shares of 2300, rounded to a
// tenth. Pack1 holds packets to the LAN: nothing goes out.
const std::map<std::string, std::string> kTables = {
    {"owner",
     "owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "(unknown),2,0,800,0,34.8\n"
     "ann,3,0,650,0,28.3\n"
     "Ann,1,0,600,0,26.1\n"
     "bob,2,0,250,0,10.9\n"
     "(total),8,0,2300,0,100.0\n"},
    {"address",
     "address,owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "192.168.0.1,ann,3,0,650,0,28.3\n"
     "192.168.0.4,Ann,1,0,600,0,26.1\n"
     "192.168.0.9,(unknown),1,0,500,0,21.7\n"
     "192.168.0.3,(unknown),1,0,300,0,13.0\n"
     "192.168.0.2,bob,2,0,250,0,10.9\n"
     "(total),,8,0,2300,0,100.0\n"},
    {"day",
     "day,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-02-29,1,0,150,0,6.5\n"
     "2024-03-01,2,0,300,0,13.0\n"
     "2024-03-02,2,0,700,0,30.4\n"
     "2024-03-03,2,0,1100,0,47.8\n"
     "2024-03-31,1,0,50,0,2.2\n"
     "(total),8,0,2300,0,100.0\n"},
    {"month",
     "month,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-02,1,0,150,0,6.5\n"
     "2024-03,7,0,2150,0,93.5\n"
     "(total),8,0,2300,0,100.0\n"},
    {"protocol",
     "protocol,name,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "6,TCP,5,0,1450,0,63.0\n"
     "1,OTHER,1,0,500,0,21.7\n"
     "17,UDP,2,0,350,0,15.2\n"
     "(total),,8,0,2300,0,100.0\n"},
    {"port",
     "port,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "(not TCP),3,0,850,0,37.0\n"
     "8080,1,0,600,0,26.1\n"
     "80,2,0,500,0,21.7\n"
     "443,1,0,200,0,8.7\n"
     "22,1,0,150,0,6.5\n"
     "(total),8,0,2300,0,100.0\n"},
    // The lower of the two TCP ports, named from the services database.
    {"service",
     "service,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "(not TCP),3,0,850,0,37.0\n"
     "4003/tcp,1,0,600,0,26.1\n"
     "80/tcp http,2,0,500,0,21.7\n"
     "443/tcp https,1,0,200,0,8.7\n"
     "22/tcp ssh,1,0,150,0,6.5\n"
     "(total),8,0,2300,0,100.0\n"},
    {"remote",
     "remote,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "10.0.0.3,2,0,1100,0,47.8\n"
     "10.0.0.2,2,0,700,0,30.4\n"
     "10.0.0.1,2,0,300,0,13.0\n"
     "10.0.0.4,2,0,200,0,8.7\n"
     "(total),8,0,2300,0,100.0\n"},
    {"owner,day",
     "owner,day,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "(unknown),2024-03-02,1,0,300,0,13.0\n"
     "(unknown),2024-03-03,1,0,500,0,21.7\n"
     "ann,2024-02-29,1,0,150,0,6.5\n"
     "ann,2024-03-01,1,0,100,0,4.3\n"
     "ann,2024-03-02,1,0,400,0,17.4\n"
     "Ann,2024-03-03,1,0,600,0,26.1\n"
     "bob,2024-03-01,1,0,200,0,8.7\n"
     "bob,2024-03-31,1,0,50,0,2.2\n"
     "(total),,8,0,2300,0,100.0\n"},
    {"day,owner",
     "day,owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-02-29,ann,1,0,150,0,6.5\n"
     "2024-03-01,bob,1,0,200,0,8.7\n"
     "2024-03-01,ann,1,0,100,0,4.3\n"
     "2024-03-02,ann,1,0,400,0,17.4\n"
     "2024-03-02,(unknown),1,0,300,0,13.0\n"
     "2024-03-03,Ann,1,0,600,0,26.1\n"
     "2024-03-03,(unknown),1,0,500,0,21.7\n"
     "2024-03-31,bob,1,0,50,0,2.2\n"
     "(total),,8,0,2300,0,100.0\n"},
    {"protocol,port",
     "protocol,name,port,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "6,TCP,8080,1,0,600,0,26.1\n"
     "6,TCP,80,2,0,500,0,21.7\n"
     "6,TCP,443,1,0,200,0,8.7\n"
     "6,TCP,22,1,0,150,0,6.5\n"
     "1,OTHER,(not TCP),1,0,500,0,21.7\n"
     "17,UDP,(not TCP),2,0,350,0,15.2\n"
     "(total),,,8,0,2300,0,100.0\n"},
    {"owner,address",
     "owner,address,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "(unknown),192.168.0.9,1,0,500,0,21.7\n"
     "(unknown),192.168.0.3,1,0,300,0,13.0\n"
     "ann,192.168.0.1,3,0,650,0,28.3\n"
     "Ann,192.168.0.4,1,0,600,0,26.1\n"
     "bob,192.168.0.2,2,0,250,0,10.9\n"
     "(total),,8,0,2300,0,100.0\n"},
};

// getline drops the "\n", and a final "\n" gives no empty line at the end. A "\r" stays on the
// line, which matters for CSV text: a caller has to cut it off itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The cells of a text table line: runs of two or more blanks separate them;
// the share loses its "%", so that it reads as the CSV's figure.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    // Skipping leading blanks first lets right-aligned columns start at their text and not with an
    // empty cell.
    std::size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos) {
        // A single blank stays inside a cell: "(not TCP)        3    850   37.0%" becomes "(not
        // TCP)", "3", "850", "37.0". A blank column gives no cell at all, so the total row comes
        // out shorter than the others, and parsed() has to drop empty fields to match it.
        std::size_t end = line.find("  ", at);
        std::string cell = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!cell.empty() && cell.back() == '%') cell.pop_back();
        out.push_back(cell);
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return out;
}

// The records of a CSV or JSON file as Python's parsers read them, empty
// fields dropped (the total row's empty key cells); JSON null becomes the
// label the text shows for it.
std::vector<std::vector<std::string>> parsed(const std::string& kind, const std::string& path) {
    const Result r = testsupport::run({testsupport::source_dir() + "/tests/report/read_table.py", kind, path});
    // This has to be EXPECT: the ASSERT macros return without a value, so they compile only in
    // functions returning void. If the script fails, the function goes on and returns whatever
    // records were printed.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : lines(r.out)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        // The script's output is read as one record per line with tabs between the fields, so a
        // value holding a tab would be split in two.
        for (std::string field; std::getline(in, field, '\t');)
            if (!field.empty()) fields.push_back(field);
        records.push_back(fields);
    }
    return records;
}

// A CSV report (--bytes does not change CSV) without its derived columns:
// packets and bytes, checked to be in + out, are left out; lines end in LF.
std::string compact(const std::string& csv) {
    std::string out;
    std::size_t n = 0;
    for (std::string line : lines(csv)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) f.push_back(field);
        if (!line.empty() && line.back() == ',') f.push_back("");
        const bool heading = n == 0;
        if (heading) n = f.size();
        if (f.size() != n || n < 7) return "bad CSV line: " + line;
        if (!heading) {
            const auto v = [&](std::size_t i) { return std::stoull(f[n - 7 + i]); };
            if (v(0) + v(1) != v(2) || v(3) + v(4) != v(5)) return "sum is not in + out: " + line;
        }
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(n - 2));  // bytes
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(n - 5));  // packets
        std::string text;
        for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "," : "") + f[i];
        out += text + "\n";
    }
    return out;
}

// The reports of one database; Pack1 unless --source is given.
class ReportBase : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WORLD("MariaDB and HOME/.my.cnf");
        database_ = "report_" + std::to_string(getpid());
        testsupport::fresh_database(database_);
    }
    void TearDown() override {
        if (!database_.empty()) sql("DROP DATABASE IF EXISTS " + database_);
    }

    Result report(std::vector<std::string> options, testsupport::RunOptions run = {}) {
        std::vector<std::string> argv = {bin("pktreport"), database_};
        if (!clock_.empty()) run = testsupport::frozen_clock(clock_, run);
        if (std::find(options.begin(), options.end(), "--source") == options.end())
            argv.insert(argv.end(), {"--source", source_});
        argv.insert(argv.end(), options.begin(), options.end());
        return testsupport::run(argv, run);
    }
    // The report's output, checked to come with exit status 0 and nothing on standard error.
    std::string table(std::vector<std::string> options, const testsupport::RunOptions& run = {}) {
        const Result r = report(options, run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }
    // The figures of a CSV report, compact().
    std::string figures(std::vector<std::string> options, const testsupport::RunOptions& run = {}) {
        options.insert(options.end(), {"--format", "csv"});
        return compact(table(options, run));
    }
    // pktowners run with its clock set to at (UTC).
    void owners(const std::string& at, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {bin("pktowners"), database_});
        const Result r = testsupport::run(argv, testsupport::frozen_clock(at));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    testsupport::TempDir dir_;
    std::string database_;
    std::string source_ = "packets";
    std::string clock_;  // faketime's clock for pktreport, empty for the real one
};

class Report : public ReportBase {
protected:
    void SetUp() override {
        ReportBase::SetUp();
        if (!database_.empty()) sql(std::string(kUsers) + ";\n" + kPackets + ";", database_);
    }
};

TEST_F(Report, EveryGroupingByHand) {
    for (const auto& [by, expected] : kTables) EXPECT_EQ(figures({"--by", by}), expected) << "--by " << by;
    EXPECT_EQ(figures({}), kTables.at("owner")) << "the default grouping";
}

TEST_F(Report, DateRangeEdges) {
    // Both ends count; the days just outside do not.
    const std::string day = "day,packets_in,packets_out,bytes_in,bytes_out,share\n";
    EXPECT_EQ(figures({"--by", "day", "--from", "2024-03-01", "--to", "2024-03-02"}),
              day + "2024-03-01,2,0,300,0,30.0\n2024-03-02,2,0,700,0,70.0\n(total),4,0,1000,0,100.0\n");
    EXPECT_EQ(figures({"--by", "day", "--from", "2024-02-29", "--to", "2024-02-29"}),
              day + "2024-02-29,1,0,150,0,100.0\n(total),1,0,150,0,100.0\n");
    EXPECT_EQ(figures({"--by", "day", "--from", "2024-03-31"}),
              day + "2024-03-31,1,0,50,0,100.0\n(total),1,0,50,0,100.0\n");
    EXPECT_EQ(figures({"--by", "day", "--to", "2024-02-29"}),
              day + "2024-02-29,1,0,150,0,100.0\n(total),1,0,150,0,100.0\n");
    EXPECT_EQ(figures({"--by", "day", "--from", "2024-02-01", "--to", "2024-04-30"}), kTables.at("day"));
}

// Relative days with a set clock, in the local time zone; the header tells
// the days they became.
TEST_F(Report, RelativeDaysWithASetClock) {
    struct Case {
        const char *at, *from, *to, *range, *days;  // days: the groups, blank-separated
    } cases[] = {
        {"2024-03-03 12:00:00", "yesterday", "today", "2024-03-02 to 2024-03-03", "2024-03-02 2024-03-03"},
        {"2024-03-03 12:00:00", "-1d", nullptr, "from 2024-03-02", "2024-03-02 2024-03-03 2024-03-31"},
        {"2024-03-01 00:30:00", "-1d", "-1d", "2024-02-29 to 2024-02-29", "2024-02-29"},
        {"2024-03-15 08:00:00", "this-month", "this-month", "2024-03-01 to 2024-03-31",
         "2024-03-01 2024-03-02 2024-03-03 2024-03-31"},
        {"2024-03-15 08:00:00", "last-month", "last-month", "2024-02-01 to 2024-02-29", "2024-02-29"},
        {"2024-04-02 08:00:00", "last-month", "last-month", "2024-03-01 to 2024-03-31",
         "2024-03-01 2024-03-02 2024-03-03 2024-03-31"},
        {"2024-03-31 06:00:00", "-30d", "yesterday", "2024-03-01 to 2024-03-30", "2024-03-01 2024-03-02 2024-03-03"},
        // Half past midnight in Berlin: 2024-03-01 still in UTC.
        {"2024-03-02 00:30:00", "today", "today", "2024-03-02 to 2024-03-02", "2024-03-02"},
    };
    for (const Case& c : cases) {
        testsupport::RunOptions run;
        const bool berlin = std::string(c.at) == "2024-03-02 00:30:00";
        run.env = {std::string("TZ=") + (berlin ? "Europe/Berlin" : "UTC")};
        clock_ = c.at;
        std::vector<std::string> options = {"--by", "day", "--from", c.from};
        if (c.to) options.insert(options.end(), {"--to", c.to});
        const std::string text = table(options, run);
        EXPECT_THAT(text, ::testing::StartsWith("Pack1 of " + database_ + " by day, " + c.range + " (UTC+0" +
                                                (berlin ? "1" : "0") + ":00)\n\n"))
            << c.at << " " << c.from;
        std::string days;
        for (const std::string& line : lines(figures(options, run)))
            if (line.rfind("20", 0) == 0) days += (days.empty() ? "" : " ") + line.substr(0, 10);
        EXPECT_EQ(days, c.days) << c.at << " --from " << c.from;
    }
}

TEST_F(Report, EmptyRangeGivesHeaderAndZeroTotal) {
    const std::vector<std::string> empty = {"--by", "owner,day", "--from", "2024-04-01"};
    EXPECT_EQ(table(empty),
              "Pack1 of " + database_ + " by owner,day, from 2024-04-01 (UTC+00:00); owners of the time\n\n"
              "owner    day  packets in  packets out  packets  bytes in  bytes out  bytes  share\n"
              "(total)                0            0        0       0 B        0 B    0 B   0.0%\n");
    auto with = [&](const char* format) {
        std::vector<std::string> options = empty;
        options.insert(options.end(), {"--format", format});
        return table(options);
    };
    EXPECT_EQ(with("csv"),
              "owner,day,packets_in,packets_out,packets,bytes_in,bytes_out,bytes,share\r\n(total),,0,0,0,0,0,0,0.0\r\n");
    EXPECT_EQ(with("json"),
              "[\n  {\"total\": true, \"packets_in\": 0, \"packets_out\": 0, \"packets\": 0, \"bytes_in\": 0, "
              "\"bytes_out\": 0, \"bytes\": 0, \"share\": 0.0}\n]\n");
    EXPECT_THAT(with("html"), ::testing::HasSubstr("<p>No traffic.</p>"));
    // A table without a row at all.
    sql("DELETE FROM Pack1", database_);
    EXPECT_EQ(figures({"--by", "port"}),
              "port,packets_in,packets_out,bytes_in,bytes_out,share\n(total),0,0,0,0,0.0\n");
}

TEST_F(Report, NarrowingAndTop) {
    // --top keeps whole first-level groups; shares and total stay those of the range.
    EXPECT_EQ(figures({"--by", "owner,day", "--top", "2"}),
              "owner,day,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "(unknown),2024-03-02,1,0,300,0,13.0\n"
              "(unknown),2024-03-03,1,0,500,0,21.7\n"
              "ann,2024-02-29,1,0,150,0,6.5\n"
              "ann,2024-03-01,1,0,100,0,4.3\n"
              "ann,2024-03-02,1,0,400,0,17.4\n"
              "(total),,8,0,2300,0,100.0\n");
    EXPECT_EQ(figures({"--top", "100"}), kTables.at("owner"));
    // An owner is matched byte for byte; "(unknown)" asks for the addresses without one.
    const std::string address = "address,owner,packets_in,packets_out,bytes_in,bytes_out,share\n";
    EXPECT_EQ(figures({"--by", "address", "--owner", "Ann"}),
              address + "192.168.0.4,Ann,1,0,600,0,100.0\n(total),,1,0,600,0,100.0\n");
    EXPECT_EQ(figures({"--by", "address", "--owner", "(unknown)"}),
              address + "192.168.0.9,(unknown),1,0,500,0,62.5\n192.168.0.3,(unknown),1,0,300,0,37.5\n"
                        "(total),,2,0,800,0,100.0\n");
    // Only the first User1 row counts: bob-second and carl own nothing.
    for (const char* nobody : {"bob-second", "carl", "dave", "ann ", "x' OR '1'='1"})
        EXPECT_EQ(figures({"--owner", nobody}), "owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
                                                "(total),0,0,0,0,0.0\n")
            << nobody;
    const std::string day = "day,packets_in,packets_out,bytes_in,bytes_out,share\n";
    EXPECT_EQ(figures({"--by", "day", "--address", "192.168.0.2", "--owner", "bob"}),
              day + "2024-03-01,1,0,200,0,80.0\n2024-03-31,1,0,50,0,20.0\n(total),2,0,250,0,100.0\n");
    EXPECT_EQ(figures({"--by", "owner", "--address", "192.168.0.2", "--owner", "ann"}),
              "owner,packets_in,packets_out,bytes_in,bytes_out,share\n(total),0,0,0,0,0.0\n");
    // Prefixes: .0/30 holds .1 to .3, .8/29 holds .9; the IPv6 prefix holds no IPv4 address.
    EXPECT_EQ(figures({"--by", "day", "--address", "192.168.0.0/30"}),
              day + "2024-02-29,1,0,150,0,12.5\n2024-03-01,2,0,300,0,25.0\n2024-03-02,2,0,700,0,58.3\n"
                    "2024-03-31,1,0,50,0,4.2\n(total),6,0,1200,0,100.0\n");
    EXPECT_EQ(figures({"--by", "address", "--address", "192.168.0.9/29"}),
              address + "192.168.0.9,(unknown),1,0,500,0,100.0\n(total),,1,0,500,0,100.0\n");
    EXPECT_EQ(figures({"--by", "day", "--address", "::/0"}), day + "(total),0,0,0,0,0.0\n");
    EXPECT_EQ(figures({"--by", "day", "--address", "0.0.0.0/0"}), kTables.at("day"));
}

// A Pack1 day counts under the name its address had at the day's start.
TEST_F(Report, PacketDaysChargedToTheOwnerOfTheDay) {
    // .1 was ann (in User1 before any history) until 2024-03-01 12:00, then zed.
    owners("2024-03-01 12:00:00", {"add", "192.168.0.1", "zed"});
    EXPECT_EQ(figures({"--by", "owner,day", "--address", "192.168.0.1"}),
              "owner,day,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "zed,2024-03-02,1,0,400,0,61.5\n"
              "ann,2024-02-29,1,0,150,0,23.1\n"
              "ann,2024-03-01,1,0,100,0,15.4\n"
              "(total),,3,0,650,0,100.0\n");
    EXPECT_EQ(figures({"--by", "owner", "--address", "192.168.0.1", "--owners-now"}),
              "owner,packets_in,packets_out,bytes_in,bytes_out,share\nzed,3,0,650,0,100.0\n(total),3,0,650,0,100.0\n");
}

// The owner of every address is the one ipowner prints for it, also after rows
// were deleted and added again, and for names that differ only in case or
// trailing blanks.
TEST_F(Report, OwnersAsIpownerFindsThem) {
    sql("DELETE FROM Pack1; DELETE FROM User1;"
        "INSERT INTO User1 (IP, NAME) VALUES ('192.168.1.1', 'old'), ('192.168.1.1', 'new'), ('192.168.1.2', 'x '),"
        " ('192.168.1.3', 'x'), ('192.168.1.4', 'X'), ('192.168.1.5', ''), ('192.168.1.5', 'late');"
        "DELETE FROM User1 WHERE NAME = 'old'; INSERT INTO User1 (IP, NAME) VALUES ('192.168.1.1', 'old');"
        "INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1) SELECT '2024-05-01', 10 * seq, '10.0.0.1',"
        " CONCAT('192.168.1.', seq), 17, 'UDP' FROM seq_1_to_6;",
        database_);
    std::string list;
    for (int i = 1; i <= 6; ++i) list += "192.168.1." + std::to_string(i) + " a b\n";
    write_file(dir_.file("list"), list);
    const Result owners = testsupport::run({bin("ipowner"), database_, dir_.file("list"), dir_.file("owners")});
    ASSERT_EQ(owners.status, 0) << owners.out << owners.err;
    EXPECT_EQ(read_file(dir_.file("owners")),
              "new 192.168.1.1 a b \nx  192.168.1.2 a b \nx 192.168.1.3 a b \nX 192.168.1.4 a b \n"
              " 192.168.1.5 a b \n192.168.1.6 a b \n");
    // Six owners, six groups: new, "x ", x, X, the empty name, and none.
    EXPECT_EQ(figures({"--by", "address"}),
              "address,owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "192.168.1.6,(unknown),1,0,60,0,28.6\n"
              "192.168.1.5,,1,0,50,0,23.8\n"
              "192.168.1.4,X,1,0,40,0,19.0\n"
              "192.168.1.3,x,1,0,30,0,14.3\n"
              "192.168.1.2,x ,1,0,20,0,9.5\n"
              "192.168.1.1,new,1,0,10,0,4.8\n"
              "(total),,6,0,210,0,100.0\n");
    EXPECT_EQ(figures({"--by", "owner"}),
              "owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "(unknown),1,0,60,0,28.6\n"
              ",1,0,50,0,23.8\n"
              "X,1,0,40,0,19.0\n"
              "x,1,0,30,0,14.3\n"
              "x ,1,0,20,0,9.5\n"
              "new,1,0,10,0,4.8\n"
              "(total),6,0,210,0,100.0\n");
}

// CSV and JSON, read back by Python's csv and json modules, give the text table's figures.
TEST_F(Report, CsvAndJsonReadBackAsTheTable) {
    sql("INSERT INTO User1 (IP, NAME) VALUES ('192.168.0.9', 'Smith, \"J\" <j@x>')", database_);
    for (const std::string by : {"owner", "address", "day", "protocol", "port", "owner,day", "day,owner", "port,day"}) {
        std::vector<std::vector<std::string>> text;
        for (const std::string& line : lines(table({"--by", by, "--bytes", "exact"})))
            if (!cells(line).empty() && line.find(" of " + database_) == std::string::npos)
                text.push_back(cells(line));
        ASSERT_FALSE(text.empty());
        text.erase(text.begin());  // the heading: its names differ from those of CSV and JSON
        for (const char* kind : {"csv", "json"}) {
            const std::string path = dir_.file(by + "." + kind);
            const Result r = report({"--by", by, "--format", kind, "-o", path});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            auto records = parsed(kind, path);
            ASSERT_FALSE(records.empty());
            records.erase(records.begin());
            // JSON null stands where the text shows its column's label.
            for (std::size_t i = 0; i < text.size() && i < records.size(); ++i)
                for (std::size_t j = 0; j < text[i].size() && j < records[i].size(); ++j)
                    if (records[i][j] == "\\N" && (text[i][j] == "(unknown)" || text[i][j] == "(not TCP)"))
                        records[i][j] = text[i][j];
            EXPECT_EQ(records, text) << "--by " << by << " --format " << kind;
        }
    }
}

// The query that --sql shows, run by the mariadb client, gives the report's figures.
// The statement that --sql shows with its values (the "-- ?N = 'value'"
// comments) put in place of the ?, for the mariadb client.
std::string with_values(const std::string& shown) {
    // The statements, then a comment line per value.
    const std::size_t comments = shown.find("\n-- ?");
    std::string statement = shown.substr(0, comments == std::string::npos ? shown.size() : comments + 1);
    std::size_t at = 0;
    for (const std::string& line : lines(shown.substr(statement.size()))) {
        const std::string value = line.substr(line.find(" = ") + 3);
        at = statement.find('?', at);
        if (at == std::string::npos) break;
        statement.replace(at, 1, value);
        at += value.size();
    }
    return statement;
}

// The statement's groups as the mariadb client prints them (keys, packets and
// bytes in and out) are the report's rows; their order and --top are the
// program's, so both are compared sorted.
void expect_same_as_client(const std::string& shown, const std::string& csv, const std::string& database) {
    const std::string statement = with_values(shown);
    EXPECT_THAT(statement, ::testing::Not(::testing::HasSubstr("?")));
    std::vector<std::string> client, rows;
    for (const std::string& line : lines(sql(statement, database))) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 6u) << line;
        client.push_back((f[0] == "NULL" ? "(unknown)" : f[0]) + "," + f[1] + "," + f[2] + "," + f[3] + "," + f[4] +
                         "," + f[5]);
    }
    for (const std::string& line : lines(compact(csv)))
        if (line.rfind("owner,", 0) != 0 && line.rfind("(total)", 0) != 0)
            rows.push_back(line.substr(0, line.rfind(',')));
    std::sort(client.begin(), client.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(client, rows);
}

TEST_F(Report, ShownQueryIsTheOneRun) {
    const Result shown = report({"--by", "owner,day", "--sql"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    expect_same_as_client(shown.out, table({"--by", "owner,day", "-f", "csv"}), database_);

    // Values are bound: the statement has a ? for each, and shows them as comments.
    const Result narrowed = report({"--sql", "--from", "2024-03-01", "--owner", "o'neil\n;DROP TABLE Pack1"});
    EXPECT_EQ(narrowed.status, 0);
    EXPECT_THAT(narrowed.out, ::testing::HasSubstr("D1 >= ?"));
    EXPECT_THAT(narrowed.out, ::testing::HasSubstr("owner = ?"));
    EXPECT_THAT(narrowed.out, ::testing::EndsWith(";\n-- ?1 = '2024-03-01'\n-- ?2 = 'o''neil\\n;DROP TABLE Pack1'\n"));
}

// Charts as Chromium draws them: per page, the requests made, any error, and
// every chart with its bars (rendered height, bytes, title, parts) and the
// labels of its value axis.
struct Drawn {
    double height;
    std::uint64_t bytes;
    std::string text;  // a bar's title, a part's series, a tick's label
};
struct Chart {
    std::string label;
    std::vector<Drawn> bars, ticks;
    std::vector<std::vector<Drawn>> segments;  // per bar
};
struct Page {
    std::vector<std::string> requests, errors;
    std::vector<Chart> charts;
};

// Screenshots stay in TEST_ARTIFACTS (default: artifacts/ in ctest's folder).
std::string artifacts() {
    const char* dir = std::getenv("TEST_ARTIFACTS");
    return dir && *dir ? dir : std::filesystem::current_path().string() + "/artifacts";
}

std::vector<Page> open_in_browser(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {testsupport::source_dir() + "/tests/report/browser.py", "--screenshots",
                                     artifacts()};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const Result r = testsupport::run(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Page> pages;
    for (const std::string& line : lines(r.out)) {
        const std::string word = line.substr(0, line.find(' ')), rest = line.substr(line.find(' ') + 1);
        if (word == "page") pages.emplace_back();
        if (pages.empty()) continue;
        Page& p = pages.back();
        if (word == "request") p.requests.push_back(rest);
        if (word == "error") p.errors.push_back(rest);
        if (word == "chart") p.charts.push_back({rest, {}, {}, {}});
        if ((word == "bar" || word == "segment" || word == "tick") && !p.charts.empty()) {
            std::istringstream in(rest);
            Drawn d{};
            double value = 0;
            in >> d.height >> value;
            d.bytes = static_cast<std::uint64_t>(std::llround(value));
            std::getline(in >> std::ws, d.text);
            Chart& c = p.charts.back();
            if (word == "bar") {
                c.bars.push_back(d);
                c.segments.emplace_back();
            }
            if (word == "segment" && !c.segments.empty()) c.segments.back().push_back(d);
            if (word == "tick") c.ticks.push_back(d);
        }
    }
    return pages;
}

// Each bar's height is its bytes on the scale of the axis: the ticks stand at
// heights proportional to their values, and each bar's parts add up to it.
void expect_drawn_to_scale(const Chart& chart, const std::vector<std::uint64_t>& bytes) {
    ASSERT_EQ(chart.bars.size(), bytes.size()) << chart.label;
    ASSERT_GE(chart.ticks.size(), 2u) << chart.label;
    const Drawn& top = chart.ticks.back();
    ASSERT_GT(top.bytes, 0u);
    const double pixels_per_byte = top.height / static_cast<double>(top.bytes);
    for (const Drawn& t : chart.ticks)
        EXPECT_NEAR(t.height, pixels_per_byte * static_cast<double>(t.bytes), 0.6) << chart.label << " " << t.text;
    // The axis reaches above the largest bar, by less than a step.
    const std::uint64_t largest = *std::max_element(bytes.begin(), bytes.end());
    EXPECT_GE(top.bytes, largest) << chart.label;
    EXPECT_LT(top.bytes - largest, chart.ticks[1].bytes) << chart.label;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(chart.bars[i].bytes, bytes[i]) << chart.label << " " << chart.bars[i].text;
        EXPECT_NEAR(chart.bars[i].height, pixels_per_byte * static_cast<double>(bytes[i]), 0.1)
            << chart.label << ": " << chart.bars[i].text;
        std::uint64_t parts = 0;
        for (const Drawn& s : chart.segments[i]) parts += s.bytes;
        EXPECT_EQ(parts, bytes[i]) << chart.label << ": " << chart.bars[i].text;
    }
}

bool have_chromium() {
    return testsupport::file_exists("/usr/bin/chromium");
}
#define REQUIRE_CHROMIUM()                                                                                      \
    do {                                                                                                        \
        if (!have_chromium()) {                                                                                 \
            if (testsupport::under_ci()) FAIL() << "chromium is missing (scripts/install-deps installs it)"; \
            GTEST_SKIP() << "needs chromium (scripts/install-deps)";                                            \
        }                                                                                                       \
    } while (0)

TEST_F(Report, HtmlInHeadlessChromium) {
    REQUIRE_CHROMIUM();
    const std::string owner_day = dir_.file("packets-owner-day.html"), port = dir_.file("packets-port.html"),
                      empty = dir_.file("packets-empty.html");
    ASSERT_EQ(report({"--by", "owner,day", "-f", "html", "-o", owner_day}).status, 0);
    ASSERT_EQ(report({"--by", "port", "-f", "html", "-o", port, "--bytes", "exact"}).status, 0);
    ASSERT_EQ(report({"--from", "2030-01-01", "-f", "html", "-o", empty}).status, 0);
    const std::vector<Page> pages = open_in_browser({owner_day, port, empty});
    ASSERT_EQ(pages.size(), 3u);

    for (const Page& p : pages) {
        EXPECT_THAT(p.errors, ::testing::IsEmpty());
        ASSERT_EQ(p.requests.size(), 1u) << "nothing but the page itself is loaded";
    }
    EXPECT_EQ(pages[0].requests[0], "file://" + owner_day);

    // owner,day: a bar per owner, and a bar per day stacked by owner, in the table's order.
    ASSERT_EQ(pages[0].charts.size(), 2u);
    const Chart& owners = pages[0].charts[0];
    EXPECT_EQ(owners.label, "Bytes per owner");
    expect_drawn_to_scale(owners, {800, 650, 600, 250});
    EXPECT_EQ(owners.bars[0].text, "(unknown): 800 B");
    EXPECT_EQ(owners.bars[3].text, "bob: 250 B");
    std::vector<std::string> ticks;
    for (const Drawn& t : owners.ticks) ticks.push_back(t.text);
    EXPECT_THAT(ticks, ::testing::ElementsAre("0 B", "200 B", "400 B", "600 B", "800 B"));
    const Chart& days = pages[0].charts[1];
    EXPECT_EQ(days.label, "Bytes per day and owner");
    expect_drawn_to_scale(days, {150, 300, 700, 1100, 50});
    EXPECT_EQ(days.bars[0].text, "2024-02-29: 150 B");
    // 2024-03-03: (unknown) 500 below Ann 600; the series in order of their bytes.
    ASSERT_EQ(days.segments[3].size(), 2u);
    EXPECT_EQ(days.segments[3][0].text, "(unknown)");
    EXPECT_EQ(days.segments[3][1].text, "Ann");
    EXPECT_NEAR(days.segments[3][1].height / days.segments[3][0].height, 600.0 / 500, 0.01);

    ASSERT_EQ(pages[1].charts.size(), 1u);
    expect_drawn_to_scale(pages[1].charts[0], {850, 600, 500, 200, 150});
    EXPECT_EQ(pages[1].charts[0].bars[0].text, "(not TCP): 850");
    ticks.clear();
    for (const Drawn& t : pages[1].charts[0].ticks) ticks.push_back(t.text);
    EXPECT_THAT(ticks, ::testing::ElementsAre("0", "200", "400", "600", "800", "1000"));

    // The empty range: the page loads with no chart.
    EXPECT_THAT(pages[2].charts, ::testing::IsEmpty());
}

// A small Traffic1, by hand. The rows (gateway, interval start in UTC, local
// address, remote, direction, protocol, port, packets, bytes):
//   r1  gw1 03-01 10:00 192.168.0.1    203.0.113.5    in   6  443 10 10000
//   r2  gw1 03-01 10:00 192.168.0.1    203.0.113.5    out  6  443  5   500
//   r3  gw1 03-01 23:59 192.168.0.2    198.51.100.7   in  17   53  2   200
//   r4  gw2 03-02 00:00 192.168.0.2    198.51.100.7   out 17   53  2   120
//   r5  gw2 03-02 12:00 2001:db8:1::10 2001:db8:ff::1 in   6  443  4  4000
//   r6  gw2 03-02 12:00 2001:db8:1::10 2001:db8:ff::1 out  6   22  3   300
//   r7  gw1 03-02 13:00 192.168.0.2    192.168.0.1    lan  1    0  1    84
//   r8  gw1 03-03 08:00 192.168.0.1    203.0.113.9    in   6  443 20 20000
//   r9  gw2 03-03 09:00 2001:db8:2::5  2001:db8:ff::1 out 58    0  1   100
//   r10 gw1 03-02 11:00 192.168.0.1    203.0.113.5    in   6  443  1  1000
//   r11 gw1 03-02 12:00 192.168.0.1    203.0.113.5    in   6   80  1  2000
// In (lan counts as in): 39 packets, 37284 bytes; out: 11, 1020; in all 50, 38304.
// Owners, written by pktowners at set times: .1 ann from the first import,
// bea from 2024-03-02 12:00 (r11 is hers, r10 ann's); .2 carl; the IPv6
// 2001:db8:1::10 has dora in User1 (no history); 2001:db8:2::5 nobody.
//   ann  r1 r2 r10: in 11/11000, out 5/500    bea  r8 r11: in 21/22000
//   carl r3 r4 r7:  in 3/284,    out 2/120    dora r5 r6:  in 4/4000, out 3/300
//   (unknown) r9: out 1/100
const char* kTraffic =
    "INSERT INTO Traffic1 (GATEWAY, T1, LOCAL, REMOTE, DIR, PROTO, PORT, PACKETS, BYTES) VALUES"
    " ('gw1', '2024-03-01 10:00', '192.168.0.1', '203.0.113.5', 'in', 6, 443, 10, 10000),"
    " ('gw1', '2024-03-01 10:00', '192.168.0.1', '203.0.113.5', 'out', 6, 443, 5, 500),"
    " ('gw1', '2024-03-01 23:59', '192.168.0.2', '198.51.100.7', 'in', 17, 53, 2, 200),"
    " ('gw2', '2024-03-02 00:00', '192.168.0.2', '198.51.100.7', 'out', 17, 53, 2, 120),"
    " ('gw2', '2024-03-02 12:00', '2001:db8:1::10', '2001:db8:ff::1', 'in', 6, 443, 4, 4000),"
    " ('gw2', '2024-03-02 12:00', '2001:db8:1::10', '2001:db8:ff::1', 'out', 6, 22, 3, 300),"
    " ('gw1', '2024-03-02 13:00', '192.168.0.2', '192.168.0.1', 'lan', 1, 0, 1, 84),"
    " ('gw1', '2024-03-03 08:00', '192.168.0.1', '203.0.113.9', 'in', 6, 443, 20, 20000),"
    " ('gw2', '2024-03-03 09:00', '2001:db8:2::5', '2001:db8:ff::1', 'out', 58, 0, 1, 100),"
    " ('gw1', '2024-03-02 11:00', '192.168.0.1', '203.0.113.5', 'in', 6, 443, 1, 1000),"
    " ('gw1', '2024-03-02 12:00', '192.168.0.1', '203.0.113.5', 'in', 6, 80, 1, 2000)";

// Without the day table (dropped): every report reads Traffic1.
class Traffic : public ReportBase {
protected:
    void SetUp() override {
        ReportBase::SetUp();
        if (database_.empty()) return;
        source_ = "traffic";
        sql(std::string(kTraffic) + "; INSERT INTO User1 (IP, NAME) VALUES ('2001:db8:1::10', 'dora');", database_);
        write_file(dir_.file("owners"), "192.168.0.1 ann\n192.168.0.2 carl\n");
        owners("2024-02-01 00:00:00", {"import", dir_.file("owners")});
        owners("2024-03-02 12:00:00", {"add", "192.168.0.1", "bea"});
        sql("DROP TABLE TrafficDay1", database_);
    }
    // TrafficDay1 made as for a database from before it: pktdb init creates
    // it and fills it from Traffic1.
    void make_day_table() {
        const Result r = testsupport::run({bin("pktdb"), database_, "init"},
                                          testsupport::frozen_clock("2024-03-05 12:00:00"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_THAT(r.out, ::testing::HasSubstr("TrafficDay1: filled from Traffic1\n"));
    }
};

// The same reports with and without the day table: the same figures, byte
// for byte, whichever table the statement reads.
class TrafficBothPaths : public Traffic, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Traffic::SetUp();
        if (!database_.empty() && GetParam()) make_day_table();
    }
};
INSTANTIATE_TEST_SUITE_P(Tables, TrafficBothPaths, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithTrafficDay1" : "Traffic1Only";
                         });

const std::map<std::string, std::string> kTrafficTables = {
    // Shares of 38304: 22000 57.4, 11500 30.0, 4300 11.2, 404 1.1, 100 0.3.
    {"owner",
     "owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "bea,21,0,22000,0,57.4\n"
     "ann,11,5,11000,500,30.0\n"
     "dora,4,3,4000,300,11.2\n"
     "carl,3,2,284,120,1.1\n"
     "(unknown),0,1,0,100,0.3\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"address",
     "address,owner,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "192.168.0.1,bea,21,0,22000,0,57.4\n"
     "192.168.0.1,ann,11,5,11000,500,30.0\n"
     "2001:db8:1::10,dora,4,3,4000,300,11.2\n"
     "192.168.0.2,carl,3,2,284,120,1.1\n"
     "2001:db8:2::5,(unknown),0,1,0,100,0.3\n"
     "(total),,39,11,37284,1020,100.0\n"},
    // r1 r2 r3: 10700 27.9; r4 r5 r6 r7 r10 r11: 7504 19.6; r8 r9: 20100 52.5.
    {"day",
     "day,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-03-01,12,5,10200,500,27.9\n"
     "2024-03-02,7,5,7084,420,19.6\n"
     "2024-03-03,20,1,20000,100,52.5\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"month",
     "month,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-03,39,11,37284,1020,100.0\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"hour",
     "hour,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "2024-03-01 10:00,10,5,10000,500,27.4\n"
     "2024-03-01 23:00,2,0,200,0,0.5\n"
     "2024-03-02 00:00,0,2,0,120,0.3\n"
     "2024-03-02 11:00,1,0,1000,0,2.6\n"
     "2024-03-02 12:00,5,3,6000,300,16.4\n"
     "2024-03-02 13:00,1,0,84,0,0.2\n"
     "2024-03-03 08:00,20,0,20000,0,52.2\n"
     "2024-03-03 09:00,0,1,0,100,0.3\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"protocol",
     "protocol,name,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "6,TCP,36,8,37000,800,98.7\n"
     "17,UDP,2,2,200,120,0.8\n"
     "58,ICMPv6,0,1,0,100,0.3\n"
     "1,ICMP,1,0,84,0,0.2\n"
     "(total),,39,11,37284,1020,100.0\n"},
    {"port",
     "port,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "443,35,5,35000,500,92.7\n"
     "80,1,0,2000,0,5.2\n"
     "53,2,2,200,120,0.8\n"
     "22,0,3,0,300,0.8\n"
     "(no port),1,1,84,100,0.5\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"service",
     "service,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "443/tcp https,35,5,35000,500,92.7\n"
     "80/tcp http,1,0,2000,0,5.2\n"
     "53/udp domain,2,2,200,120,0.8\n"
     "22/tcp ssh,0,3,0,300,0.8\n"
     "(no port),1,1,84,100,0.5\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"remote",
     "remote,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "203.0.113.9,20,0,20000,0,52.2\n"
     "203.0.113.5,12,5,13000,500,35.2\n"
     "2001:db8:ff::1,4,4,4000,400,11.5\n"
     "198.51.100.7,2,2,200,120,0.8\n"
     "192.168.0.1,1,0,84,0,0.2\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"gateway",
     "gateway,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "gw1,35,5,33284,500,88.2\n"
     "gw2,4,6,4000,520,11.8\n"
     "(total),39,11,37284,1020,100.0\n"},
    {"direction",
     "direction,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "in,38,0,37200,0,97.1\n"
     "out,0,11,0,1020,2.7\n"
     "lan,1,0,84,0,0.2\n"
     "(total),39,11,37284,1020,100.0\n"},
    // The owner of each day; on 2024-03-02 .1 changed hands at noon.
    {"owner,day",
     "owner,day,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "bea,2024-03-02,1,0,2000,0,5.2\n"
     "bea,2024-03-03,20,0,20000,0,52.2\n"
     "ann,2024-03-01,10,5,10000,500,27.4\n"
     "ann,2024-03-02,1,0,1000,0,2.6\n"
     "dora,2024-03-02,4,3,4000,300,11.2\n"
     "carl,2024-03-01,2,0,200,0,0.5\n"
     "carl,2024-03-02,1,2,84,120,0.5\n"
     "(unknown),2024-03-03,0,1,0,100,0.3\n"
     "(total),,39,11,37284,1020,100.0\n"},
    {"service,direction",
     "service,direction,packets_in,packets_out,bytes_in,bytes_out,share\n"
     "443/tcp https,in,35,0,35000,0,91.4\n"
     "443/tcp https,out,0,5,0,500,1.3\n"
     "80/tcp http,in,1,0,2000,0,5.2\n"
     "53/udp domain,in,2,0,200,0,0.5\n"
     "53/udp domain,out,0,2,0,120,0.3\n"
     "22/tcp ssh,out,0,3,0,300,0.8\n"
     "(no port),out,0,1,0,100,0.3\n"
     "(no port),lan,1,0,84,0,0.2\n"
     "(total),,39,11,37284,1020,100.0\n"},
};

TEST_P(TrafficBothPaths, EveryGroupingByHand) {
    for (const auto& [by, expected] : kTrafficTables) EXPECT_EQ(figures({"--by", by}), expected) << "--by " << by;
    // Traffic1 is the default source when the database has it.
    EXPECT_EQ(compact(testsupport::run({bin("pktreport"), database_, "-f", "csv"}).out), kTrafficTables.at("owner"));
}

TEST_P(TrafficBothPaths, Narrowing) {
    const std::string owner = "owner,packets_in,packets_out,bytes_in,bytes_out,share\n",
                      address = "address,owner,packets_in,packets_out,bytes_in,bytes_out,share\n";
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"--direction", "out"},
         owner + "ann,0,5,0,500,49.0\ndora,0,3,0,300,29.4\ncarl,0,2,0,120,11.8\n(unknown),0,1,0,100,9.8\n"
                 "(total),0,11,0,1020,100.0\n"},
        {{"--direction", "lan"}, owner + "carl,1,0,84,0,100.0\n(total),1,0,84,0,100.0\n"},
        {{"--gateway", "gw2", "--by", "address"},
         address + "2001:db8:1::10,dora,4,3,4000,300,95.1\n192.168.0.2,carl,0,2,0,120,2.7\n"
                   "2001:db8:2::5,(unknown),0,1,0,100,2.2\n(total),,4,6,4000,520,100.0\n"},
        {{"--gateway", "gw3"}, owner + "(total),0,0,0,0,0.0\n"},
        {{"--address", "2001:db8::/32", "--by", "address"},
         address + "2001:db8:1::10,dora,4,3,4000,300,97.7\n2001:db8:2::5,(unknown),0,1,0,100,2.3\n"
                   "(total),,4,4,4000,400,100.0\n"},
        {{"--address", "2001:DB8:1:0::/48", "--by", "address"},
         address + "2001:db8:1::10,dora,4,3,4000,300,100.0\n(total),,4,3,4000,300,100.0\n"},
        {{"--address", "2001:db8:2:0:0:0:0:5"}, owner + "(unknown),0,1,0,100,100.0\n(total),0,1,0,100,100.0\n"},
        {{"--address", "192.168.0.0/24", "--direction", "in"},
         owner + "bea,21,0,22000,0,66.3\nann,11,0,11000,0,33.1\ncarl,2,0,200,0,0.6\n(total),34,0,33200,0,100.0\n"},
        {{"--address", "192.168.0.2/31", "--owner", "carl", "--by", "day"},
         "day,packets_in,packets_out,bytes_in,bytes_out,share\n2024-03-01,2,0,200,0,49.5\n"
         "2024-03-02,1,2,84,120,50.5\n(total),3,2,284,120,100.0\n"},
        {{"--from", "2024-03-02", "--to", "2024-03-02", "--owner", "ann"},
         owner + "ann,1,0,1000,0,100.0\n(total),1,0,1000,0,100.0\n"},
        // A range without the day of the change: no interval of Traffic1 is needed.
        {{"--from", "2024-03-03"},
         owner + "bea,20,0,20000,0,99.5\n(unknown),0,1,0,100,0.5\n(total),20,1,20000,100,100.0\n"},
        {{"--owners-now"},
         owner + "bea,32,5,33000,500,87.5\ndora,4,3,4000,300,11.2\ncarl,3,2,284,120,1.1\n"
                 "(unknown),0,1,0,100,0.3\n(total),39,11,37284,1020,100.0\n"},
        {{"--top", "1", "--by", "owner,service"},
         "owner,service,packets_in,packets_out,bytes_in,bytes_out,share\nbea,443/tcp https,20,0,20000,0,52.2\n"
         "bea,80/tcp http,1,0,2000,0,5.2\n(total),,39,11,37284,1020,100.0\n"},
        // Periods stay in time order: the two days with the most bytes.
        {{"--top", "2", "--by", "day"},
         "day,packets_in,packets_out,bytes_in,bytes_out,share\n2024-03-01,12,5,10200,500,27.9\n"
         "2024-03-03,20,1,20000,100,52.5\n(total),39,11,37284,1020,100.0\n"},
    };
    for (const auto& [options, expected] : cases)
        EXPECT_EQ(figures(options), expected) << ::testing::PrintToString(options);
}

// An address that changes hands twice in a day, and back: each interval goes
// to the owner of its time, before the first change, between and after.
TEST_P(TrafficBothPaths, OwnersChangingTwiceInADay) {
    owners("2024-03-02 06:00:00", {"add", "192.168.0.2", "dan"});
    owners("2024-03-02 18:00:00", {"add", "192.168.0.2", "carl"});
    sql("INSERT INTO Traffic1 VALUES ('gw1', '2024-03-02 20:00', '192.168.0.2', '198.51.100.7', 'in', 17, 53, 5, 500)",
        database_);
    if (GetParam()) {
        sql("DROP TABLE TrafficDay1", database_);
        make_day_table();
    }
    // carl: r3; r4 (00:00) and the new row (20:00); dan: r7 (13:00). Shares of 904.
    EXPECT_EQ(figures({"--address", "192.168.0.2", "--by", "owner,day"}),
              "owner,day,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "carl,2024-03-01,2,0,200,0,22.1\n"
              "carl,2024-03-02,5,2,500,120,68.6\n"
              "dan,2024-03-02,1,0,84,0,9.3\n"
              "(total),,8,2,784,120,100.0\n");
}

// Days, hours and the range follow the local time zone: Kolkata is 5:30
// ahead of UTC, so r3 (23:59 UTC) falls on 2024-03-02 there.
TEST_P(TrafficBothPaths, LocalTimeZone) {
    testsupport::RunOptions kolkata;
    kolkata.env = {"TZ=Asia/Kolkata"};
    EXPECT_EQ(figures({"--by", "day"}, kolkata),
              "day,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "2024-03-01,10,5,10000,500,27.4\n"
              "2024-03-02,9,5,7284,420,20.1\n"
              "2024-03-03,20,1,20000,100,52.5\n"
              "(total),39,11,37284,1020,100.0\n");
    EXPECT_EQ(figures({"--by", "hour", "--from", "2024-03-03"}, kolkata),
              "hour,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "2024-03-03 13:00,20,0,20000,0,99.5\n"
              "2024-03-03 14:00,0,1,0,100,0.5\n"
              "(total),20,1,20000,100,100.0\n");
    // 2024-03-02 in Kolkata: from 2024-03-01 18:30 UTC up to 2024-03-02 18:30 UTC.
    EXPECT_EQ(figures({"--by", "gateway", "--from", "2024-03-02", "--to", "2024-03-02"}, kolkata),
              "gateway,packets_in,packets_out,bytes_in,bytes_out,share\n"
              "gw2,4,5,4000,420,57.4\n"
              "gw1,5,0,3284,0,42.6\n"
              "(total),9,5,7284,420,100.0\n");
    EXPECT_THAT(table({"--by", "day", "--from", "2024-03-02"}, kolkata),
                ::testing::StartsWith("Traffic1 of " + database_ + " by day, from 2024-03-02 (UTC+05:30)\n"));
}

// Which table the statement reads: TrafficDay1 when there is one and the
// report needs neither the remote address nor the hour, in days of UTC; the
// address-days on which an owner changed during the day from Traffic1 too.
TEST_P(TrafficBothPaths, ReadsTheDayTableWhereItGivesTheSameAnswer) {
    const auto shown = [&](std::vector<std::string> options, const testsupport::RunOptions& run = {}) {
        options.push_back("--sql");
        return table(options, run);
    };
    for (const auto& [by, expected] : kTrafficTables) {
        const bool days = GetParam() && by.find("remote") == std::string::npos && by.find("hour") == std::string::npos;
        const std::string statement = shown({"--by", by});
        EXPECT_EQ(statement.find("FROM TrafficDay1 t") != std::string::npos, days) << by << "\n" << statement;
        // Owners of the time: the days of a change from Traffic1, beside the day sums.
        const bool moves = days && (by.find("owner") != std::string::npos || by.find("address") != std::string::npos);
        EXPECT_EQ(statement.find("STRAIGHT_JOIN Traffic1 t") != std::string::npos, moves) << by << "\n" << statement;
    }
    EXPECT_THAT(shown({"--by", "owner,day", "--owners-now"}),
                ::testing::Not(::testing::HasSubstr(GetParam() ? "Traffic1 t" : "TrafficDay1")));
    testsupport::RunOptions kolkata;
    kolkata.env = {"TZ=Asia/Kolkata"};
    EXPECT_THAT(shown({"--by", "day"}, kolkata), ::testing::Not(::testing::HasSubstr("TrafficDay1")))
        << "days of another zone than UTC come from the intervals";
}

TEST_P(TrafficBothPaths, ShownQueryIsTheOneRun) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--by", "owner,day"}, {"--by", "owner,day", "--owners-now"},
          {"--by", "owner,day", "--address", "192.168.0.0/16", "--direction", "in", "--from", "2024-03-02"}}) {
        std::vector<std::string> sql_options = options, csv_options = options;
        sql_options.push_back("--sql");
        csv_options.insert(csv_options.end(), {"-f", "csv"});
        const Result shown = report(sql_options);
        ASSERT_EQ(shown.status, 0) << shown.err;
        expect_same_as_client(shown.out, table(csv_options), database_);
    }
}

// Text and HTML show binary units unless --bytes exact; CSV and JSON every digit.
TEST_F(Traffic, Units) {
    sql("INSERT INTO Traffic1 VALUES ('gw1', '2024-03-04 00:00', '192.168.0.3', '203.0.113.1', 'in', 6, 443, 1,"
        " 1610612736), ('gw1', '2024-03-04 00:00', '192.168.0.4', '203.0.113.1', 'in', 6, 443, 1, 1048000),"
        " ('gw1', '2024-03-04 00:00', '192.168.0.5', '203.0.113.1', 'in', 6, 443, 1, 1023)",
        database_);
    const std::vector<std::string> day4 = {"--by", "address", "--from", "2024-03-04"};
    EXPECT_EQ(table(day4),
              "Traffic1 of " + database_ +
                  " by address, from 2024-03-04 (UTC+00:00); owners of the time\n\n"
                  "address      owner      packets in  packets out  packets    bytes in  bytes out       bytes   share\n"
                  "192.168.0.3  (unknown)           1            0        1     1.5 GiB        0 B     1.5 GiB   99.9%\n"
                  "192.168.0.4  (unknown)           1            0        1  1023.4 KiB        0 B  1023.4 KiB    0.1%\n"
                  "192.168.0.5  (unknown)           1            0        1      1023 B        0 B      1023 B    0.0%\n"
                  "(total)                          3            0        3     1.5 GiB        0 B     1.5 GiB  100.0%\n");
    std::vector<std::string> exact = day4;
    exact.insert(exact.end(), {"--bytes", "exact"});
    EXPECT_THAT(table(exact), ::testing::HasSubstr("192.168.0.3  (unknown)           1            0        1  1610612736"));
    std::vector<std::string> json = day4;
    json.insert(json.end(), {"-f", "json"});
    EXPECT_THAT(table(json), ::testing::HasSubstr("\"bytes_in\": 1610612736,"));
}

TEST_F(Traffic, HtmlInHeadlessChromium) {
    REQUIRE_CHROMIUM();
    // 30 owners with a day each of different bytes: the charts show the top
    // groups and one "others" bar; the per-day chart stacks them.
    sql("INSERT INTO Traffic1 SELECT 'gw1', '2024-03-04 00:00' + INTERVAL (seq MOD 3) DAY,"
        " CONCAT('10.9.0.', seq), '203.0.113.1', IF(seq MOD 2, 'in', 'out'), 6, 443, seq, 1000 * seq"
        " FROM seq_1_to_30;"
        "INSERT INTO User1 (IP, NAME) SELECT CONCAT('10.9.0.', seq), CONCAT('user', seq) FROM seq_1_to_30;",
        database_);
    // And 1,000 owners on one day: one bar each for the top 12, one for the rest.
    sql("INSERT INTO Traffic1 SELECT 'gw1', '2024-03-10 00:00', CONCAT('10.8.', seq DIV 250, '.', seq MOD 250),"
        " '203.0.113.1', 'in', 6, 443, 1, 10 + seq FROM seq_0_to_999;"
        "INSERT INTO User1 (IP, NAME) SELECT CONCAT('10.8.', seq DIV 250, '.', seq MOD 250), CONCAT('many', seq)"
        " FROM seq_0_to_999;",
        database_);
    const std::string owner_day = dir_.file("traffic-owner-day.html"), many = dir_.file("traffic-many.html"),
                      thousand = dir_.file("traffic-1000-owners.html");
    ASSERT_EQ(report({"--by", "owner,day", "--to", "2024-03-03", "-f", "html", "-o", owner_day}).status, 0);
    ASSERT_EQ(report({"--by", "day,owner", "--from", "2024-03-04", "--to", "2024-03-06", "-f", "html", "-o", many})
                  .status,
              0);
    ASSERT_EQ(report({"--by", "owner", "--from", "2024-03-10", "-f", "html", "-o", thousand}).status, 0);
    const std::string page = read_file(owner_day);
    EXPECT_THAT(page, ::testing::HasSubstr("<h1>Traffic by owner, day</h1>"));
    EXPECT_THAT(page, ::testing::HasSubstr("Traffic1 of " + database_ + " by owner,day, up to 2024-03-03"));
    EXPECT_THAT(page, ::testing::HasSubstr("<p class=\"written\">Written 20"));
    EXPECT_THAT(page, ::testing::HasSubstr("<td class=\"n\">19.5 KiB</td>"));  // bea's 20000 bytes in of 2024-03-03
    const std::vector<Page> pages = open_in_browser({owner_day, many, thousand});
    ASSERT_EQ(pages.size(), 3u);
    for (const Page& p : pages) {
        EXPECT_THAT(p.errors, ::testing::IsEmpty());
        EXPECT_EQ(p.requests.size(), 1u) << "nothing but the page itself is loaded";
    }
    ASSERT_EQ(pages[0].charts.size(), 2u);
    // Per owner, in and out apart: ann's bar is 11000 in below 500 out.
    const Chart& owners = pages[0].charts[0];
    expect_drawn_to_scale(owners, {22000, 11500, 4300, 404, 100});
    ASSERT_EQ(owners.segments[1].size(), 2u);
    EXPECT_EQ(owners.segments[1][0].text, "in");
    EXPECT_EQ(owners.segments[1][0].bytes, 11000u);
    EXPECT_EQ(owners.segments[1][1].bytes, 500u);
    std::vector<std::string> ticks;
    for (const Drawn& t : owners.ticks) ticks.push_back(t.text);
    EXPECT_THAT(ticks, ::testing::ElementsAre("0 KiB", "5 KiB", "10 KiB", "15 KiB", "20 KiB", "25 KiB"));
    // Per day, stacked by owner: each bar the day's total.
    const Chart& days = pages[0].charts[1];
    EXPECT_EQ(days.label, "Bytes per day and owner");
    expect_drawn_to_scale(days, {10700, 7504, 20100});
    // The 30 owners of the second page: the top 12 and "others" (18 owners:
    // 1 + ... + 18 thousand bytes), per day the same series.
    const Chart& many_days = pages[1].charts[1];
    std::vector<std::uint64_t> per_day(3, 0);
    for (int n = 1; n <= 30; ++n) per_day[static_cast<std::size_t>(n % 3)] += 1000u * static_cast<unsigned>(n);
    expect_drawn_to_scale(many_days, per_day);
    const Chart& many_owners = pages[1].charts[0];  // the days, by owner: 3 bars
    EXPECT_EQ(many_owners.bars.size(), 3u);
    std::uint64_t others = 0;
    for (const auto& segments : many_days.segments)
        for (const Drawn& s : segments)
            if (s.text == "others") others += s.bytes;
    EXPECT_EQ(others, 1000u * 18 * 19 / 2);

    // 1,000 owners of 10 + n bytes: many999 (1009 bytes) to many988, then the other 988 together.
    ASSERT_EQ(pages[2].charts.size(), 1u);
    std::vector<std::uint64_t> top;
    for (unsigned n = 999; n >= 988; --n) top.push_back(10 + n);
    top.push_back(988u * 10 + 988u * 987 / 2);
    expect_drawn_to_scale(pages[2].charts[0], top);
    EXPECT_EQ(pages[2].charts[0].bars.front().text, "many999: 1009 B");
    EXPECT_EQ(pages[2].charts[0].bars.back().text.substr(0, 8), "others: ");
}

TEST_F(Report, OutputFileAppearsOnlyComplete) {
    const std::string out = dir_.file("report.txt");
    Result r = report({"--by", "day", "-f", "csv", "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(compact(read_file(out)), kTables.at("day"));
    // The usual mode for a new file, not the temporary file's private one.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0666 & ~mask));

    // A folder that does not exist.
    r = report({"-o", dir_.file("missing/report.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: cannot write " + dir_.file("missing/report.txt") + ": "));

    // A failure leaves the earlier file as it was and no temporary file behind.
    sql("DROP TABLE Pack1", database_);
    r = report({"--by", "day", "-f", "csv", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(compact(read_file(out)), kTables.at("day"));
    r = report({"-o", dir_.file("new.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir_.file("new.txt")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::ElementsAre("report.txt"));
}

TEST_F(Report, BadInput) {
    const std::string out = dir_.file("out");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--from", "2024-02-30"}, "--from '2024-02-30' is not a real day"},
        {{"--to", "2023-02-29"}, "--to '2023-02-29' is not a real day"},
        {{"--from", "2024-13-01"}, "not a real day"},
        {{"--from", "2024-3-1"}, "not a real day"},
        {{"--from", "tomorrow"}, "--from 'tomorrow' is not a real day in the form YYYY-MM-DD, nor today"},
        {{"--from", "-d"}, "not a real day"},
        {{"--from", "-1"}, "not a real day"},
        {{"--from", "+1d"}, "not a real day"},
        {{"--from", "-1x"}, "not a real day"},
        {{"--to", "-9999999999d"}, "not a real day"},
        {{"--from", "2024-03-02", "--to", "2024-03-01"}, "--from 2024-03-02 is after --to 2024-03-01"},
        {{"--from", "today", "--to", "yesterday"}, "is after --to"},
        {{"--by", "minute"}, "unknown grouping 'minute'"},
        {{"--source", "flows"}, "unknown source 'flows': traffic or packets"},
        {{"--direction", "up"}, "unknown direction 'up': in, out, lan or transit"},
        {{"--bytes", "decimal"}, "--bytes 'decimal': binary or exact"},
        {{"--address", "192.168.0.0/33"}, "is not an address or prefix"},
        {{"--address", "2001:db8::/129"}, "is not an address or prefix"},
        {{"--address", "192.168.0.0/"}, "is not an address or prefix"},
        {{"--address", "192.168.0.0/+8"}, "is not an address or prefix"},
        {{"--address", "192.168.0.0/24/1"}, "is not an address or prefix"},
        {{"--by", "owner,day,port"}, "unknown grouping 'owner,day,port'"},
        {{"--by", "day,day"}, "unknown grouping 'day,day'"},
        {{"--format", "xml"}, "unknown format 'xml'"},
        {{"--top", "0"}, "--top '0' is not a whole number"},
        {{"--top", "5x"}, "--top '5x' is not a whole number"},
        {{"--address", "192.168.0.256"}, "--address '192.168.0.256' is not an address or prefix"},
        {{"--address", "192.168.0.1' OR '1'='1"}, "is not an address or prefix"},
        {{"--colour"}, "unknown option --colour"},
        {{"--by"}, "option needs an argument: --by"},
        {{"-f"}, "option needs an argument: -f"},
        {{"extra"}, "unexpected operand 'extra'"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> argv = {"-o", out};
        argv.insert(argv.end(), options.begin(), options.end());
        const Result r = report(argv);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: ")) << message;
        EXPECT_THAT(r.err, ::testing::HasSubstr(message));
        EXPECT_THAT(r.err, ::testing::HasSubstr("Usage: pktreport DATABASE")) << message;
        EXPECT_FALSE(file_exists(out)) << message;
    }

    Result r = testsupport::run({bin("pktreport")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("missing DATABASE"));

    // Failures of the server: a clear line, exit 1, no file.
    r = testsupport::run({bin("pktreport"), "no_such_database_here", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "pktreport: cannot select database 'no_such_database_here': Unknown database "
              "'no_such_database_here'\n");
    sql("DROP TABLE User1", database_);
    r = report({"-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktreport: cannot make the report: Table '" + database_ + ".User1' doesn't exist\n");
    EXPECT_FALSE(file_exists(out));
    // The day report needs no owner, so no User1.
    EXPECT_EQ(figures({"--by", "day"}), kTables.at("day"));
    // What Pack1 cannot tell, said clearly.
    for (const auto& [options, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--by", "hour"}, "pktreport: Pack1 holds days, not times: hours need --source traffic\n"},
             {{"--by", "owner,direction"},
              "pktreport: Pack1 holds only packets to the LAN, without their direction: directions need --source "
              "traffic\n"},
             {{"--direction", "out"},
              "pktreport: Pack1 holds only packets to the LAN, without their direction: directions need --source "
              "traffic\n"},
             {{"--gateway", "gw1"}, "pktreport: Pack1 has no gateway: gateways need --source traffic\n"},
             {{"--by", "gateway"}, "pktreport: Pack1 has no gateway: gateways need --source traffic\n"},
         }) {
        r = report(options);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
    sql("DROP TABLE Pack1", database_);
    r = report({"--by", "day"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktreport: cannot make the report: Table '" + database_ + ".Pack1' doesn't exist\n");

    // A connection that fails says why, on one line, and never the password.
    testsupport::RunOptions nowhere;
    write_file(dir_.file(".my.cnf"), "[client]\nsocket=/nonexistent/socket\nuser=nobody\npassword=s3cret-value\n");
    nowhere.env = {"HOME=" + dir_.path()};
    r = testsupport::run({bin("pktreport"), database_}, nowhere);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: cannot connect: "));
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
}

// Both options are given without a DATABASE, which otherwise ends with "missing DATABASE" and
// status 1. Here the status is 0 and the text goes to standard output.
TEST_F(Report, HelpAndVersion) {
    Result r = testsupport::run({bin("pktreport"), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::StartsWith("Usage: pktreport DATABASE [OPTION]...\n"));
    EXPECT_THAT(r.out, ::testing::HasSubstr("--by=KEYS"));
    r = testsupport::run({bin("pktreport"), "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::StartsWith("pktreport (pkttools) "));
}

}  // namespace
