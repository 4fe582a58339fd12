// The owner table: replacing, removing and listing rows of User1.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "owner_table.h"

namespace owner_table {

namespace {

// Rows sent in one array-bound execution: at most about 1 MiB of values
// (15-byte addresses, names of up to 1,020 bytes), well inside the server's
// packet limit, and few enough round trips not to matter.
constexpr std::size_t kBatchRows = 1000;

struct CloseStatement {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using Statement = std::unique_ptr<MYSQL_STMT, CloseStatement>;

struct FreeResult {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, FreeResult>;

// The columns of a batch, as array binding wants them: one array of
// pointers and one of lengths per bound column.
struct Column {
    std::vector<char*> values;
    std::vector<unsigned long> lengths;

    void fill(std::span<const Owner> rows, std::string Owner::*field) {
        values.clear();
        lengths.clear();
        for (const Owner& row : rows) {
            const std::string& text = row.*field;
            values.push_back(const_cast<char*>(text.c_str()));
            lengths.push_back(text.size());
        }
    }
    MYSQL_BIND bind() {
        MYSQL_BIND b{};
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = values.data();
        b.length = lengths.data();
        return b;
    }
};

}  // namespace

bool Table::fail(std::string reason) {
    error_ = std::move(reason);
    return false;
}

bool Table::open_session() {
    MYSQL* m = connection_.handle();
    if (mysql_set_character_set(m, "utf8mb4") != 0) return fail(mysql_error(m));
    if (!connection_.query("SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@sql_mode, ''), 'STRICT_ALL_TABLES')"))
        return fail(connection_.error());
    return true;
}

std::optional<Table::Replaced> Table::replace(std::span<const Owner> owners) {
    MYSQL* m = connection_.handle();
    Statement remove(mysql_stmt_init(m)), insert(mysql_stmt_init(m));
    if (!remove || !insert) {
        fail("out of memory");
        return std::nullopt;
    }
    static const std::string_view kRemove = "DELETE FROM User1 WHERE IP = ?";
    static const std::string_view kInsert = "INSERT INTO User1 (IP, NAME) VALUES (?, ?)";
    if (mysql_stmt_prepare(remove.get(), kRemove.data(), kRemove.size()) != 0) {
        fail(mysql_stmt_error(remove.get()));
        return std::nullopt;
    }
    if (mysql_stmt_prepare(insert.get(), kInsert.data(), kInsert.size()) != 0) {
        fail(mysql_stmt_error(insert.get()));
        return std::nullopt;
    }
    if (!connection_.query("START TRANSACTION")) {
        fail(connection_.error());
        return std::nullopt;
    }

    // Runs the statement once per row of the batch, in one round trip; adds
    // the rows it touched to *count.
    Column ips, names;
    const auto execute = [&](MYSQL_STMT* stmt, std::span<const Owner> batch, std::uint64_t* count) {
        unsigned int size = static_cast<unsigned int>(batch.size());
        ips.fill(batch, &Owner::address);
        names.fill(batch, &Owner::name);
        MYSQL_BIND binds[] = {ips.bind(), names.bind()};
        if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &size) != 0 || mysql_stmt_bind_param(stmt, binds) != 0 ||
            mysql_stmt_execute(stmt) != 0)
            return fail(mysql_stmt_error(stmt));
        *count += mysql_stmt_affected_rows(stmt);
        return true;
    };
    // Every old row goes first, so the inserts never meet one.
    Replaced done;
    bool ok = true;
    for (MYSQL_STMT* stmt : {remove.get(), insert.get()}) {
        std::uint64_t* count = stmt == remove.get() ? &done.removed : &done.stored;
        for (std::size_t at = 0; ok && at < owners.size(); at += kBatchRows)
            ok = execute(stmt, owners.subspan(at, std::min(kBatchRows, owners.size() - at)), count);
    }
    if (ok && !connection_.query("COMMIT")) ok = fail(connection_.error());
    if (!ok) {
        connection_.query("ROLLBACK");
        return std::nullopt;
    }
    return done;
}

std::optional<std::uint64_t> Table::remove(std::string_view address) {
    Statement stmt(mysql_stmt_init(connection_.handle()));
    static const std::string_view kRemove = "DELETE FROM User1 WHERE IP = ?";
    std::string text(address);
    unsigned long length = text.size();
    MYSQL_BIND bind{};
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = text.data();
    bind.buffer_length = length;
    bind.length = &length;
    if (!stmt) {
        fail("out of memory");
        return std::nullopt;
    }
    if (mysql_stmt_prepare(stmt.get(), kRemove.data(), kRemove.size()) != 0 ||
        mysql_stmt_bind_param(stmt.get(), &bind) != 0 || mysql_stmt_execute(stmt.get()) != 0) {
        fail(mysql_stmt_error(stmt.get()));
        return std::nullopt;
    }
    return mysql_stmt_affected_rows(stmt.get());
}

bool Table::list(std::FILE* out) {
    MYSQL* m = connection_.handle();
    static const std::string_view kList = "SELECT IP, NAME FROM User1 ORDER BY INET_ATON(IP), IP, NAME";
    if (mysql_real_query(m, kList.data(), kList.size()) != 0) return fail(mysql_error(m));
    Result result(mysql_use_result(m));
    if (!result) return fail(mysql_error(m));
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::string line(row[0], lengths[0]);
        line += '\t';
        if (row[1]) line.append(row[1], lengths[1]);
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return fail(std::string("writing the list: ") + std::strerror(errno));
    }
    // A row that did not arrive is a failure, not the end of the table.
    if (mysql_errno(m) != 0) return fail(mysql_error(m));
    if (std::fflush(out) != 0) return fail(std::string("writing the list: ") + std::strerror(errno));
    return true;
}

}  // namespace owner_table
