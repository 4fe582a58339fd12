// Prepared statements: bound text parameters, stored results read as text.
#include "db.h"

namespace db {

Statement::Statement(Connection& connection, std::string text) : connection_(connection), text_(std::move(text)) {}

// Pass one view for each placeholder: mysql_stmt_bind_param reads as many binds as the statement
// has markers and is not told the size of the vector.
bool Statement::execute(std::span<const std::string_view> parameters) {
    if (!stmt_ && connection_.handle()) {
        stmt_.reset(mysql_stmt_init(connection_.handle()));
        // store() then knows the longest value of every column and binds
        // buffers that hold it, so no value is ever cut.
        const my_bool update_max_length = 1;
        if (stmt_) mysql_stmt_attr_set(stmt_.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
    }
    if (!stmt_) return false;
    if (!prepared_) {
        if (mysql_stmt_prepare(stmt_.get(), text_.data(), text_.size()) != 0) return false;
        prepared_ = true;
    }
    static char empty[1] = "";
    // Both vectors get their final size before an address is taken, because each bind keeps a
    // pointer into lengths that a reallocation would break.
    std::vector<unsigned long> lengths(parameters.size());
    std::vector<MYSQL_BIND> binds(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        lengths[i] = parameters[i].size();
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = parameters[i].empty() ? empty : const_cast<char*>(parameters[i].data());
        binds[i].buffer_length = lengths[i];
        binds[i].length = &lengths[i];
    }
    return !mysql_stmt_bind_param(stmt_.get(), binds.data()) && mysql_stmt_execute(stmt_.get()) == 0;
}

bool Statement::store() {
    metadata_.reset();
    columns_.clear();
    binds_.clear();
    MYSQL_STMT* stmt = stmt_.get();
    if (!stmt || !prepared_ || mysql_stmt_store_result(stmt) != 0) return false;
    metadata_.reset(mysql_stmt_result_metadata(stmt));
    if (!metadata_) return true;  // a statement without a result set
    const unsigned count = mysql_num_fields(metadata_.get());
    // Sized once, before the loop: binds_ points into the elements of columns_, so columns_ must
    // keep its size until the next store().
    columns_.resize(count);
    binds_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        Column& c = columns_[i];
        // max_length is filled in by the mysql_stmt_store_result call above. The extra byte keeps
        // the buffer non-empty: a longest value of 5 gives 6 bytes, a column of empty strings 1.
        c.buffer.resize(mysql_fetch_field_direct(metadata_.get(), i)->max_length + 1);
        MYSQL_BIND& b = binds_[i];
        b = MYSQL_BIND{};
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = c.buffer.data();
        b.buffer_length = c.buffer.size();
        b.length = &c.length;
        b.is_null = &c.is_null;
        b.error = &c.truncated;
    }
    return count == 0 || !mysql_stmt_bind_result(stmt, binds_.data());
}

// Needs a successful store() first. Without metadata it reports the end and leaves stmt_ alone, so
// a call after release() gives Fetch::end. The caller's row is changed only when Fetch::row is
// returned.
Statement::Fetch Statement::fetch(Row& row) {
    if (!metadata_) return Fetch::end;
    const int rc = mysql_stmt_fetch(stmt_.get());
    if (rc == MYSQL_NO_DATA) return Fetch::end;
    if (rc != 0) return Fetch::failed;  // truncation too: the buffers hold the longest value
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // c.length bounds the text, so zero bytes inside a value are kept. NULL becomes an empty
        // optional and stays apart from an empty string.
        const Column& c = columns_[i];
        if (c.is_null)
            row[i].reset();
        else
            row[i].emplace(c.buffer.data(), c.length);
    }
    return Fetch::row;
}

bool Statement::binary_text(unsigned column) const {
    if (!metadata_ || column >= columns_.size()) return false;
    const MYSQL_FIELD* f = mysql_fetch_field_direct(metadata_.get(), column);
    constexpr unsigned kBinary = 63;  // the character set "binary"
    // TEXT and BLOB columns arrive with the same type codes, so the character set has to tell them
    // apart.
    switch (f->type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
            return f->charsetnr == kBinary;
        default:
            return false;  // numbers, dates, ... compare as values, not as text
    }
}

// Frees the rows but keeps the prepared statement for the next execute().
void Statement::release() {
    if (stmt_) mysql_stmt_free_result(stmt_.get());
    metadata_.reset();
}

const char* Statement::error() const {
    return stmt_ ? mysql_stmt_error(stmt_.get()) : connection_.error();
}

bool Lookup::store() {
    first_.reset();
    if (!statement_.store()) return false;
    Row row;
    // One fetch is enough, so the statement's order of rows picks the value. No row and a NULL
    // both succeed with first_ empty.
    switch (statement_.fetch(row)) {
        case Statement::Fetch::row:
            if (!row.empty()) first_ = std::move(row[0]);
            return true;
        case Statement::Fetch::end:
            return true;
        case Statement::Fetch::failed:
            return false;
    }
    return false;
}

}  // namespace db
