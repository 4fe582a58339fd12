// Days, the schema file and the partition plans, without a server.
#include <gtest/gtest.h>

#include "dbadmin.h"
#include "support.h"

namespace {

using dbadmin::Day;
using dbadmin::Layout;
using dbadmin::Partition;

// Checks the day numbers, the schema reader and the partition plans as plain functions from input
// to result. Layouts are built by hand with days(), in place of what read_layout would return, and
// expected partition lists come from range(), which spells out the SQL apart from the code under
// test. Fixed dates stand for today, so the results do not depend on the clock. The helper day()
// reads its optional unchecked and must be given a valid date.
Day day(const char* date) { return *dbadmin::parse_date(date); }

// Checks each number both ways, from date to day and back. The cases include a leap day and the
// two sides of a year's end.
TEST(Days, MatchTheServersNumbering) {
    // TO_DAYS() of the server for these dates.
    const struct {
        const char* date;
        Day to_days;
    } cases[] = {{"1970-01-01", 719528}, {"2000-02-29", 730544}, {"2026-12-31", 740346}, {"2027-01-01", 740347}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(day(c.date), c.to_days);
        EXPECT_EQ(dbadmin::date_text(c.to_days), c.date);
    }
    EXPECT_EQ(dbadmin::partition_name(day("2027-01-01")), "p20270101");
    // The last second of a year and the first of the next must fall on different days, which pins
    // the change of day to midnight UTC.
    EXPECT_EQ(dbadmin::day_of(testsupport::utc(2026, 12, 31, 23, 59, 59)), day("2026-12-31"));
    EXPECT_EQ(dbadmin::day_of(testsupport::utc(2027, 1, 1, 0, 0, 0)), day("2027-01-01"));
    // The first passes the check of 1 to 31 and fails only when written back, as 2026 has no leap
    // day; the second fails on its month and the others on their length.
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "26-01-01", "2026-01-01x", ""})
        EXPECT_FALSE(dbadmin::parse_date(bad)) << bad;
}

// One text gathers the awkward cases: semicolons in a comment and in a quoted default, a name in
// backticks, both ways to declare a primary key, and a table without an engine.
TEST(Schema, TablesColumnsKeysAndEngine) {
    const char* text =
        "-- a comment; with a semicolon\n"
        "CREATE TABLE IF NOT EXISTS A (\n"
        "  X INT NOT NULL, -- the x\n"
        "  `Y` VARCHAR(15) NOT NULL DEFAULT ';',\n"
        "  ID BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,\n"
        "  PRIMARY KEY (ID, X),\n"
        "  KEY (Y)\n"
        ") ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;\n"
        "/* block */ CREATE TABLE B (K CHAR(3) NOT NULL PRIMARY KEY);\n";
    std::string error;
    const auto schema = dbadmin::parse_schema(text, &error);
    ASSERT_TRUE(schema) << error;
    // The text has four semicolons, but the one in the comment and the one in the default must not
    // split it. The ASSERT forms stop the test before the indexing below.
    ASSERT_EQ(schema->statements.size(), 2u);
    ASSERT_EQ(schema->tables.size(), 2u);
    const auto& a = schema->tables[0];
    EXPECT_EQ(a.name, "A");
    // X, Y and ID; the PRIMARY KEY and KEY parts must not count as columns.
    ASSERT_EQ(a.columns.size(), 3u);
    EXPECT_EQ(a.columns[1].name, "Y");
    EXPECT_EQ(a.columns[1].type, "varchar");
    EXPECT_EQ(a.primary_key, (std::vector<std::string>{"ID", "X"}));
    EXPECT_EQ(a.engine, "InnoDB");
    EXPECT_EQ(schema->tables[1].primary_key, std::vector<std::string>{"K"});
    EXPECT_EQ(schema->tables[1].engine, "");
    // The quote before x never closes, so the whole text is refused.
    EXPECT_FALSE(dbadmin::parse_schema("CREATE TABLE C (X INT DEFAULT 'x);", &error));
}

// Ties kDayTables to the real schema file: renaming a table or its day column in only one of them
// fails here.
TEST(Schema, TheProjectsOwnSchemaReads) {
    std::string error;
    const auto schema = dbadmin::parse_schema(testsupport::read_file(testsupport::source_dir() + "/sql/schema.sql"),
                                              &error);
    ASSERT_TRUE(schema) << error;
    for (const dbadmin::DayTable& t : dbadmin::kDayTables) {
        const auto it = std::find_if(schema->tables.begin(), schema->tables.end(),
                                     [&](const dbadmin::TableShape& s) { return s.name == t.name; });
        // Fatal, because the next check reads through the iterator.
        ASSERT_NE(it, schema->tables.end()) << t.name;
        // Partitioning by day needs the day column in the primary key.
        EXPECT_NE(std::find(it->primary_key.begin(), it->primary_key.end(), t.column), it->primary_key.end())
            << t.name;
    }
}

// Builds a layout already partitioned by day, each bound one past its date as the server would
// show it. The dates need not be consecutive, which allows gaps.
Layout days(std::initializer_list<const char*> dates, bool catch_all) {
    Layout l{true, true, {}};
    for (const char* d : dates) l.partitions.push_back({dbadmin::partition_name(day(d)), day(d) + 1, 10});
    if (catch_all) l.partitions.push_back({"pmax", std::nullopt, 0});
    return l;
}

// The list for n days starting at from, closed by the catch-all: range("2026-12-30", 3) ends with
// 2027-01-01.
std::string range(const char* from, int n) {
    std::string text;
    for (Day d = day(from); d < day(from) + n; ++d)
        text += "PARTITION " + dbadmin::partition_name(d) + " VALUES LESS THAN (" + std::to_string(d + 1) + "), ";
    return text + "PARTITION pmax VALUES LESS THAN MAXVALUE";
}

TEST(Partitions, PlanAhead) {
    const dbadmin::DayTable& t = dbadmin::kDayTables[1];  // Traffic1 by T1
    // With 2 days ahead the plans must reach 2027-01-01. A last partition for 12-26 has bound
    // 12-27, so six days are missing, 12-27 to 01-01.
    const Day today = day("2026-12-30");
    const struct {
        const char* what;
        Layout layout;
        std::optional<Day> oldest;
        // Nothing at all means a layout that must be left alone, while an empty string means there
        // is nothing to do.
        std::optional<std::string> statement;
    } cases[] = {
        {"unpartitioned, empty", Layout{}, std::nullopt,
         "ALTER TABLE `Traffic1` PARTITION BY RANGE (TO_DAYS(`T1`)) (" + range("2026-12-30", 3) + ")"},
        {"unpartitioned, rows from two days ago", Layout{}, day("2026-12-28"),
         "ALTER TABLE `Traffic1` PARTITION BY RANGE (TO_DAYS(`T1`)) (" + range("2026-12-28", 5) + ")"},
        {"one day short", days({"2026-12-30", "2026-12-31"}, true), std::nullopt,
         "ALTER TABLE `Traffic1` REORGANIZE PARTITION `pmax` INTO (" + range("2027-01-01", 1) + ")"},
        {"days missed while the timer was off", days({"2026-12-26"}, true), std::nullopt,
         "ALTER TABLE `Traffic1` REORGANIZE PARTITION `pmax` INTO (" + range("2026-12-27", 6) + ")"},
        {"covered", days({"2026-12-30", "2026-12-31", "2027-01-01"}, true), std::nullopt, ""},
        {"covered, no catch-all", days({"2026-12-30", "2026-12-31", "2027-01-01"}, false), std::nullopt,
         "ALTER TABLE `Traffic1` ADD PARTITION (PARTITION pmax VALUES LESS THAN MAXVALUE)"},
        {"short, no catch-all", days({"2026-12-30"}, false), std::nullopt,
         "ALTER TABLE `Traffic1` ADD PARTITION (" + range("2026-12-31", 2) + ")"},
        {"only the catch-all", days({}, true), std::nullopt,
         "ALTER TABLE `Traffic1` REORGANIZE PARTITION `pmax` INTO (" + range("2026-12-30", 3) + ")"},
        {"partitioned some other way", Layout{true, false, {{"p0", 5, 0}}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dbadmin::plan_ahead(t, c.layout, today, 2, c.oldest), c.statement);
    }
}

// With keep 2 the first kept day is 12-29, so the bounds of 12-27 and 12-28 are reached and those
// two go. In the last case both partitions are old and no catch-all remains, so the newer one is
// spared.
TEST(Partitions, PlanExpiry) {
    const Day today = day("2026-12-30");
    using Names = std::vector<std::string>;
    const struct {
        const char* what;
        Layout layout;
        int keep;
        // In the order of the layout, as the vectors are compared element by element.
        Names dropped;
    } cases[] = {
        {"keep 2: today and yesterday", days({"2026-12-27", "2026-12-28", "2026-12-29", "2026-12-30"}, true), 2,
         {"p20261227", "p20261228"}},
        {"keep 1: today only", days({"2026-12-29", "2026-12-30", "2026-12-31"}, true), 1, {"p20261229"}},
        {"nothing old enough", days({"2026-12-29", "2026-12-30"}, true), 5, {}},
        {"every day old, the catch-all stays", days({"2026-11-01", "2026-11-02"}, true), 3,
         {"p20261101", "p20261102"}},
        {"every day old, no catch-all: the last stays", days({"2026-11-01", "2026-11-02"}, false), 3,
         {"p20261101"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dbadmin::plan_expiry(c.layout, today, c.keep), c.dropped);
    }
}

}  // namespace
