// Running the statement: prepared, every parameter bound as text, the whole
// result stored on the client and read as text.
#include <mysql.h>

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

// Overwrites the report from the start, so after a failure it can hold the rows read up to that
// point; use it only when the result is true.
bool fetch(db::Connection& connection, const Request& request, Report* report, std::string* error) {
    // Has to live until the statement is executed, because the parameters point into its strings.
    const Statement statement = build_statement(request);
    report->request = request;
    report->columns = report_columns(request.by);
    report->rows.clear();
    report->total_packets = report->total_bytes = 0;

    UniqueStatement stmt(mysql_stmt_init(connection.handle()));
    // Without a statement handle there is no statement error to ask for, so the connection's error
    // is used.
    auto failed = [&] {
        *error = stmt ? mysql_stmt_error(stmt.get()) : connection.error();
        return false;
    };
    if (!stmt || mysql_stmt_prepare(stmt.get(), statement.text.data(), statement.text.size()) != 0) return failed();

    std::vector<unsigned long> lengths;
    std::vector<MYSQL_BIND> params(statement.params.size());
    // All lengths are in place before the next loop takes their addresses; growing the vector
    // later would leave those pointers dangling.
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
        // The figures follow the keys in a fixed order. With two keys, figure(0) is values[2] and
        // figure(6) is values[8], so the statement must return seven columns after the keys.
        const auto figure = [&](std::size_t i) { return number(values[keys + i]); };
        row.packets = figure(0);
        row.bytes = figure(1);
        row.share = percent(figure(2));
        row.group_bytes = figure(3);
        row.day_bytes = figure(4);
        // The totals are repeated in every row, so they are assigned and not added up. A result
        // without rows leaves them at 0.
        report->total_packets = figure(5);
        report->total_bytes = figure(6);
        report->rows.push_back(std::move(row));
    }
    // The loop ends the same way at the last row and on an error; only the flag tells them apart.
    return broken ? failed() : true;
}

}  // namespace report
