// pktreport run as a user runs it, against the test world's MariaDB server
// (settings from HOME/.my.cnf), on a small Pack1 whose totals are worked out
// by hand below; CSV and JSON read back by Python's parsers, the HTML page
// opened in headless Chromium (tests/report/browser.py).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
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

// The text table of every grouping, by hand: (unknown) = .3 300 + .9 500,
// ann = 100 + 400 + 150, Ann = 600, bob = 200 + 50; shares of 2300, rounded
// to a tenth.
const std::map<std::string, std::string> kTables = {
    {"owner",
     "owner      packets  bytes   share\n"
     "(unknown)        2    800   34.8%\n"
     "ann              3    650   28.3%\n"
     "Ann              1    600   26.1%\n"
     "bob              2    250   10.9%\n"
     "(total)          8   2300  100.0%\n"},
    {"address",
     "address      owner      packets  bytes   share\n"
     "192.168.0.1  ann              3    650   28.3%\n"
     "192.168.0.4  Ann              1    600   26.1%\n"
     "192.168.0.9  (unknown)        1    500   21.7%\n"
     "192.168.0.3  (unknown)        1    300   13.0%\n"
     "192.168.0.2  bob              2    250   10.9%\n"
     "(total)                       8   2300  100.0%\n"},
    {"day",
     "day         packets  bytes   share\n"
     "2024-02-29        1    150    6.5%\n"
     "2024-03-01        2    300   13.0%\n"
     "2024-03-02        2    700   30.4%\n"
     "2024-03-03        2   1100   47.8%\n"
     "2024-03-31        1     50    2.2%\n"
     "(total)           8   2300  100.0%\n"},
    {"protocol",
     "protocol  name   packets  bytes   share\n"
     "       6  TCP          5   1450   63.0%\n"
     "       1  OTHER        1    500   21.7%\n"
     "      17  UDP          2    350   15.2%\n"
     "(total)                8   2300  100.0%\n"},
    {"port",
     "     port  packets  bytes   share\n"
     "(not TCP)        3    850   37.0%\n"
     "     8080        1    600   26.1%\n"
     "       80        2    500   21.7%\n"
     "      443        1    200    8.7%\n"
     "       22        1    150    6.5%\n"
     "(total)          8   2300  100.0%\n"},
    {"owner,day",
     "owner      day         packets  bytes   share\n"
     "(unknown)  2024-03-02        1    300   13.0%\n"
     "(unknown)  2024-03-03        1    500   21.7%\n"
     "ann        2024-02-29        1    150    6.5%\n"
     "ann        2024-03-01        1    100    4.3%\n"
     "ann        2024-03-02        1    400   17.4%\n"
     "Ann        2024-03-03        1    600   26.1%\n"
     "bob        2024-03-01        1    200    8.7%\n"
     "bob        2024-03-31        1     50    2.2%\n"
     "(total)                      8   2300  100.0%\n"},
    {"day,owner",
     "day         owner      packets  bytes   share\n"
     "2024-02-29  ann              1    150    6.5%\n"
     "2024-03-01  bob              1    200    8.7%\n"
     "2024-03-01  ann              1    100    4.3%\n"
     "2024-03-02  ann              1    400   17.4%\n"
     "2024-03-02  (unknown)        1    300   13.0%\n"
     "2024-03-03  Ann              1    600   26.1%\n"
     "2024-03-03  (unknown)        1    500   21.7%\n"
     "2024-03-31  bob              1     50    2.2%\n"
     "(total)                      8   2300  100.0%\n"},
    {"protocol,port",
     "protocol  name        port  packets  bytes   share\n"
     "       6  TCP         8080        1    600   26.1%\n"
     "       6  TCP           80        2    500   21.7%\n"
     "       6  TCP          443        1    200    8.7%\n"
     "       6  TCP           22        1    150    6.5%\n"
     "       1  OTHER  (not TCP)        1    500   21.7%\n"
     "      17  UDP    (not TCP)        2    350   15.2%\n"
     "(total)                           8   2300  100.0%\n"},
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

// Fixture that gives every test its own freshly filled database, so that a test may delete rows or
// drop tables without disturbing the next one.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WORLD("MariaDB and HOME/.my.cnf");
        // The process id keeps test processes that share one server at the same time out of each
        // other's database. The name is set only after the check above, and TearDown relies on
        // that.
        database_ = "report_" + std::to_string(getpid());
        testsupport::fresh_database(database_);
        // The order of the User1 rows is part of the test data: where an address has two rows, the
        // one inserted first decides its owner.
        sql(std::string(kUsers) + ";\n" + kPackets + ";", database_);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp ended early. The name is then still empty, and
        // there is nothing to drop.
        if (!database_.empty()) sql("DROP DATABASE IF EXISTS " + database_);
    }

    // Runs pktreport on the test's database and hands back the result unchecked, for tests that
    // expect a failure or write to a file. The database goes first and the options follow in the
    // order given. table() builds on this for runs that must succeed.
    Result report(std::vector<std::string> options) {
        std::vector<std::string> argv = {bin("pktreport"), database_};
        argv.insert(argv.end(), options.begin(), options.end());
        return testsupport::run(argv);
    }
    // The text table, checked to come with exit status 0 and nothing on standard error.
    std::string table(std::vector<std::string> options) {
        const Result r = report(options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // Holds the files a test writes. OutputFileAppearsOnlyComplete lists this folder and expects
    // exactly one file in it, so the fixture must not put anything here itself.
    testsupport::TempDir dir_;
    std::string database_;
};

// The expected tables fix the order as well as the figures. Days run by date, other groups from
// most bytes to fewest, and in a table of two keys the first-level groups are ranked by their own
// sums: ann's three days stand before Ann's 600 because they add up to 650. The total's share is
// not the sum of the rounded ones: 34.8 + 28.3 + 26.1 + 10.9 would give 100.1, yet the line says
// 100.0.
TEST_F(Report, EveryGroupingByHand) {
    for (const auto& [by, expected] : kTables) EXPECT_EQ(table({"--by", by}), expected) << "--by " << by;
    EXPECT_EQ(table({}), kTables.at("owner")) << "the default grouping";
    // owner,address: each owner's addresses; the owner stands once per line.
    EXPECT_EQ(table({"--by", "owner,address"}),
              "owner      address      packets  bytes   share\n"
              "(unknown)  192.168.0.9        1    500   21.7%\n"
              "(unknown)  192.168.0.3        1    300   13.0%\n"
              "ann        192.168.0.1        3    650   28.3%\n"
              "Ann        192.168.0.4        1    600   26.1%\n"
              "bob        192.168.0.2        2    250   10.9%\n"
              "(total)                       8   2300  100.0%\n");
}

// Shares are taken of the traffic in the range, not of the whole table: 300 of the 1000 bytes on
// the first two days of March is 30.0%, while the same day has 13.0% of all 2300.
TEST_F(Report, DateRangeEdges) {
    // Both ends count; the days just outside do not.
    EXPECT_EQ(table({"--by", "day", "--from", "2024-03-01", "--to", "2024-03-02"}),
              "day         packets  bytes   share\n"
              "2024-03-01        2    300   30.0%\n"
              "2024-03-02        2    700   70.0%\n"
              "(total)           4   1000  100.0%\n");
    // A range may start and end on the same day, here the leap day, which must be accepted as a
    // real date.
    EXPECT_EQ(table({"--by", "day", "--from", "2024-02-29", "--to", "2024-02-29"}),
              "day         packets  bytes   share\n"
              "2024-02-29        1    150  100.0%\n"
              "(total)           1    150  100.0%\n");
    // With one end left out the range is open on that side. The last and the first day of the data
    // are used, so a bound that excluded its own day would leave the table empty.
    EXPECT_EQ(table({"--by", "day", "--from", "2024-03-31"}),
              "day         packets  bytes   share\n"
              "2024-03-31        1     50  100.0%\n"
              "(total)           1     50  100.0%\n");
    EXPECT_EQ(table({"--by", "day", "--to", "2024-02-29"}),
              "day         packets  bytes   share\n"
              "2024-02-29        1    150  100.0%\n"
              "(total)           1    150  100.0%\n");
    // A range wider than the data gives the same table as no range: days without packets add no
    // rows.
    EXPECT_EQ(table({"--by", "day", "--from", "2024-02-01", "--to", "2024-04-30"}), kTables.at("day"));
}

TEST_F(Report, EmptyRangeGivesHeaderAndZeroTotal) {
    // The last packet is from 2024-03-31, so a range from the next day on holds none.
    const std::vector<std::string> empty = {"--by", "owner,day", "--from", "2024-04-01"};
    // The total is zero here, and the share is expected as 0.0%, not as the result of a division
    // by zero. The columns shrink to the width of their headings and of "(total)".
    EXPECT_EQ(table(empty),
              "owner    day  packets  bytes  share\n"
              "(total)             0      0   0.0%\n");
    // Copies the common options on each call, so that the formats do not pile up in one list.
    auto with = [&](const char* format) {
        std::vector<std::string> options = empty;
        options.insert(options.end(), {"--format", format});
        return table(options);
    };
    // CSV lines end in "\r\n", and the total row keeps an empty field for the second key, so that
    // it has as many fields as the header.
    EXPECT_EQ(with("csv"), "owner,day,packets,bytes,share\r\n(total),,0,0,0.0\r\n");
    // In JSON the total is marked by its own "total" member and has no key members, so an owner
    // who happened to be called "(total)" could still be told from it.
    EXPECT_EQ(with("json"), "[\n  {\"total\": true, \"packets\": 0, \"bytes\": 0, \"share\": 0.0}\n]\n");
    EXPECT_THAT(with("html"), ::testing::HasSubstr("<p>No traffic.</p>"));
    // A table without a row at all.
    sql("DELETE FROM Pack1", database_);
    // This differs from the empty range above in that no date condition is involved; the result
    // has to be the same zero total.
    EXPECT_EQ(table({"--by", "port"}),
              "   port  packets  bytes  share\n"
              "(total)        0      0   0.0%\n");
}

TEST_F(Report, NarrowingAndTop) {
    // --top keeps whole first-level groups; shares and total stay those of the range.
    EXPECT_EQ(table({"--by", "owner,day", "--top", "2"}),
              "owner      day         packets  bytes   share\n"
              "(unknown)  2024-03-02        1    300   13.0%\n"
              "(unknown)  2024-03-03        1    500   21.7%\n"
              "ann        2024-02-29        1    150    6.5%\n"
              "ann        2024-03-01        1    100    4.3%\n"
              "ann        2024-03-02        1    400   17.4%\n"
              "(total)                      8   2300  100.0%\n");
    // Asking for more groups than there are is no error and cuts nothing off.
    EXPECT_EQ(table({"--top", "100"}), kTables.at("owner"));
    // An owner is matched byte for byte; "(unknown)" asks for the addresses without one.
    EXPECT_EQ(table({"--by", "address", "--owner", "Ann"}),
              "address      owner  packets  bytes   share\n"
              "192.168.0.4  Ann          1    600  100.0%\n"
              "(total)                   1    600  100.0%\n");
    // Unlike --top, --owner changes what the shares refer to: 500 of the 800 bytes without an
    // owner is 62.5%, where the full address table has 21.7%.
    EXPECT_EQ(table({"--by", "address", "--owner", "(unknown)"}),
              "address      owner      packets  bytes   share\n"
              "192.168.0.9  (unknown)        1    500   62.5%\n"
              "192.168.0.3  (unknown)        1    300   37.5%\n"
              "(total)                       2    800  100.0%\n");
    // Only the first User1 row counts: bob-second and carl own nothing.
    for (const char* nobody : {"bob-second", "carl", "dave", "ann ", "x' OR '1'='1"})
        EXPECT_EQ(table({"--owner", nobody}),
                  "owner    packets  bytes  share\n"
                  "(total)        0      0   0.0%\n")
            << nobody;
    // Both conditions must hold together. Address .2 belongs to bob, so his two packets stay: 200
    // of 250 bytes is 80.0%.
    EXPECT_EQ(table({"--by", "day", "--address", "192.168.0.2", "--owner", "bob"}),
              "day         packets  bytes   share\n"
              "2024-03-01        1    200   80.0%\n"
              "2024-03-31        1     50   20.0%\n"
              "(total)           2    250  100.0%\n");
    // The same address with another owner matches nothing, which gives the empty table and not an
    // error.
    EXPECT_EQ(table({"--by", "owner", "--address", "192.168.0.2", "--owner", "ann"}),
              "owner    packets  bytes  share\n"
              "(total)        0      0   0.0%\n");
}

// The owner of every address is the one ipowner prints for it, also after rows
// were deleted and added again, and for names that differ only in case or
// trailing blanks.
TEST_F(Report, OwnersAsIpownerFindsThem) {
    // Deleting 'old' and adding it again puts it behind 'new', so 'new' is now the first row for
    // .1. seq_1_to_6 is a virtual table of MariaDB's Sequence engine; it yields one packet for
    // each of the addresses .1 to .6, of 10 to 60 bytes and 210 in all. Address .6 gets no User1
    // row.
    sql("DELETE FROM Pack1; DELETE FROM User1;"
        "INSERT INTO User1 (IP, NAME) VALUES ('192.168.1.1', 'old'), ('192.168.1.1', 'new'), ('192.168.1.2', 'x '),"
        " ('192.168.1.3', 'x'), ('192.168.1.4', 'X'), ('192.168.1.5', ''), ('192.168.1.5', 'late');"
        "DELETE FROM User1 WHERE NAME = 'old'; INSERT INTO User1 (IP, NAME) VALUES ('192.168.1.1', 'old');"
        "INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1) SELECT '2024-05-01', 10 * seq, '10.0.0.1',"
        " CONCAT('192.168.1.', seq), 17, 'UDP' FROM seq_1_to_6;",
        database_);
    std::string list;
    // The words after the address are filler that ipowner is expected to carry over behind the
    // name and address.
    for (int i = 1; i <= 6; ++i) list += "192.168.1." + std::to_string(i) + " a b\n";
    write_file(dir_.file("list"), list);
    const Result owners = testsupport::run({bin("ipowner"), database_, dir_.file("list"), dir_.file("owners")});
    // Ends the test here if ipowner failed, since its output file is what the report is measured
    // against.
    ASSERT_EQ(owners.status, 0) << owners.out << owners.err;
    // The blanks matter: "x " is followed by two of them, the empty name of .5 leaves a leading
    // one, and .6, which has no row, starts directly with its address. That is how an empty name
    // differs from no name.
    EXPECT_EQ(read_file(dir_.file("owners")),
              "new 192.168.1.1 a b \nx  192.168.1.2 a b \nx 192.168.1.3 a b \nX 192.168.1.4 a b \n"
              " 192.168.1.5 a b \n192.168.1.6 a b \n");
    // Six owners, six groups: new, "x ", x, X, the empty name, and none.
    EXPECT_EQ(table({"--by", "address", "--format", "csv"}),
              "address,owner,packets,bytes,share\r\n"
              "192.168.1.6,(unknown),1,60,28.6\r\n"
              "192.168.1.5,,1,50,23.8\r\n"
              "192.168.1.4,X,1,40,19.0\r\n"
              "192.168.1.3,x,1,30,14.3\r\n"
              "192.168.1.2,x ,1,20,9.5\r\n"
              "192.168.1.1,new,1,10,4.8\r\n"
              "(total),,6,210,100.0\r\n");
    // Grouping by owner must keep these names apart too. A comparison that ignored case or
    // trailing blanks would merge "x", "x " and "X" into one group of 90 bytes. The empty name
    // appears as an empty field, while the missing one appears as (unknown).
    EXPECT_EQ(table({"--by", "owner", "--format", "csv"}),
              "owner,packets,bytes,share\r\n"
              "(unknown),1,60,28.6\r\n"
              ",1,50,23.8\r\n"
              "X,1,40,19.0\r\n"
              "x,1,30,14.3\r\n"
              "x ,1,20,9.5\r\n"
              "new,1,10,4.8\r\n"
              "(total),6,210,100.0\r\n");
}

// CSV and JSON, read back by Python's csv and json modules, give the text table's figures.
TEST_F(Report, CsvAndJsonReadBackAsTheTable) {
    // Gives .9 a name with a comma, quotes and angle brackets, which CSV has to quote and JSON has
    // to escape. It has no two blanks in a row, which cells() would take for a column gap. From
    // here on only .3 is without an owner.
    sql("INSERT INTO User1 (IP, NAME) VALUES ('192.168.0.9', 'Smith, \"J\" <j@x>')", database_);
    for (const std::string by : {"owner", "address", "day", "protocol", "port", "owner,day", "day,owner", "port,day"}) {
        std::vector<std::vector<std::string>> text;
        // The heading and the total line are kept, so the column names and totals of the files are
        // compared along with the data rows.
        for (const std::string& line : lines(table({"--by", by}))) text.push_back(cells(line));
        for (const char* kind : {"csv", "json"}) {
            const std::string path = dir_.file(by + "." + kind);
            const Result r = report({"--by", by, "--format", kind, "-o", path});
            ASSERT_EQ(r.status, 0) << r.err;
            // With -o the report goes to the file alone, and standard output stays empty.
            EXPECT_EQ(r.out, "");
            auto records = parsed(kind, path);
            // JSON null stands where the text shows its column's label.
            for (std::size_t i = 0; i < text.size() && i < records.size(); ++i)
                for (std::size_t j = 0; j < text[i].size() && j < records[i].size(); ++j)
                    if (records[i][j] == "\\N" && (text[i][j] == "(unknown)" || text[i][j] == "(not TCP)"))
                        records[i][j] = text[i][j];
            // The loops above stop at the shorter of the two sides, so a missing row or field is
            // caught here. A null is replaced only where the text shows (unknown) or (not TCP);
            // anywhere else it remains "\N" and makes the comparison fail.
            EXPECT_EQ(records, text) << "--by " << by << " --format " << kind;
        }
    }
}

// The query that --sql shows, run by the mariadb client, gives the report's figures.
TEST_F(Report, ShownQueryIsTheOneRun) {
    const Result shown = report({"--by", "owner,day", "--sql"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Without narrowing options there are no values to bind. A placeholder left in the text would
    // keep the client from running it below.
    EXPECT_THAT(shown.out, ::testing::Not(::testing::HasSubstr("?")));
    std::string figures;
    // The client prints tab-separated columns, read here as owner, day, packets and bytes. Further
    // columns are allowed and ignored, and NULL is turned into the label that the CSV uses.
    for (const std::string& line : lines(sql(shown.out, database_))) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
        ASSERT_GE(f.size(), 4u) << line;
        figures += (f[0] == "NULL" ? "(unknown)" : f[0]) + "," + f[1] + "," + f[2] + "," + f[3] + "\n";
    }
    std::string csv;
    // Drops the heading and the total, which the query's rows are not expected to include, then
    // cuts each line at its last comma. "ann,2024-02-29,1,150,6.5\r" becomes
    // "ann,2024-02-29,1,150", so the share goes together with the carriage return.
    for (const std::string& line : lines(table({"--by", "owner,day", "-f", "csv"})))
        if (line.rfind("owner,", 0) != 0 && line.rfind("(total)", 0) != 0)
            csv += line.substr(0, line.rfind(',')) + "\n";
    // Compared as one string, so the query must also deliver its rows in the report's order.
    EXPECT_EQ(figures, csv);

    // Values are bound: the statement has a ? for each, and shows them as comments.
    const Result narrowed = report({"--sql", "--from", "2024-03-01", "--owner", "o'neil\n;DROP TABLE Pack1"});
    EXPECT_EQ(narrowed.status, 0);
    EXPECT_THAT(narrowed.out, ::testing::HasSubstr("D1 >= ?"));
    EXPECT_THAT(narrowed.out, ::testing::HasSubstr("owner = ?"));
    // The values are listed in the order of their placeholders. The quote is doubled and the
    // newline is written as a backslash and an n: a real line break would end the comment and
    // leave DROP TABLE standing as a statement of its own.
    EXPECT_THAT(narrowed.out, ::testing::EndsWith(";\n-- ?1 = '2024-03-01'\n-- ?2 = 'o''neil\\n;DROP TABLE Pack1'\n"));
}

// Charts as Chromium draws them: per page, the requests made, any error, and
// every chart with its bars (rendered height, bytes, title).
struct Page {
    std::vector<std::string> requests, errors;
    std::vector<std::pair<std::string, std::vector<std::pair<double, std::string>>>> charts;  // bars: height, title
};

// Opens the given files in one run of the script and returns a Page for each "page" line it
// prints, which the caller matches to the paths by position. The output is read as a stream: a
// "page" line starts a new Page, and the lines after it belong to that one until the next.
std::vector<Page> open_in_browser(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {testsupport::source_dir() + "/tests/report/browser.py"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const Result r = testsupport::run(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Page> pages;
    for (const std::string& line : lines(r.out)) {
        // Splits at the first blank only, because chart and bar titles contain blanks themselves.
        const std::string word = line.substr(0, line.find(' ')), rest = line.substr(line.find(' ') + 1);
        if (word == "page") pages.emplace_back();
        // Lines before the first "page" line have no Page to go to and are skipped.
        if (pages.empty()) continue;
        Page& p = pages.back();
        if (word == "request") p.requests.push_back(rest);
        if (word == "error") p.errors.push_back(rest);
        // Starts the chart without bars; the "bar" lines that follow are added to the latest
        // chart.
        if (word == "chart") p.charts.push_back({rest, {}});
        if (word == "bar" && !p.charts.empty()) {
            // A line such as "bar 162.5 650 ann: 650 bytes" gives the height 162.5 and the title
            // "ann: 650 bytes". The bytes are read only to get past them, as the title repeats the
            // figure.
            std::istringstream in(rest);
            double height = 0;
            std::string bytes, title;
            in >> height >> bytes;
            std::getline(in >> std::ws, title);
            p.charts.back().second.push_back({height, title});
        }
    }
    return pages;
}

// Each bar's height over the tallest one is its bytes over the largest bytes.
void expect_heights(const std::vector<std::pair<double, std::string>>& bars, const std::vector<double>& bytes,
                    const std::string& what) {
    // Both lists are walked with one index below, so their lengths have to agree first.
    ASSERT_EQ(bars.size(), bytes.size()) << what;
    // The byte list must not be empty, since the result of max_element is dereferenced. The
    // tallest bar is expected to be 200 high: with 800 as the largest, 650 bytes gives 200 * 650 /
    // 800 = 162.5 and 250 bytes gives 62.5.
    const double largest = *std::max_element(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < bars.size(); ++i)
        EXPECT_NEAR(bars[i].first, 200.0 * bytes[i] / largest, 0.05) << what << ": " << bars[i].second;
}

TEST_F(Report, HtmlInHeadlessChromium) {
    // A developer's machine may lack the browser and skips the test; under CI the same lack is a
    // failure, so that the charts cannot go unchecked there unnoticed.
    if (!testsupport::file_exists("/usr/bin/chromium")) {
        if (testsupport::under_ci()) FAIL() << "chromium is missing (scripts/install-deps installs it)";
        GTEST_SKIP() << "needs chromium (scripts/install-deps)";
    }
    const std::string owner_day = dir_.file("owner-day.html"), port = dir_.file("port.html"),
                      empty = dir_.file("empty.html");
    // Each report must have been written before the browser is started, so a failed run is
    // reported here and not as a page that does not load.
    ASSERT_EQ(report({"--by", "owner,day", "-f", "html", "-o", owner_day}).status, 0);
    ASSERT_EQ(report({"--by", "port", "-f", "html", "-o", port}).status, 0);
    ASSERT_EQ(report({"--from", "2030-01-01", "-f", "html", "-o", empty}).status, 0);
    const std::vector<Page> pages = open_in_browser({owner_day, port, empty});
    // The checks below reach the pages by index, in the order of the paths passed above.
    ASSERT_EQ(pages.size(), 3u);

    for (const Page& p : pages) {
        EXPECT_THAT(p.errors, ::testing::IsEmpty());
        ASSERT_EQ(p.requests.size(), 1u) << "nothing but the page itself is loaded";
    }
    EXPECT_EQ(pages[0].requests[0], "file://" + owner_day);

    // owner,day: a bar per owner and a bar per day, in the table's order.
    ASSERT_EQ(pages[0].charts.size(), 2u);
    EXPECT_EQ(pages[0].charts[0].first, "Bytes per owner");
    // A chart sums over the other key: the table has eight rows, but (unknown) is one bar of 300 +
    // 500 = 800 bytes.
    expect_heights(pages[0].charts[0].second, {800, 650, 600, 250}, "per owner");
    EXPECT_EQ(pages[0].charts[0].second[0].second, "(unknown): 800 bytes");
    EXPECT_EQ(pages[0].charts[0].second[3].second, "bob: 250 bytes");
    EXPECT_EQ(pages[0].charts[1].first, "Bytes per day");
    // Days stand in date order, so the tallest bar is the fourth, with 1100 bytes, and the last
    // one is the lowest, at about 9.1 of 200.
    expect_heights(pages[0].charts[1].second, {150, 300, 700, 1100, 50}, "per day");
    EXPECT_EQ(pages[0].charts[1].second[0].second, "2024-02-29: 150 bytes");

    // One key gives one chart. The packets without a port have a bar of their own, here the
    // tallest.
    ASSERT_EQ(pages[1].charts.size(), 1u);
    expect_heights(pages[1].charts[0].second, {850, 600, 500, 200, 150}, "per port");
    EXPECT_EQ(pages[1].charts[0].second[0].second, "(not TCP): 850 bytes");

    // The empty range: the page loads with no chart.
    EXPECT_THAT(pages[2].charts, ::testing::IsEmpty());
}

TEST_F(Report, OutputFileAppearsOnlyComplete) {
    const std::string out = dir_.file("report.txt");
    // This first run creates the file that the failing run further down must leave untouched.
    Result r = report({"--by", "day", "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(out), kTables.at("day"));
    // The usual mode for a new file, not the temporary file's private one.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once, before another file is
    // created under a mask of 0.
    umask(mask);
    // With the common mask 022 this is 0644. The comparison is exact, so a mode that is too narrow
    // fails just as one that is too wide.
    EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::perms(0666 & ~mask));

    // A folder that does not exist.
    r = report({"-o", dir_.file("missing/report.txt")});
    EXPECT_EQ(r.status, 1);
    // Only the start is fixed, since the system's own reason follows.
    EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: cannot write " + dir_.file("missing/report.txt") + ": "));

    // A failure leaves the earlier file as it was and no temporary file behind.
    sql("DROP TABLE Pack1", database_);
    // Writes to the same path as the successful run. Had the file been emptied before the query
    // failed, the check of its content below would show it.
    r = report({"--by", "day", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out), kTables.at("day"));
    // The same failure with a name not yet in use must not leave an empty or partial file.
    r = report({"-o", dir_.file("new.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir_.file("new.txt")));
    std::vector<std::string> names;
    // directory_iterator also returns names that start with a dot, so a hidden temporary file left
    // in this folder would show up in the list.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::ElementsAre("report.txt"));
}

TEST_F(Report, BadInput) {
    const std::string out = dir_.file("out");
    // The message need only occur somewhere in standard error; the loop below checks the text
    // around it, the usage included.
    struct Case {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--from", "2024-02-30"}, "--from '2024-02-30' is not a real day"},
        {{"--to", "2023-02-29"}, "--to '2023-02-29' is not a real day"},
        {{"--from", "2024-13-01"}, "not a real day"},
        {{"--from", "2024-3-1"}, "not a real day"},
        {{"--from", "yesterday"}, "not a real day"},
        {{"--from", "2024-03-02", "--to", "2024-03-01"}, "--from 2024-03-02 is after --to 2024-03-01"},
        {{"--by", "hour"}, "unknown grouping 'hour'"},
        {{"--by", "owner,day,port"}, "unknown grouping 'owner,day,port'"},
        {{"--by", "day,day"}, "unknown grouping 'day,day'"},
        {{"--format", "xml"}, "unknown format 'xml'"},
        {{"--top", "0"}, "--top '0' is not a whole number"},
        {{"--top", "5x"}, "--top '5x' is not a whole number"},
        {{"--address", "192.168.0.256"}, "--address '192.168.0.256' is not an IPv4 address"},
        {{"--address", "192.168.0.1' OR '1'='1"}, "is not an IPv4 address"},
        {{"--colour"}, "unknown option --colour"},
        {{"--by"}, "option needs an argument: --by"},
        {{"-f"}, "option needs an argument: -f"},
        {{"extra"}, "unexpected operand 'extra'"},
    };
    for (const auto& [options, message] : cases) {
        // The output option goes in front so that "--by" and "-f" without an argument stay last on
        // the command line. Placed after them, "-o" would be taken as their argument.
        std::vector<std::string> argv = {"-o", out};
        argv.insert(argv.end(), options.begin(), options.end());
        const Result r = report(argv);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: ")) << message;
        EXPECT_THAT(r.err, ::testing::HasSubstr(message));
        EXPECT_THAT(r.err, ::testing::HasSubstr("Usage: pktreport DATABASE")) << message;
        // No case may get as far as creating the output file. As the path is shared by the cases,
        // a file left by one would also fail those after it.
        EXPECT_FALSE(file_exists(out)) << message;
    }

    Result r = testsupport::run({bin("pktreport")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::HasSubstr("missing DATABASE"));

    // Failures of the server: a clear line, exit 1, no file.
    r = testsupport::run({bin("pktreport"), "no_such_database_here", "-o", out});
    EXPECT_EQ(r.status, 1);
    // The whole text is compared here: for a server failure the message stands alone, without the
    // usage that follows a wrong option.
    EXPECT_EQ(r.err,
              "pktreport: cannot select database 'no_such_database_here': Unknown database "
              "'no_such_database_here'\n");
    // The default grouping is by owner and so needs User1. Pack1 must still exist at this point
    // for the day report below, which is why the tables are dropped one after the other.
    sql("DROP TABLE User1", database_);
    r = report({"-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktreport: cannot make the report: Table '" + database_ + ".User1' doesn't exist\n");
    EXPECT_FALSE(file_exists(out));
    // The day report needs no owner, so no User1.
    EXPECT_EQ(table({"--by", "day"}), kTables.at("day"));
    sql("DROP TABLE Pack1", database_);
    r = report({"--by", "day"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktreport: cannot make the report: Table '" + database_ + ".Pack1' doesn't exist\n");

    // A connection that fails says why, on one line, and never the password.
    testsupport::RunOptions nowhere;
    // The option file points to a socket that does not exist, so the connection fails before any
    // login. HOME is set to this folder so that pktreport reads this file and not the test
    // world's.
    write_file(dir_.file(".my.cnf"), "[client]\nsocket=/nonexistent/socket\nuser=nobody\npassword=s3cret-value\n");
    nowhere.env = {"HOME=" + dir_.path()};
    r = testsupport::run({bin("pktreport"), database_}, nowhere);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith("pktreport: cannot connect: "));
    // Both streams are searched, for a part of the password, so that a shortened copy of it would
    // be found as well.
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
