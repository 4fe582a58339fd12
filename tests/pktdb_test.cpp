// pktdb against the test world's server: a database set up from nothing (and
// again), the grants tried by the recorder itself, checks of broken schemas
// and their repair, partitions and expiry while rows are being written.
#include <cstdlib>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using testsupport::bin;
using testsupport::Result;
using testsupport::RunOptions;
using testsupport::sql;
using testsupport::TempDir;

// Every expected date below is counted from this day. It lies two days before the year's end, so
// the default week ahead crosses into 2027: p20261230 plus seven days ends at p20270106.
const std::string kToday = "2026-12-30";

// pktdb with the clock frozen at noon (UTC) of date.
Result pktdb(const std::vector<std::string>& args, const std::string& date = kToday, RunOptions o = {}) {
    std::vector<std::string> argv = {bin("pktdb")};
    argv.insert(argv.end(), args.begin(), args.end());
    // o is the function's own copy, so adding to its environment leaves the caller's options as
    // they were. TZ=UTC makes the frozen local time and the UTC date the same day.
    o.env.push_back("TZ=UTC");
    return testsupport::run(argv, testsupport::frozen_clock(date + " 12:00:00", o));
}

// An SQL identifier in backticks. A backtick inside the name is doubled, so pktdb`grants becomes
// `pktdb``grants`. Without this the name would end at its own backtick.
std::string quoted(const std::string& name) {
    std::string out = "`";
    for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
}

// Day partitions p20261230 to p20270106 and the catch-all.
std::string names(const std::string& first, int days) {
    std::string out;
    const auto y = std::stoi(first.substr(0, 4)), m = std::stoi(first.substr(5, 2)), d = std::stoi(first.substr(8));
    // Midnight UTC, stepped by 86400 seconds and read back with gmtime, so no change to summer
    // time can skip or repeat a day.
    const std::int64_t start = testsupport::utc(y, m, d, 0, 0, 0);
    for (int i = 0; i < days; ++i) {
        const std::time_t t = start + 86400LL * i;
        // One name takes 11 bytes: the p, eight digits, the comma and the terminating zero.
        char text[16];
        std::strftime(text, sizeof text, "p%Y%m%d,", std::gmtime(&t));
        out += text;
    }
    // The line has the form that partitions() gets from the server: names joined by commas, pmax
    // last, then the newline that ends a row. The two strings can therefore be compared directly.
    return out + "pmax\n";
}

// Gives each test a database named after the test itself, dropped before and after it. The helpers
// read database_ at the time of the call, so a test may put another name there and they follow it.
class Pktdb : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WORLD("pktdb needs the database server");
        database_ = std::string("pktdb_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterised tests contain slashes, which are turned into underscores here to
        // keep the database name plain.
        for (char& c : database_)
            if (c == '/') c = '_';
        // A run that was broken off may have left its database behind, and the first init of a
        // test has to start from nothing.
        drop();
    }
    void TearDown() override {
        // TearDown also runs when SetUp ended early. The name is still empty then, and there is
        // nothing to drop.
        if (!database_.empty()) drop();
    }
    void drop() const { sql("DROP DATABASE IF EXISTS " + quoted(database_)); }
    // The partition names of a table in the order of their ranges, not of the alphabet. The result
    // matches names() only if every day is there, once, with the catch-all at the end.
    std::string partitions(const std::string& table) const {
        return sql(
            "SELECT GROUP_CONCAT(PARTITION_NAME ORDER BY PARTITION_ORDINAL_POSITION) FROM "
            "information_schema.PARTITIONS WHERE TABLE_SCHEMA = '" +
            database_ + "' AND TABLE_NAME = '" + table + "'");
    }
    // The full definitions of five tables as the server prints them, partitions included.
    // Comparing two of these strings shows a change to a column, key, engine or partition.
    std::string shapes() const {
        std::string out;
        for (const char* t : {"Pack1", "User1", "Traffic1", "TrafficDay1", "PktsqlCommit"})
            out += sql(std::string("SHOW CREATE TABLE ") + t, database_);
        return out;
    }
    std::string database_;
};

TEST_F(Pktdb, InitFromNothingThenAgainChangesNothing) {
    auto r = pktdb({database_, "init"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so the order counts too: tables first, then the fill of
    // TrafficDay1, then the partitions. Today plus seven days gives 2027-01-06.
    EXPECT_EQ(r.out, database_ +
                         ": 6 tables, created: Pack1 User1 Traffic1 TrafficDay1 OwnerHistory PktsqlCommit\n"
                         "TrafficDay1: filled from Traffic1\n"
                         "Pack1: day partitions up to 2027-01-06 (the table is now partitioned by day)\n"
                         "Traffic1: day partitions up to 2027-01-06 (the table is now partitioned by day)\n"
                         "TrafficDay1: day partitions up to 2027-01-06 (the table is now partitioned by day)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sql("SHOW TABLES", database_), "OwnerHistory\nPack1\nPktsqlCommit\nTraffic1\nTrafficDay1\nUser1\n");
    for (const char* table : {"Pack1", "Traffic1", "TrafficDay1"})
        EXPECT_EQ(partitions(table), names(kToday, 8)) << table;
    // The day numbers are the server's: the last second of a day lands in that day's partition.
    sql("INSERT INTO Traffic1 VALUES ('g', '2026-12-30 23:59:59', 'l', 'r', 'in', 6, 80, 1, 40),"
        " ('g', '2026-12-31 00:00:00', 'l', 'r', 'in', 6, 80, 1, 40);"
        "INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1) VALUES ('2026-12-31', 40, 'a', 'b', 6, 'TCP');",
        database_);
    // The two Traffic1 rows lie one second apart on either side of midnight. Only the first may
    // show up in p20261230; a boundary that was off by a day or by a time zone would give both or
    // neither.
    EXPECT_EQ(sql("SELECT T1 FROM Traffic1 PARTITION (p20261230)", database_), "2026-12-30 23:59:59\n");
    EXPECT_EQ(sql("SELECT D1 FROM Pack1 PARTITION (p20261231)", database_), "2026-12-31\n");

    // Taken after the inserts, so that only the second init lies between the two snapshots.
    const std::string before = shapes();
    r = pktdb({database_, "init"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, database_ +
                         ": 6 tables, created: none\n"
                         "Pack1: day partitions up to 2027-01-06 already\n"
                         "Traffic1: day partitions up to 2027-01-06 already\n"
                         "TrafficDay1: day partitions up to 2027-01-06 already\n");
    EXPECT_EQ(shapes(), before);
    // The two rows from before are still there: the second init neither emptied nor rebuilt the
    // table with loss.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Traffic1", database_), "2\n");

    r = pktdb({database_, "check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The texts searched for end before the parts of the report that this test leaves open, such
    // as what follows the row count.
    EXPECT_NE(r.out.find("Traffic1: InnoDB, 2 rows, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pack1: 8 day partitions, up to 2027-01-06, and the catch-all\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// A database from before the day table: init creates TrafficDay1 and fills
// it with Traffic1's sums per day, without the remote address. Two fills at
// once set the same sums: none adds to the other.
TEST_F(Pktdb, InitFillsTheDayTableOfAnOlderDatabase) {
    ASSERT_EQ(pktdb({database_, "init"}).status, 0);
    // The rows differ in one respect at a time. The first two share everything but time of day and
    // remote address, so they merge: 2 + 3 packets and 200 + 300 bytes give 5 and 500. The row at
    // exactly midnight belongs to the 30th, and another direction or gateway keeps a sum of its
    // own.
    sql("DROP TABLE TrafficDay1;"
        "INSERT INTO Traffic1 VALUES ('g', '2026-12-29 10:00:00', '10.0.0.1', '203.0.113.1', 'in', 6, 443, 2, 200),"
        " ('g', '2026-12-29 23:59:00', '10.0.0.1', '203.0.113.2', 'in', 6, 443, 3, 300),"
        " ('g', '2026-12-30 00:00:00', '10.0.0.1', '203.0.113.1', 'in', 6, 443, 5, 500),"
        " ('g', '2026-12-30 00:00:00', '10.0.0.1', '203.0.113.1', 'out', 6, 443, 7, 700),"
        " ('h', '2026-12-30 08:00:00', '10.0.0.1', '203.0.113.1', 'in', 6, 443, 11, 1100)",
        database_);
    const std::string sums =
        "2026-12-29\tg\t10.0.0.1\tin\t6\t443\t5\t500\n"
        "2026-12-30\tg\t10.0.0.1\tin\t6\t443\t5\t500\n"
        "2026-12-30\tg\t10.0.0.1\tout\t6\t443\t7\t700\n"
        "2026-12-30\th\t10.0.0.1\tin\t6\t443\t11\t1100\n";
    const std::string select =
        "SELECT DAY, GATEWAY, LOCAL, DIR, PROTO, PORT, PACKETS, BYTES FROM TrafficDay1 ORDER BY DAY, GATEWAY, LOCAL, DIR";
    auto r = pktdb({database_, "init"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": 6 tables, created: TrafficDay1\nTrafficDay1: filled from Traffic1\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(sql(select, database_), sums);

    sql("DROP TABLE TrafficDay1", database_);
    // The pktdb() helper waits for its process to end, so two runs at the same time need the
    // frozen clock and the environment put together here.
    const RunOptions noon = testsupport::frozen_clock(kToday + " 12:00:00", {.input = "", .env = {"TZ=UTC"}, .cwd = ""});
    testsupport::Child first({bin("pktdb"), database_, "init"}, noon), second({bin("pktdb"), database_, "init"}, noon);
    const Result a = first.wait(), b = second.wait();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // Had one fill added to the other, the first line would read 10 packets and 1000 bytes instead
    // of 5 and 500.
    EXPECT_EQ(sql(select, database_), sums);
}

// The printed grants are enough for pktsql and pktacct: run as the granted
// account, they write their rows and their commit marks.
TEST_F(Pktdb, GrantsLetTheRecorderWrite) {
    // Replaces the name from SetUp, so drop() and TearDown now work on this database. The one
    // named after the test was never created.
    database_ = "pktdb`grants";  // a name that needs quoting
    drop();
    // Accounts belong to the server and outlive the test's database, so those of an earlier,
    // broken run are removed first. Otherwise CREATE USER would fail.
    sql("DROP USER IF EXISTS 'pktdb_rec'@'localhost', 'o''brien'@'%';"
        "CREATE USER 'pktdb_rec'@'localhost' IDENTIFIED BY 'Rec-pass-1'; CREATE USER 'o''brien'@'%';");
    testsupport::OptionFileHome root(testsupport::read_file(testsupport::root_cnf()));

    auto r = pktdb({database_, "init", "--grant", "o'brien"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An account given without a host gets the host %. The quote in its name is escaped with a
    // backslash, and the backtick in the database name is doubled.
    EXPECT_NE(r.out.find("GRANT SELECT, INSERT ON `pktdb``grants`.`Pack1` TO 'o\\'brien'@'%';\n"), std::string::npos)
        << r.out;
    // USAGE means no privileges at all: without --apply the statements are printed and the
    // server's grants stay as they were.
    EXPECT_EQ(sql("SHOW GRANTS FOR 'o''brien'@'%'"), "GRANT USAGE ON *.* TO `o'brien`@`%`\n") << "printed only";

    r = pktdb({database_, "init", "--grant", "pktdb_rec@localhost", "--apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("granted to pktdb_rec@localhost\n"), std::string::npos) << r.out;

    TempDir home;
    // With HOME set to this directory, the recorders log in as pktdb_rec. Run as root they would
    // succeed whatever had been granted, and the test would prove nothing.
    testsupport::write_file(home.file(".my.cnf"), "[client]\nuser=pktdb_rec\npassword=Rec-pass-1\nsocket=" +
                                                      std::string(std::getenv("TEST_DB_SOCKET")) + "\n");
    std::vector<frames::Record> records;
    // Ten packets, one second apart. Pack1 gets one row for each, while pktacct's tables are
    // checked by the sum of their packets.
    for (int i = 0; i < 10; ++i)
        records.push_back({frames::frame(frames::ipv4({.destination = "192.168.1.7", .protocol = 17})),
                           testsupport::utc(2026, 12, 30, 10, 0, i)});
    frames::write_capture(home.file("in.pcap"), records);
    const Result w = testsupport::run({bin("pktsql"), "-q", "-r", home.file("in.pcap"), database_},
                                      {.input = "", .env = {"HOME=" + home.path(), "TZ=UTC"}, .cwd = ""});
    EXPECT_EQ(w.status, 0) << w.out << w.err;
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Pack1", database_), "10\n");
    const auto pktacct = [&] {
        return testsupport::run({bin("pktacct"), "-q", "--name", "gw", "-r", home.file("in.pcap"), database_},
                                {.input = "", .env = {"HOME=" + home.path(), "TZ=UTC"}, .cwd = ""});
    };
    // An account granted before TrafficDay1 existed: pktacct stops at the start and says what helps.
    sql("DROP TABLE TrafficDay1", database_);
    // Dropping a table leaves the grants on it in place, so the right to create it again has to be
    // revoked separately to get the state of an account granted earlier.
    sql("REVOKE CREATE ON `pktdb``grants`.`TrafficDay1` FROM 'pktdb_rec'@'localhost'");
    const Result refused = pktacct();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("pktacct: cannot create table TrafficDay1 from Traffic1: "), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("(pktdb " + database_ + " init creates and fills it;"), std::string::npos) << refused.err;
    // No row may reach Traffic1 before the refusal. If some did, they would be counted a second
    // time when pktacct is run again below.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Traffic1", database_), "0\n");
    // Creates TrafficDay1 again and repeats the grants, among them the right to create that table,
    // which the next step depends on.
    r = pktdb({database_, "init", "--grant", "pktdb_rec@localhost", "--apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    // And for pktacct, which also makes TrafficDay1 when it is missing and fills it from Traffic1.
    sql("DROP TABLE TrafficDay1", database_);
    const Result a = pktacct();
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_EQ(sql("SELECT SUM(PACKETS) FROM Traffic1", database_), "10\n");
    EXPECT_EQ(sql("SELECT SUM(PACKETS) FROM TrafficDay1", database_), "10\n");
    // TearDown drops only the database, so the accounts have to go here.
    sql("DROP USER 'pktdb_rec'@'localhost', 'o''brien'@'%'");
}

TEST_F(Pktdb, CheckFindsWhatIsBrokenAndPartitionsRepairsTheDays) {
    // Merges every day after today into the catch-all and leaves p20261230 alone. The closing
    // semicolon matters: one of the cases appends a second statement.
    const std::string days_to_pmax =
        "ALTER TABLE Traffic1 REORGANIZE PARTITION p20261231, p20270101, p20270102, p20270103, p20270104, "
        "p20270105, p20270106, pmax INTO (PARTITION pmax VALUES LESS THAN MAXVALUE);";
    // Each case breaks a fresh database in one way and names the line check must print and its
    // exit status. A warning leaves the status at 0, because the server still stores the rows; a
    // fault gives 1.
    const struct {
        const char* what;
        std::string breakage;
        std::string line;  // of the report on standard output
        int status;
        bool repaired_by_partitions;
    } cases[] = {
        {"a missing table", "DROP TABLE Traffic1", "FAULT: Traffic1: missing (pktdb DATABASE init creates it)\n", 1,
         false},
        {"a missing column", "ALTER TABLE Pack1 DROP COLUMN S1", "FAULT: Pack1: no column S1\n", 1, false},
        {"a column of another type", "ALTER TABLE Traffic1 MODIFY BYTES INT UNSIGNED NOT NULL",
         "FAULT: Traffic1: column BYTES is int, expected bigint\n", 1, false},
        {"another engine", "ALTER TABLE User1 ENGINE = MyISAM", "FAULT: User1: engine MyISAM, expected InnoDB\n", 1,
         false},
        {"another key", "ALTER TABLE PktsqlCommit DROP PRIMARY KEY, ADD PRIMARY KEY (BATCH)",
         "FAULT: PktsqlCommit: primary key (BATCH), expected (WRITER)\n", 1, false},
        {"tomorrow in the catch-all", days_to_pmax,
         "warning: Traffic1: no day partition for 2026-12-31 (rows go to the catch-all; pktdb DATABASE partitions "
         "adds them)\n",
         0, true},
        {"tomorrow without any partition", days_to_pmax + "ALTER TABLE Traffic1 DROP PARTITION pmax",
         "FAULT: Traffic1: no partition for 2026-12-31: its rows are refused (pktdb DATABASE partitions adds them)\n",
         1, true},
        {"not partitioned", "ALTER TABLE Pack1 REMOVE PARTITIONING",
         "warning: Pack1: not partitioned by day, so expire cannot drop its old days (pktdb DATABASE partitions "
         "does it)\n",
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new database, so the damage of one cannot add a second fault to
        // the next. The verdict below counts on exactly 1.
        drop();
        ASSERT_EQ(pktdb({database_, "init"}).status, 0);
        sql(c.breakage, database_);
        auto r = pktdb({database_, "check"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        if (c.status) {
            // The fault on standard error too, and the verdict.
            EXPECT_NE(r.err.find("pktdb: " + c.line.substr(7)), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("pktdb: " + database_ + ": 1 fault that would make the recorders refuse rows\n"),
                      std::string::npos)
                << r.err;
        }
        // what is a char pointer, so one side is made a std::string to compare the text and not
        // the addresses.
        if (c.what == std::string("tomorrow without any partition")) {
            // The client is run directly because its exit status is what counts here: the server
            // itself must confirm what check claimed.
            const Result refused = testsupport::run(
                {"mariadb", "--defaults-file=" + testsupport::root_cnf(), database_},
                {.input = "INSERT INTO Traffic1 VALUES ('g', '2026-12-31 08:00:00', '', '', 'in', 0, 0, 1, 1)",
                 .env = {},
                 .cwd = ""});
            EXPECT_NE(refused.status, 0) << "the check said the server refuses this row";
        }
        // The other kinds of damage concern tables, columns, engines and keys, which the
        // partitions command is not expected to mend.
        if (!c.repaired_by_partitions) continue;
        r = pktdb({database_, "partitions"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = pktdb({database_, "check"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }
}

TEST_F(Pktdb, CommandsAndArgumentsThatFail) {
    ASSERT_EQ(pktdb({database_, "init"}).status, 0);
    // Sets up two of the cases below: expire on a Pack1 without partitions and expire on a
    // Traffic1 that is missing. The rest concern the arguments, the database or the schema file.
    sql("ALTER TABLE Pack1 REMOVE PARTITIONING; DROP TABLE Traffic1", database_);
    const struct {
        std::vector<std::string> args;
        std::string err;  // a line of standard error
    } cases[] = {
        {{database_, "expire"}, "pktdb: expire needs --keep DAYS\n"},
        {{database_, "expire", "--keep", "0"}, "pktdb: bad --keep \"0\" (DAYS: 1 to 100000)\n"},
        {{database_, "expire", "--keep", "User1=3"},
         "pktdb: --keep: no table \"User1\" is kept by days (Pack1, Traffic1)\n"},
        {{database_, "expire", "--keep", "TrafficDay1=3"},
         "pktdb: --keep: TrafficDay1 keeps the days of Traffic1 (give Traffic1=DAYS)\n"},
        {{database_, "check", "--keep", "3"}, "pktdb: --keep goes with expire\n"},
        {{database_, "partitions", "--ahead", "x"}, "pktdb: bad --ahead \"x\" (0 to 3650)\n"},
        {{database_, "init", "--apply"}, "pktdb: --apply needs --grant ACCOUNT\n"},
        {{database_, "vacuum"}, "pktdb: unknown command \"vacuum\" (init, check, partitions, expire)\n"},
        {{database_}, "pktdb: expected 2 operands, got 1\n"},
        {{database_, "expire", "--keep", "Pack1=3"},
         "pktdb: Pack1: not partitioned by day, and expire never deletes row by row (pktdb " + database_ +
             " partitions partitions it)\n"},
        {{"pktdb_nosuch", "check"}, "pktdb: cannot select pktdb_nosuch: "},
        {{database_, "expire", "--keep", "Traffic1=3"},
         "pktdb: Traffic1: missing (pktdb " + database_ + " init creates it)\n"},
        {{database_, "init", "--schema", "/nonexistent/schema.sql"},
         "pktdb: /nonexistent/schema.sql: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = pktdb(c.args);
        EXPECT_EQ(r.status, 1);
        // Searched for, not compared whole: the message for the unknown database goes on with the
        // server's own words.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The server lists a table without partitions as a single row whose partition name is NULL. A
    // count of 1 shows that none of the failed commands partitioned Pack1.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM information_schema.PARTITIONS WHERE TABLE_SCHEMA = '" + database_ +
                  "' AND TABLE_NAME = 'Pack1' AND PARTITION_NAME IS NULL"),
              "1\n")
        << "a failed command changes nothing";
}

// Repeats the query until its output equals want or the helper gives up. want needs the newline
// that ends a row, as in "1\n".
bool wait_for(const std::string& query, const std::string& database, const std::string& want) {
    return testsupport::eventually([&] { return sql(query, database) == want; });
}

// A month of days: the old ones are dropped, new ones split off the
// catch-all, while pktsql writes Pack1 and a client adds rows to Traffic1,
// all of them first into the catch-all. No row is refused or lost.
TEST_F(Pktdb, PartitionsAndExpireWhileRowsAreWritten) {
    const std::string before = "2026-11-20";  // 40 days before kToday
    // This init makes p20261120 to p20261127 and the catch-all. The old rows below fit into those
    // days, while everything the writers add a month later lands in pmax.
    ASSERT_EQ(pktdb({database_, "init"}, before).status, 0);
    // Rows of the old days, to be expired.
    std::string old_rows;
    for (int day = 20; day <= 25; ++day)
        old_rows += "INSERT INTO Traffic1 VALUES ('g', '2026-11-" + std::to_string(day) +
                    " 10:00:00', '', '', 'in', 0, 0, 1, 1);"
                    "INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1) VALUES ('2026-11-" +
                    std::to_string(day) + "', 40, 'a', 'b', 6, 'TCP');";
    // The estimates that expire prints ("about N rows") settled now, not by
    // the server's background statistics whenever it gets to them.
    sql(old_rows + "ANALYZE TABLE Traffic1, Pack1;", database_);

    // pktsql: packets of 2026-12-27 to 2027-01-02, after every day partition.
    TempDir dir;
    constexpr int kPackets = 60000;
    {
        frames::CaptureWriter writer(dir.file("in.pcap"));
        const auto frame = frames::frame(frames::ipv4({.destination = "192.168.1.7", .protocol = 17}));
        const std::int64_t first = testsupport::utc(2026, 12, 27, 0, 0, 0);
        // The division is of whole numbers: 604800 / 60000 gives 10 seconds between packets. The
        // last one falls on 2027-01-02 at 22:39:50, still inside the days that partitions will
        // add.
        for (int i = 0; i < kPackets; ++i) writer.add({frame, first + i * (7 * 86400LL / kPackets)});
    }
    // The partitions' changes hold the writers back for a while on a loaded
    // machine: the drain waits as long as it takes.
    testsupport::Child pktsql({bin("pktsql"), "-q", "--drain-seconds", "120", "-r", dir.file("in.pcap"), database_},
                              {.input = "", .env = {"TZ=UTC"}, .cwd = ""});
    // pktacct: uploads of the same days, each packet in an interval of its own
    // (10 s), into Traffic1.
    constexpr int kCounted = 20000;
    {
        frames::CaptureWriter writer(dir.file("up.pcap"));
        const auto frame =
            frames::frame(frames::ipv4({.source = "192.168.1.9", .destination = "8.8.8.8", .protocol = 17}));
        const std::int64_t first = testsupport::utc(2026, 12, 27, 0, 0, 0);
        // Here 604800 / 20000 gives 30 seconds, three times the interval of 10, so no two packets
        // share an interval.
        for (int i = 0; i < kCounted; ++i) writer.add({frame, first + i * (7 * 86400LL / kCounted)});
    }
    testsupport::Child pktacct({bin("pktacct"), "-q", "--name", "acct", "--interval", "10", "--drain-seconds", "120",
                                "-r", dir.file("up.pcap"), database_},
                               {.input = "", .env = {"TZ=UTC"}, .cwd = ""});
    // A client adding one row per statement to Traffic1, same days.
    constexpr int kInserts = 3000;
    std::string inserts;
    for (int i = 0; i < kInserts; ++i)
        inserts += "INSERT INTO Traffic1 VALUES ('g', FROM_UNIXTIME(" +
                   std::to_string(testsupport::utc(2026, 12, 27, 0, 0, 0) + i * 200) + "), '10.0.0." +
                   std::to_string(i % 250) + "', '', 'in', 17, " + std::to_string(i) + ", 1, 100);\n";
    testsupport::Child client({"mariadb", "--defaults-file=" + testsupport::root_cnf(), database_},
                              {.input = inserts, .env = {"TZ=UTC"}, .cwd = ""});
    // The partitions must change while rows are arriving. Waiting for the first new row in Pack1
    // makes sure that pktsql is already writing; the date keeps the old rows from satisfying the
    // query.
    ASSERT_TRUE(wait_for("SELECT COUNT(*) > 0 FROM Pack1 WHERE D1 > '2026-12-01'", database_, "1\n"));

    // Run on the 30th, it fills the whole gap since the first init, p20261128 to p20270106, and
    // moves the rows already in the catch-all into their days.
    const Result split = pktdb({database_, "partitions"});
    EXPECT_EQ(split.status, 0) << split.err;
    // Today counts as one of the 30 days kept, so December 1 to 30 stay. The days dropped are
    // November 20 to 30, eleven in all, of which the last three were only just created and are
    // empty.
    const Result expired = pktdb({database_, "expire", "--keep", "30"});
    EXPECT_EQ(expired.status, 0) << expired.err;
    // Six old rows were put into each of Pack1 and Traffic1. They were inserted directly, without
    // day sums, so TrafficDay1 has none to lose.
    EXPECT_EQ(expired.out,
              "Pack1: dropped 11 day partitions before 2026-12-01 (about 6 rows)\n"
              "Traffic1: dropped 11 day partitions before 2026-12-01 (about 6 rows)\n"
              "TrafficDay1: dropped 11 day partitions before 2026-12-01 (about 0 rows)\n");
    // A second split under load, as if run a day later: eight days after 2026-12-31 is 2027-01-08.
    const Result again = pktdb({database_, "partitions", "--ahead", "8"}, "2026-12-31");
    EXPECT_EQ(again.status, 0) << again.err;

    // All three writers have to end before the tables are counted; until then rows are still on
    // their way.
    const Result written = pktsql.wait();
    EXPECT_EQ(written.status, 0)
        << written.err
        << written.out.substr(written.out.find("Cannot") == std::string::npos ? 0 : written.out.find("Cannot"), 600);
    EXPECT_NE(written.err.find("pktsql: " + std::to_string(kPackets) + " rows inserted\npktsql: 0 rows refused"),
              std::string::npos)
        << written.err;
    const Result added = client.wait();
    EXPECT_EQ(added.status, 0) << added.err;
    const Result counted = pktacct.wait();
    EXPECT_EQ(counted.status, 0) << counted.err;
    EXPECT_NE(counted.err.find("0 statements refused by the server\npktacct: 0 rows lost"), std::string::npos)
        << counted.err;

    // Exactly the packets of the capture: the six old rows went with their partitions, and none of
    // the new ones was lost or stored twice.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Pack1", database_), std::to_string(kPackets) + "\n");
    // The gateway separates the client's rows from those of pktacct, which share the table. The
    // byte sum, 3000 times 100, would also show a row changed on the way.
    EXPECT_EQ(sql("SELECT COUNT(*), SUM(BYTES) FROM Traffic1 WHERE GATEWAY = 'g'", database_),
              std::to_string(kInserts) + "\t" + std::to_string(kInserts * 100) + "\n");
    EXPECT_EQ(sql("SELECT SUM(PACKETS) FROM Traffic1 WHERE GATEWAY = 'acct'", database_),
              std::to_string(kCounted) + "\n")
        << "every packet pktacct read is in a stored row";
    EXPECT_EQ(sql("SELECT SUM(PACKETS) FROM TrafficDay1 WHERE GATEWAY = 'acct'", database_),
              std::to_string(kCounted) + "\n")
        << "and in its day sums";
    for (const char* table : {"Pack1", "Traffic1", "TrafficDay1"}) {
        // December has 31 days and January adds 8, which makes 39.
        EXPECT_EQ(partitions(table), names("2026-12-01", 39)) << table;
        // An empty catch-all shows that the rows stored there at first were moved to their days
        // and that later ones went there directly.
        EXPECT_EQ(sql(std::string("SELECT COUNT(*) FROM ") + table + " PARTITION (pmax)", database_), "0\n");
    }
    const Result dry = pktdb({database_, "expire", "--keep", "Traffic1=2", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The first 70 characters are enough to show the statement and that it begins with the oldest
    // day left. The list of days after them is not compared.
    EXPECT_EQ(dry.out.substr(0, 70), "ALTER TABLE `Traffic1` DROP PARTITION `p20261201`, `p20261202`, `p2026");
    EXPECT_EQ(partitions("Traffic1"), names("2026-12-01", 39)) << "a dry run drops nothing";
}

}  // namespace
