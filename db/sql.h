// SQL helpers of the writer: multi-statement queries, one value, and what a
// failed call means for the rows it carried.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

// A failed call's error code, SQLSTATE and text.
struct Error {
    unsigned code;
    std::string sqlstate;
    std::string text;
};

Error error_of(MYSQL* m);
Error error_of(MYSQL_STMT* s);

// What a failed call means for the rows it carried.
enum class Failure {
    connection,  // the connection is gone, stalled or in doubt: make it again
    busy,        // the server cannot take rows now (full, read-only, a lock, a cluster's refusal): later
    refused,     // the server refused the statement's content (a bad value, a missing table): the row is lost
};

// Only the SQLSTATE classes of data, integrity and syntax or access rules
// refuse a row's content; any other server error keeps the rows for later.
Failure classify(const Error& e);

// Runs a query of one or more statements and reads every result. -1 when
// every statement succeeded, else the index of the one that failed (the
// server runs none after it); the error is on the handle. affected, when
// given, gets the affected rows of the last statement.
int run_all(MYSQL* m, std::string_view query, std::uint64_t* affected = nullptr);

// The first column of the first row of a one-statement query; the outer
// nullopt when the query failed, the inner one for no row or NULL.
std::optional<std::optional<std::string>> scalar(MYSQL* m, std::string_view query);

}  // namespace db
