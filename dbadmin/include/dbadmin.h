// dbadmin: what pktdb does to a database of the recorders: set it up from
// the installed schema, check it, keep day partitions ahead of the clock and
// drop the days that are no longer kept.
//
// Days are counted as the server's TO_DAYS() counts them (day 1 is
// 0000-01-01), so that a partition's bound is the number the server shows in
// information_schema.PARTITIONS. A day partition pYYYYMMDD holds the rows of
// that day: VALUES LESS THAN (the next day's number). Every partitioned table
// ends in the catch-all partition pmax (VALUES LESS THAN MAXVALUE), so that a
// row of a day without a partition of its own is stored, never refused;
// adding days splits pmax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace dbadmin {

// ---- days ----
using Day = std::int64_t;                                  // TO_DAYS() of a date
Day day_of(std::int64_t unix_seconds);                     // the UTC day of an instant
std::string date_text(Day day);                            // "2026-12-30"
std::string partition_name(Day day);                       // "p20261230"
std::optional<Day> parse_date(std::string_view text);      // "YYYY-MM-DD"

// ---- the schema file ----
// Its statements without comments, and what each CREATE TABLE expects.
struct Column {
    std::string name;
    std::string type;  // the type's first word, lower case: "varchar", "bigint"
};
struct TableShape {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primary_key;
    std::string engine;  // as written, e.g. "InnoDB"; empty when not named
};
struct Schema {
    std::vector<std::string> statements;
    std::vector<TableShape> tables;
};
std::optional<Schema> parse_schema(std::string_view text, std::string* error);
// The schema installed beside the program (BINDIR/../DATADIR/pkttools/schema.sql).
std::string installed_schema_path();

// ---- the tables partitioned by day, and their day column ----
// TrafficDay1 holds Traffic1's sums per day: it keeps the days Traffic1
// keeps (follows), so that both always answer the same.
struct DayTable {
    const char* name;
    const char* column;
    const char* follows = nullptr;  // the table whose --keep it takes
};
extern const DayTable kDayTables[3];  // Pack1 by D1, Traffic1 by T1, TrafficDay1 by DAY

// ---- partition layouts and the changes planned on them ----
struct Partition {
    std::string name;
    std::optional<Day> bound;  // VALUES LESS THAN; nullopt for MAXVALUE
    std::uint64_t rows = 0;    // the server's estimate
};
struct Layout {
    bool partitioned = false;
    bool by_day = false;  // RANGE on TO_DAYS(column): a layout this module manages
    std::vector<Partition> partitions;  // in order
    bool has_catch_all() const;
    std::optional<Day> covered_until() const;  // the first day without a day partition
};

// The statement that gives table the day partitions of today up to and
// including today + ahead and the catch-all; empty when nothing is missing.
// An unpartitioned table is partitioned from first_day (its oldest row's day,
// when older than today). Nullopt when the table is partitioned some other way.
std::optional<std::string> plan_ahead(const DayTable& table, const Layout& layout, Day today, int ahead,
                                      std::optional<Day> first_day);
// The day partitions whose rows are all older than the kept days (today and
// the keep - 1 days before it); never the catch-all, never the last partition.
std::vector<std::string> plan_expiry(const Layout& layout, Day today, int keep);

// ---- reading the database ----
// Each returns nullopt after setting *error.
std::optional<Layout> read_layout(db::Connection& c, const std::string& database, const DayTable& table,
                                  std::string* error);
std::optional<std::optional<Day>> oldest_day(db::Connection& c, const DayTable& table, std::string* error);

// ---- quoting for statements built as text (names and account names) ----
std::string quote_name(std::string_view name);  // `name`, backquotes doubled
// 'user'@'host' from "user" or "user@host" (host default '%'), escaped by the
// client library for the connection's character set and SQL mode.
std::string quote_account(db::Connection& c, std::string_view account);

// ---- grants ----
// The least privileges the recorders (pktsql, pktacct) and the report
// (pktreport) need on the tables of database, one GRANT per table.
std::vector<std::string> grants(const std::string& database, const std::string& account);

// ---- check ----
// One finding per line; a fault would make a recorder refuse rows.
struct Finding {
    enum Kind { info, warning, fault } kind;
    std::string text;
};
std::vector<Finding> check(db::Connection& c, const std::string& database, const Schema& schema, Day today,
                           int ahead);

}  // namespace dbadmin
