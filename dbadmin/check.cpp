// What is missing or wrong in a database of the recorders.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "dbadmin.h"

namespace dbadmin {

namespace {

// Compares a live database with the expected schema and reports its state as text findings.
// check() takes the schema's tables one by one through a single Checker, which holds the
// connection, the database name and the growing list of findings. For each table shape() runs
// first and says whether the table exists and could be described; only then does days() look at
// the partitions, and only for tables named in kDayTables. A description that cannot be read
// becomes a fault and ends the work on that table, while the remaining tables are still checked.
constexpr unsigned long long kCounted = 1000000;  // rows counted exactly below this estimate

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// The rows of a statement on information_schema with the database and the
// table as its parameters; nullopt after a failure (reason in *error).
std::optional<std::vector<db::Row>> rows(db::Connection& c, const std::string& text, const std::string& database,
                                         const std::string& table, std::string* error) {
    db::Statement s(c, text);
    const std::string_view parameters[] = {database, table};
    if (!s.execute(parameters) || !s.store()) {
        *error = s.error();
        return std::nullopt;
    }
    std::vector<db::Row> out;
    db::Row row;
    for (db::Statement::Fetch f; (f = s.fetch(row)) != db::Statement::Fetch::end;) {
        if (f == db::Statement::Fetch::failed) {
            *error = s.error();
            // Rows already collected are dropped, since a partial list would make columns look
            // missing that are there.
            return std::nullopt;
        }
        out.push_back(row);
    }
    return out;
}

// Keeps references to the connection and the database name, so both must outlive it.
struct Checker {
    db::Connection& c;
    const std::string& database;
    std::vector<Finding> findings;

    void add(Finding::Kind kind, const std::string& table, const std::string& text) {
        findings.push_back({kind, table + ": " + text});
    }
    // The result is false in every case, so that shape() can record the fault and leave in one
    // statement.
    bool failed(const std::string& table, const std::string& error) {
        add(Finding::fault, table, "cannot read its description: " + error);
        return false;
    }

    // The server's estimate for a big table, where counting would read it
    // all; the exact number for a small one, where the estimate is rough.
    std::string row_count(const std::string& table, const std::string& estimate) {
        // An estimate of 999999 is counted, 1000000 is not. Text that is no number parses as 0 and
        // so leads to a count.
        if (std::strtoull(estimate.c_str(), nullptr, 10) < kCounted) {
            // A table name cannot be a ? parameter, so it is quoted into the text. It carries no
            // database name, so the connection must have the checked database selected.
            db::Statement s(c, "SELECT COUNT(*) FROM " + quote_name(table));
            db::Row row;
            if (s.execute({}) && s.store() && s.fetch(row) == db::Statement::Fetch::row && row[0])
                return *row[0] + (*row[0] == "1" ? " row" : " rows");
        }
        // Also reached when the exact count fails: the estimate then stands in and no fault is
        // recorded.
        return "about " + estimate + " rows";
    }

    // Engine, columns and key; false when the table is missing.
    bool shape(const TableShape& want) {
        std::string error;
        const auto info = rows(c,
                               "SELECT ENGINE, TABLE_ROWS, DATA_LENGTH + INDEX_LENGTH FROM information_schema.TABLES "
                               "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                               database, want.name, &error);
        if (!info) return failed(want.name, error);
        // No rows means the query worked but found no such table, unlike nullopt above, which
        // means it failed.
        if (info->empty()) {
            add(Finding::fault, want.name, "missing (pktdb DATABASE init creates it)");
            return false;
        }
        const db::Row& t = info->front();
        // The server gives NULL here for a view, for instance; "?" then differs from any engine
        // the schema names.
        const std::string engine = t[0].value_or("?");
        add(Finding::info, want.name, engine + ", " + row_count(want.name, t[1].value_or("0")) + ", " +
                                          t[2].value_or("0") + " bytes on disk");
        if (!want.engine.empty() && lower(engine) != lower(want.engine))
            add(Finding::fault, want.name, "engine " + engine + ", expected " + want.engine);

        const auto columns = rows(c,
                                  "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                                  database, want.name, &error);
        if (!columns) return failed(want.name, error);
        // Keyed in lower case because the server compares column names without regard to case.
        // Columns the schema does not name are never looked up, so extra ones pass.
        std::map<std::string, std::string> have;
        for (const db::Row& r : *columns) have[lower(r[0].value_or(""))] = lower(r[1].value_or(""));
        for (const Column& column : want.columns) {
            const auto it = have.find(lower(column.name));
            if (it == have.end())
                add(Finding::fault, want.name, "no column " + column.name);
            else if (it->second != column.type)
                add(Finding::fault, want.name, "column " + column.name + " is " + it->second + ", expected " +
                                                   column.type);
        }

        const auto key = rows(c,
                              "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND "
                              "TABLE_NAME = ? AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX",
                              database, want.name, &error);
        if (!key) return failed(want.name, error);
        std::vector<std::string> key_columns;
        for (const db::Row& r : *key) key_columns.push_back(r[0].value_or(""));
        // Order counts, so (A, B) differs from (B, A); giving both ends to std::equal makes lists
        // of unequal length differ too. A table without a primary key yields an empty list.
        const auto same = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](const std::string& x, const std::string& y) { return lower(x) == lower(y); });
        };
        if (!same(key_columns, want.primary_key))
            add(Finding::fault, want.name,
                "primary key (" + join(key_columns) + "), expected (" + join(want.primary_key) + ")");
        // True even after faults in engine, columns or key: the table is there, so its partitions
        // can still be checked.
        return true;
    }

    void days(const DayTable& table, Day today, int ahead) {
        std::string error;
        const auto layout = read_layout(c, database, table, &error);
        if (!layout) return void(failed(table.name, error));
        if (!layout->partitioned) {
            add(Finding::warning, table.name,
                "not partitioned by day, so expire cannot drop its old days (pktdb DATABASE partitions does it)");
            return;
        }
        if (!layout->by_day) {
            add(Finding::warning, table.name, std::string("partitioned other than by TO_DAYS(") + table.column +
                                                  "): pktdb leaves its partitions alone");
            return;
        }
        // The catch-all has no bound and is left out, so back() is the last real day partition.
        std::vector<Day> bounds;
        for (const Partition& p : layout->partitions)
            if (p.bound) bounds.push_back(*p.bound);
        std::string text = std::to_string(bounds.size()) + " day partitions";
        // A bound is exclusive: the partition for 2026-12-30 ends at the number of 2026-12-31,
        // hence the - 1.
        if (!bounds.empty()) text += ", up to " + date_text(bounds.back() - 1);
        add(Finding::info, table.name, text + (layout->has_catch_all() ? ", and the catch-all" : ""));
        const Day covered = layout->covered_until().value_or(today);
        // covered is the first day without a partition, so it must lie beyond the last wanted day.
        // With today 100 and ahead 7, 108 is enough and 107 is not.
        if (covered > today + ahead) {
            if (!layout->has_catch_all())
                add(Finding::warning, table.name,
                    "no catch-all partition: rows after " + date_text(covered - 1) +
                        " will be refused unless pktdb DATABASE partitions runs (it adds one)");
            return;
        }
        // With today 100, ahead 7 and covered 105, days 105 to 107 are named. With covered 90 the
        // range starts at 100, as past days are not asked for.
        const Day first = std::max(covered, today), last = today + ahead;
        const std::string days = first == last ? date_text(first) : date_text(first) + " to " + date_text(last);
        // The catch-all decides the severity: with it the rows are still stored, without it the
        // server refuses them.
        if (layout->has_catch_all())
            add(Finding::warning, table.name,
                "no day partition for " + days + " (rows go to the catch-all; pktdb DATABASE partitions adds them)");
        else
            add(Finding::fault, table.name,
                "no partition for " + days + ": its rows are refused (pktdb DATABASE partitions adds them)");
    }
};

}  // namespace

std::vector<Finding> check(db::Connection& c, const std::string& database, const Schema& schema, Day today,
                           int ahead) {
    Checker checker{c, database, {}};
    for (const TableShape& table : schema.tables) {
        if (!checker.shape(table)) continue;
        for (const DayTable& day_table : kDayTables)
            if (lower(day_table.name) == lower(table.name)) checker.days(day_table, today, ahead);
    }
    return checker.findings;
}

}  // namespace dbadmin
