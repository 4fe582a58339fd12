// SQL helpers: multi-statement queries, one value, error classes.
#include "sql.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace db {

// Runs queries on a client handle and sorts their failures by what becomes of the rows. run_all
// and scalar only report that a call failed; the details stay on the handle, so error_of must copy
// them before the next call there, and classify then works on that copy.
Error error_of(MYSQL* m) {
    return {mysql_errno(m), mysql_sqlstate(m), mysql_error(m)};
}

Error error_of(MYSQL_STMT* s) {
    return {mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)};
}

Failure classify(const Error& e) {
    // The client library's own errors carry no verdict of the server on the rows.
    if (e.code >= CR_MIN_ERROR && e.code <= CR_MAX_ERROR) return Failure::connection;
    switch (e.code) {
        case ER_SERVER_SHUTDOWN:
        case ER_ABORTING_CONNECTION:
        case ER_NEW_ABORTING_CONNECTION:
        case ER_NET_PACKETS_OUT_OF_ORDER:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED:
        case ER_CONNECTION_KILLED:
            return Failure::connection;
        case ER_LOCK_DEADLOCK:  // 40001, also a cluster's certification failure
            return Failure::busy;
        default:
            break;
    }
    // SQLSTATE 23000 (a duplicate key) gives "23" and is refused; HY000 gives "HY" and is busy.
    const std::string_view cls = std::string_view(e.sqlstate).substr(0, 2);
    if (cls == "22" || cls == "23" || cls == "42") return Failure::refused;
    return Failure::busy;
}

int run_all(MYSQL* m, std::string_view query, std::uint64_t* affected) {
    if (mysql_real_query(m, query.data(), query.size()) != 0) return 0;
    for (int index = 0;; ++index) {
        // No result is normal for a statement without columns; with columns expected, it means
        // that reading them failed.
        if (MYSQL_RES* result = mysql_store_result(m))
            mysql_free_result(result);
        else if (mysql_field_count(m) != 0)
            return index;
        if (affected) *affected = mysql_affected_rows(m);
        const int next = mysql_next_result(m);
        if (next < 0) return -1;
        // The next statement failed: with the second of three refused, index is still 0 here and 1
        // is returned.
        if (next > 0) return index + 1;
    }
}

std::optional<std::optional<std::string>> scalar(MYSQL* m, std::string_view query) {
    if (mysql_real_query(m, query.data(), query.size()) != 0) return std::nullopt;
    MYSQL_RES* result = mysql_store_result(m);
    if (!result) return std::nullopt;
    std::optional<std::string> value;
    // Copied before the result that owns the bytes is freed; a NULL column is a null pointer.
    if (MYSQL_ROW row = mysql_fetch_row(result); row && row[0]) value = row[0];
    mysql_free_result(result);
    return value;
}

}  // namespace db
