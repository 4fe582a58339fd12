// Running the statement: prepared, every parameter bound as text, the whole
// result stored on the client and read as text.
#include <mysql.h>
#include <netdb.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "db.h"
#include "report.h"

namespace report {

namespace {

using db::UniqueStatement;

// NULL counts as 0. Parsing stops at the first character that is not a digit, so a fraction would
// be dropped: "12.5" gives 12.
std::uint64_t number(const std::optional<std::string>& text) {
    return text ? std::strtoull(text->c_str(), nullptr, 10) : 0;
}

// Integer arithmetic keeps the one decimal exact: 125 becomes "12.5" and 5 becomes "0.5".
std::string percent(std::uint64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// A share of the total in tenths of a percent, rounded half up.
std::string share(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0) return percent(0);
    const unsigned __int128 twice = 2 * static_cast<unsigned __int128>(total);
    return percent(static_cast<std::uint64_t>((2000 * static_cast<unsigned __int128>(bytes) + total) / twice));
}

// The rows as the server ordered them (by their keys) become the report: the
// totals of the whole range, each row's share, its first-level group's bytes;
// the groups by bytes, largest first (unless the first level is a period,
// whose groups stay in time order; ties in key order), and only the first
// --top of them.
void rank(Report* report) {
    std::vector<Row>& rows = report->rows;
    Figures& total = report->total;
    for (const Row& row : rows) {
        total.packets_in += row.figures.packets_in;
        total.packets_out += row.figures.packets_out;
        total.bytes_in += row.figures.bytes_in;
        total.bytes_out += row.figures.bytes_out;
    }
    // The first level's groups: runs of rows with the same level-0 keys.
    const auto same_group = [&](const Row& a, const Row& b) {
        for (std::size_t i = 0; i < report->columns.size(); ++i)
            if (report->columns[i].level == 0 && a.keys[i] != b.keys[i]) return false;
        return true;
    };
    struct Group {
        std::size_t begin, end;
        std::uint64_t bytes;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (groups.empty() || !same_group(rows[groups.back().begin], rows[i])) groups.push_back({i, i, 0});
        groups.back().end = i + 1;
        groups.back().bytes += rows[i].figures.bytes();
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
    const Request& r = report->request;
    if (r.top && static_cast<std::size_t>(*r.top) < groups.size()) groups.resize(static_cast<std::size_t>(*r.top));
    if (is_period(r.by.front()))
        std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.begin < b.begin; });
    std::vector<Row> shown;
    for (const Group& g : groups)
        for (std::size_t i = g.begin; i < g.end; ++i) {
            Row& row = rows[i];
            row.share = share(row.figures.bytes(), total.bytes());
            row.group_bytes = g.bytes;
            shown.push_back(std::move(row));
        }
    rows = std::move(shown);
}

// The stored result, one row at a time, each value as text (nullopt: NULL).
class Rows {
public:
    explicit Rows(MYSQL_STMT* stmt) : stmt_(stmt) {}

    // Must succeed before the first next(). The client library writes each row's lengths and NULL
    // flags through the addresses given here, so the vectors must not be resized afterwards.
    bool bind(unsigned columns) {
        lengths_.resize(columns);
        nulls_.resize(columns);
        binds_.assign(columns, MYSQL_BIND{});
        for (unsigned i = 0; i < columns; ++i) {
            binds_[i].buffer_type = MYSQL_TYPE_STRING;
            binds_[i].length = &lengths_[i];
            binds_[i].is_null = &nulls_[i];
        }
        return mysql_stmt_bind_result(stmt_, binds_.data()) == 0;
    }

    // False at the end, and after a failure, which sets *failed.
    bool next(std::vector<std::optional<std::string>>* row, bool* failed) {
        // Fills only lengths_ and nulls_, since no column has a buffer yet.
        const int rc = mysql_stmt_fetch(stmt_);
        if (rc == MYSQL_NO_DATA) return false;
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
            *failed = true;
            return false;
        }
        // Bound without buffers, every value comes truncated: fetch each at its length.
        row->assign(binds_.size(), std::nullopt);
        for (unsigned i = 0; i < binds_.size(); ++i) {
            // The row was filled with nullopt, so a NULL column needs nothing more.
            if (nulls_[i]) continue;
            std::string value(lengths_[i], '\0');
            MYSQL_BIND column{};
            unsigned long length = 0;
            column.buffer_type = MYSQL_TYPE_STRING;
            column.buffer = value.data();
            column.buffer_length = lengths_[i];
            column.length = &length;
            // An empty value has no bytes to fetch and is stored as an empty string, which stays
            // distinct from NULL.
            if (!value.empty() && mysql_stmt_fetch_column(stmt_, &column, i, 0) != 0) {
                *failed = true;
                return false;
            }
            (*row)[i] = std::move(value);
        }
        return true;
    }

private:
    // Not owned; the statement has to outlive this object.
    MYSQL_STMT* stmt_;
    // Full length in bytes of each value in the current row, overwritten by every fetch.
    std::vector<unsigned long> lengths_;
    std::vector<my_bool> nulls_;
    std::vector<MYSQL_BIND> binds_;
};

}  // namespace

// A NULL key is shown with the replacement text of its column.
std::string Report::label(const Row& row, std::size_t column) const {
    const std::optional<std::string>& key = row.keys[column];
    return key ? *key : columns[column].none;
}

// Joins the labels of all columns of one level with spaces. The flag is used rather than a test
// for empty text because the first label may itself be empty: "" and "b" give " b".
std::string Report::group_label(const Row& row, std::size_t level) const {
    std::string text;
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].level == level) {
            if (!first) text += ' ';
            text += label(row, i);
            first = false;
        }
    return text;
}

std::string Report::bytes(std::uint64_t n) const {
    return request.units == Units::exact ? std::to_string(n) : binary_units(n);
}

std::string describe(const Report& report) {
    const Request& r = report.request;
    std::string by;
    for (Key k : r.by) {
        if (!by.empty()) by += ',';
        by += key_name(k);
    }
    std::string text = std::string(source_table(r.source.value_or(Source::traffic))) + " of " + report.database +
                       " by " + by + ", ";
    text += r.from && r.to ? *r.from + " to " + *r.to : r.from ? "from " + *r.from : r.to ? "up to " + *r.to : "all days";
    char zone[32];
    const long minutes = (r.utc_offset < 0 ? -r.utc_offset : r.utc_offset) / 60;
    std::snprintf(zone, sizeof zone, " (UTC%c%02ld:%02ld)", r.utc_offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    text += zone;
    if (r.direction) text += "; direction " + *r.direction;
    if (r.gateway) text += "; gateway " + *r.gateway;
    if (r.address) text += "; address " + r.address->text;
    if (r.owner) text += "; owner " + *r.owner;
    if (r.top) text += "; top " + std::to_string(*r.top);
    const bool owners = std::find(r.by.begin(), r.by.end(), Key::owner) != r.by.end() ||
                        std::find(r.by.begin(), r.by.end(), Key::address) != r.by.end() || r.owner;
    if (owners) text += r.owners_now || !r.history ? "; owners of today" : "; owners of the time";
    return text;
}

std::string binary_units(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded as shown: 1023.96 KiB is 1.0 MiB, not 1024.0 KiB.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string service_label(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return text;
    const int port = std::atoi(text.substr(0, slash).c_str());
    const std::string protocol = text.substr(slash + 1);
    const servent* known = getservbyport(htons(static_cast<std::uint16_t>(port)), protocol.c_str());
    return known ? text + " " + known->s_name : text;
}

bool fetch(db::Connection& connection, const Request& request, Report* report, std::string* error) {
    const Statement statement = build_statement(request);
    report->request = request;
    report->columns = report_columns(request);
    report->rows.clear();
    report->total = {};

    if (mysql_query(connection.handle(), kSessionSettings) != 0) {
        *error = connection.error();
        return false;
    }
    UniqueStatement stmt(mysql_stmt_init(connection.handle()));
    auto failed = [&] {
        *error = stmt ? mysql_stmt_error(stmt.get()) : connection.error();
        return false;
    };
    if (!stmt || mysql_stmt_prepare(stmt.get(), statement.text.data(), statement.text.size()) != 0) return failed();

    std::vector<unsigned long> lengths;
    std::vector<MYSQL_BIND> params(statement.params.size());
    for (const std::string& p : statement.params) lengths.push_back(p.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        params[i].buffer_type = MYSQL_TYPE_STRING;
        params[i].buffer = const_cast<char*>(statement.params[i].c_str());
        params[i].buffer_length = lengths[i];
        params[i].length = &lengths[i];
    }
    if ((!params.empty() && mysql_stmt_bind_param(stmt.get(), params.data()) != 0) ||
        mysql_stmt_execute(stmt.get()) != 0 || mysql_stmt_store_result(stmt.get()) != 0)
        return failed();

    const std::size_t keys = report->columns.size();
    Rows rows(stmt.get());
    if (!rows.bind(mysql_stmt_field_count(stmt.get()))) return failed();
    std::vector<std::optional<std::string>> values;
    bool broken = false;
    while (rows.next(&values, &broken)) {
        Row row;
        row.keys.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(keys));
        for (std::size_t i = 0; i < keys; ++i)
            if (report->columns[i].service && row.keys[i]) row.keys[i] = service_label(*row.keys[i]);
        const auto figure = [&](std::size_t i) { return number(values[keys + i]); };
        row.figures = {figure(0), figure(1), figure(2), figure(3)};
        report->rows.push_back(std::move(row));
    }
    if (!broken) rank(report);
    return broken ? failed() : true;
}

}  // namespace report
