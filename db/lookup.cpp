// Lookup: one prepared statement, one bound text parameter, the first value.
#include "db.h"

namespace db {

Lookup::Lookup(Connection& connection, std::string statement)
    : connection_(connection), statement_(std::move(statement)) {}

// The first successful call creates and prepares the statement, and later calls only bind and run
// it again. Without a connection handle stmt_ stays null, and error() then reads the connection's
// text.
bool Lookup::execute(std::string_view parameter) {
    if (!stmt_ && connection_.handle()) stmt_.reset(mysql_stmt_init(connection_.handle()));
    if (!stmt_) return false;
    if (!prepared_) {
        if (mysql_stmt_prepare(stmt_.get(), statement_.data(), statement_.size()) != 0) return false;
        prepared_ = true;
    }
    static char empty[1] = "";
    // The bind points at this local and at the caller's bytes, so mysql_stmt_execute must run
    // before either goes away.
    unsigned long length = parameter.size();
    MYSQL_BIND bind{};
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = parameter.empty() ? empty : const_cast<char*>(parameter.data());
    bind.buffer_length = length;
    bind.length = &length;
    return !mysql_stmt_bind_param(stmt_.get(), &bind) && mysql_stmt_execute(stmt_.get()) == 0;
}

bool Lookup::store() {
    // Cleared first, so a failure, an empty result or a NULL cannot leave the value of the last
    // key.
    first_.reset();
    MYSQL_STMT* stmt = stmt_.get();
    if (!stmt || !prepared_ || mysql_stmt_store_result(stmt) != 0) return false;
    if (mysql_stmt_field_count(stmt) == 0) return true;

    // Fetch with no buffer to learn the value's length, then fetch the value.
    unsigned long length = 0;
    my_bool is_null = 0, truncated = 0;
    MYSQL_BIND column{};
    column.buffer_type = MYSQL_TYPE_STRING;
    column.length = &length;
    column.is_null = &is_null;
    column.error = &truncated;
    if (mysql_stmt_bind_result(stmt, &column)) return false;
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) return true;
    // Truncation is expected here: with no buffer, a value of one byte or more can report it, and
    // length is set all the same.
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) return false;
    if (is_null) return true;
    std::string value(length, '\0');
    if (length > 0) {
        column.buffer = value.data();
        column.buffer_length = length;
        // Copies from the row already fetched; 70000 bytes take one call.
        if (mysql_stmt_fetch_column(stmt, &column, 0, 0) != 0) return false;
    }
    first_ = std::move(value);
    return true;
}

void Lookup::release() {
    if (stmt_) mysql_stmt_free_result(stmt_.get());
}

const char* Lookup::error() const {
    return stmt_ ? mysql_stmt_error(stmt_.get()) : connection_.error();
}

}  // namespace db
