// Day partitions: the layout the server shows, the days to add ahead of the
// clock and the days to drop.
#include <algorithm>
#include <cctype>

#include "dbadmin.h"

namespace dbadmin {

// Reads how the server has partitioned a table and works out, as text, what should change; the
// caller runs the plans. read_layout fills a Layout, which plan_ahead turns into one ALTER TABLE
// and plan_expiry into the names to drop. For an unpartitioned table the caller first asks
// oldest_day, so that the partitions can start at its oldest row. A bound is exclusive throughout:
// the partition of day d holds values below d + 1, so its bound is also the number of the next
// day.
const DayTable kDayTables[3] = {{"Pack1", "D1"}, {"Traffic1", "T1"}, {"TrafficDay1", "DAY", "Traffic1"}};

namespace {

// The server accepts at most 8192 partitions per table.
constexpr Day kMostDays = 8000;
constexpr const char* kCatchAll = "pmax";

// With from past through the loop adds nothing and the catch-all alone remains.
std::string day_partitions(Day from, Day through) {
    std::string text;
    for (Day d = from; d <= through; ++d)
        text += "PARTITION " + partition_name(d) + " VALUES LESS THAN (" + std::to_string(d + 1) + "), ";
    return text + "PARTITION " + kCatchAll + " VALUES LESS THAN MAXVALUE";
}

std::string squeezed_lower(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '`' && !std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool Layout::has_catch_all() const { return !partitions.empty() && !partitions.back().bound; }

// The bound is exclusive, so this is the first day still without a partition: 2027-01-01 when the
// last one is for 2026-12-31.
std::optional<Day> Layout::covered_until() const {
    std::optional<Day> last;
    for (const Partition& p : partitions)
        if (p.bound) last = *p.bound;
    return last;
}

// Returns nothing for a table partitioned other than by day, and an empty string when no change is
// needed.
std::optional<std::string> plan_ahead(const DayTable& table, const Layout& layout, Day today, int ahead,
                                      std::optional<Day> first_day) {
    const Day through = today + ahead;
    const std::string alter = "ALTER TABLE " + quote_name(table.name) + " ";
    if (!layout.partitioned) {
        // Holds a new table to 8001 days plus the catch-all. Older rows still fit, since the first
        // RANGE partition has no lower limit.
        const Day from = std::max(std::min(first_day.value_or(today), today), through - kMostDays);
        return alter + "PARTITION BY RANGE (TO_DAYS(" + quote_name(table.column) + ")) (" +
               day_partitions(from, through) + ")";
    }
    if (!layout.by_day) return std::nullopt;
    const Day from = layout.covered_until().value_or(today);
    if (from > through) {
        if (layout.has_catch_all()) return std::string();
        return alter + "ADD PARTITION (" + day_partitions(1, 0) + ")";
    }
    // RANGE partitions cannot be added behind MAXVALUE, so the catch-all is split and created
    // again at the end.
    if (layout.has_catch_all())
        return alter + "REORGANIZE PARTITION " + quote_name(layout.partitions.back().name) + " INTO (" +
               day_partitions(from, through) + ")";
    return alter + "ADD PARTITION (" + day_partitions(from, through) + ")";
}

std::vector<std::string> plan_expiry(const Layout& layout, Day today, int keep) {
    std::vector<std::string> names;
    // With keep 2 on 2026-12-30 the first kept day is 12-29; the partition of 12-28 has exactly
    // that bound and goes.
    const Day first_kept = today - keep + 1;
    for (const Partition& p : layout.partitions)
        if (p.bound && *p.bound <= first_kept) names.push_back(p.name);
    // A table keeps at least one partition: the server cannot drop them all.
    if (!names.empty() && names.size() == layout.partitions.size()) names.pop_back();
    return names;
}

std::optional<Layout> read_layout(db::Connection& c, const std::string& database, const DayTable& table,
                                  std::string* error) {
    db::Statement s(c,
                    "SELECT PARTITION_NAME, PARTITION_METHOD, PARTITION_EXPRESSION, PARTITION_DESCRIPTION, "
                    "TABLE_ROWS FROM information_schema.PARTITIONS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                    "ORDER BY PARTITION_ORDINAL_POSITION");
    const std::string_view parameters[] = {database, table.name};
    if (!s.execute(parameters) || !s.store()) {
        *error = s.error();
        return std::nullopt;
    }
    Layout layout;
    db::Row row;
    bool any = false;
    for (db::Statement::Fetch f; (f = s.fetch(row)) != db::Statement::Fetch::end;) {
        if (f == db::Statement::Fetch::failed) {
            *error = s.error();
            return std::nullopt;
        }
        any = true;
        if (!row[0]) continue;  // not partitioned: one row without a name
        layout.partitioned = true;
        // Backticks, blanks and case are evened out on both sides, so "to_days(`T1`)" matches
        // column T1.
        layout.by_day = row[1].value_or("") == "RANGE" &&
                        squeezed_lower(row[2].value_or("")) == "to_days(" + squeezed_lower(table.column) + ")";
        Partition p{*row[0], std::nullopt, 0};
        const std::string bound = row[3].value_or("");
        if (bound != "MAXVALUE") {
            try {
                p.bound = std::stoll(bound);
            } catch (...) {
                layout.by_day = false;
            }
        }
        if (row[4]) p.rows = std::strtoull(row[4]->c_str(), nullptr, 10);
        layout.partitions.push_back(std::move(p));
    }
    // Even an unpartitioned table has one row here, so no row means no table. layout_error in
    // pktdb.cpp compares this exact word.
    if (!any) {
        *error = "missing";
        return std::nullopt;
    }
    return layout;
}

// The outer optional is empty on failure, the inner one when the table has no rows and MIN gives
// NULL.
std::optional<std::optional<Day>> oldest_day(db::Connection& c, const DayTable& table, std::string* error) {
    db::Statement s(c, "SELECT TO_DAYS(MIN(" + quote_name(table.column) + ")) FROM " + quote_name(table.name));
    db::Row row;
    if (!s.execute({}) || !s.store() || s.fetch(row) != db::Statement::Fetch::row) {
        *error = s.error();
        return std::nullopt;
    }
    if (!row[0]) return std::optional<Day>();
    return std::optional<Day>(std::stoll(*row[0]));
}

}  // namespace dbadmin
