// SQL helpers of the writer: multi-statement queries, one value, and what a
// failed call means for the rows it carried.
#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>

namespace db {

// What a failed call means for the rows it carried.
enum class Failure {
    connection,  // the connection is gone or in doubt: make it again
    transient,   // the transaction was rolled back or cut off: send it again later
    refused,     // the server refused the statement itself
};

Failure classify(unsigned code);

// Runs a query of one or more statements and reads every result. -1 when
// every statement succeeded, else the index of the one that failed (the
// server runs none after it); the error is on the handle.
int run_all(MYSQL* m, std::string_view query);

// The first column of the first row of a one-statement query; the outer
// nullopt when the query failed, the inner one for no row or NULL.
std::optional<std::optional<std::string>> scalar(MYSQL* m, std::string_view query);

// A failed call's error code and text.
struct Error {
    unsigned code;
    std::string text;
};

Error error_of(MYSQL* m);
Error error_of(MYSQL_STMT* s);

}  // namespace db
