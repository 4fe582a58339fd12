// The owner table: replacing, removing and listing rows of User1.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "owner_table.h"

namespace owner_table {

namespace {

// Rows sent in one execution: at most about 1 MiB of values (15-byte
// addresses, names of up to 1,020 bytes), well inside the server's packet
// limit, and few enough round trips not to matter.
constexpr std::size_t kBatchRows = 1000;

using Statement = db::UniqueStatement;
using Result = db::UniqueResult;

// A bound text parameter; text and *length must outlive the execution.
MYSQL_BIND text_bind(std::string_view text, unsigned long* length) {
    *length = text.size();
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(text.data());
    b.buffer_length = *length;
    b.length = length;
    return b;
}

bool prepare(MYSQL_STMT* stmt, std::string_view text) {
    return stmt && mysql_stmt_prepare(stmt, text.data(), text.size()) == 0;
}

// The statement's error text, or the one reason a statement is missing.
const char* error_of(MYSQL_STMT* stmt) {
    return stmt ? mysql_stmt_error(stmt) : "out of memory";
}

// A batch: owners in byte order of their addresses, as User1.IP compares.
using Batch = std::span<const Owner* const>;

// Removes the rows of a batch of addresses. A probe first asks whether the
// batch's range of addresses holds any row at all (it locks that range, so
// no other session can add one before the commit); only then does one
// statement, "DELETE FROM User1 WHERE IP IN (?, ?, ...)" of kBatchRows
// placeholders, remove them (a shorter batch repeats its last address). A
// first import, or one of new addresses, thus costs one probe per batch.
// (Array binding would run a DELETE per address, several times slower.)
class BatchRemove {
public:
    explicit BatchRemove(MYSQL* m)
        : probe_(mysql_stmt_init(m)), remove_(mysql_stmt_init(m)), binds_(kBatchRows), lengths_(kBatchRows) {}

    bool prepare() {
        std::string text = "DELETE FROM User1 WHERE IP IN (?";
        for (std::size_t i = 1; i < kBatchRows; ++i) text += ", ?";
        text += ")";
        if (!owner_table::prepare(probe_.get(), "SELECT 1 FROM User1 WHERE IP BETWEEN ? AND ? LIMIT 1 FOR UPDATE"))
            return failed(probe_.get());
        return owner_table::prepare(remove_.get(), text) || failed(remove_.get());
    }
    // Adds the number of rows removed to *removed.
    bool execute(Batch batch, std::uint64_t* removed) {
        MYSQL_BIND range[] = {text_bind(batch.front()->address, &lengths_[0]),
                              text_bind(batch.back()->address, &lengths_[1])};
        if (mysql_stmt_bind_param(probe_.get(), range) != 0 || mysql_stmt_execute(probe_.get()) != 0 ||
            mysql_stmt_store_result(probe_.get()) != 0)
            return failed(probe_.get());
        const bool empty = mysql_stmt_num_rows(probe_.get()) == 0;
        mysql_stmt_free_result(probe_.get());
        if (empty) return true;

        for (std::size_t i = 0; i < kBatchRows; ++i)
            binds_[i] = text_bind(batch[std::min(i, batch.size() - 1)]->address, &lengths_[i]);
        if (mysql_stmt_bind_param(remove_.get(), binds_.data()) != 0 || mysql_stmt_execute(remove_.get()) != 0)
            return failed(remove_.get());
        *removed += mysql_stmt_affected_rows(remove_.get());
        return true;
    }
    const char* error() const { return error_; }

private:
    bool failed(MYSQL_STMT* stmt) {
        error_ = error_of(stmt);
        return false;
    }
    Statement probe_, remove_;
    const char* error_ = "";
    std::vector<MYSQL_BIND> binds_;
    std::vector<unsigned long> lengths_;
};
// Inserts a batch of rows with one array-bound execution of
// "INSERT INTO User1 (IP, NAME) VALUES (?, ?)": one round trip, and the
// server inserts them as fast as LOAD DATA.
class BatchInsert {
public:
    explicit BatchInsert(MYSQL* m) : stmt_(mysql_stmt_init(m)) {}

    bool prepare() {
        return owner_table::prepare(stmt_.get(), "INSERT INTO User1 (IP, NAME) VALUES (?, ?)") || failed();
    }
    // Adds the number of rows inserted to *stored.
    bool execute(Batch batch, std::uint64_t* stored) {
        // Array binding takes, per column, an array of pointers and one of lengths.
        ips_.clear();
        names_.clear();
        ip_lengths_.clear();
        name_lengths_.clear();
        for (const Owner* owner : batch) {
            ips_.push_back(const_cast<char*>(owner->address.data()));
            ip_lengths_.push_back(owner->address.size());
            names_.push_back(const_cast<char*>(owner->name.data()));
            name_lengths_.push_back(owner->name.size());
        }
        MYSQL_BIND binds[2] = {};
        binds[0].buffer_type = binds[1].buffer_type = MYSQL_TYPE_STRING;
        binds[0].buffer = ips_.data();
        binds[0].length = ip_lengths_.data();
        binds[1].buffer = names_.data();
        binds[1].length = name_lengths_.data();
        unsigned int size = static_cast<unsigned int>(batch.size());
        if (mysql_stmt_attr_set(stmt_.get(), STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
            mysql_stmt_bind_param(stmt_.get(), binds) != 0 || mysql_stmt_execute(stmt_.get()) != 0)
            return failed();
        *stored += mysql_stmt_affected_rows(stmt_.get());
        return true;
    }
    const char* error() const { return error_; }

private:
    bool failed() {
        error_ = error_of(stmt_.get());
        return false;
    }
    Statement stmt_;
    const char* error_ = "";
    std::vector<char*> ips_, names_;
    std::vector<unsigned long> ip_lengths_, name_lengths_;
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

bool Table::replace(std::span<const Owner> owners, Replaced* done, Origin origin) {
    std::vector<const Owner*> sorted;
    sorted.reserve(owners.size());
    for (const Owner& owner : owners) sorted.push_back(&owner);
    std::sort(sorted.begin(), sorted.end(), [](const Owner* a, const Owner* b) { return a->address < b->address; });

    BatchRemove remove(connection_.handle());
    BatchInsert insert(connection_.handle());
    if (!remove.prepare()) return fail(remove.error());
    if (!insert.prepare()) return fail(insert.error());
    if (!create_history(connection_) || !connection_.query("START TRANSACTION")) return fail(connection_.error());

    // The history first: it leaves out the lease names that are not to be stored.
    *done = {};
    if (!record_history(&sorted, origin, done)) {
        connection_.query("ROLLBACK");
        return false;
    }
    // Every old row goes first, so the inserts never meet one.
    const auto batches = [&](auto& step, std::uint64_t* count) {
        for (std::size_t at = 0; at < sorted.size(); at += kBatchRows)
            if (!step.execute(Batch(sorted).subspan(at, std::min(kBatchRows, sorted.size() - at)), count))
                return fail(step.error());
        return true;
    };
    if (batches(remove, &done->removed) && batches(insert, &done->stored) &&
        (connection_.query("COMMIT") || fail(connection_.error())))
        return true;
    connection_.query("ROLLBACK");
    return false;
}

bool Table::remove(std::string_view address, std::uint64_t* removed) {
    static const std::string_view kRemove = "DELETE FROM User1 WHERE IP = ?";
    Statement stmt(mysql_stmt_init(connection_.handle()));
    if (!stmt) return fail("out of memory");
    if (!create_history(connection_) || !connection_.query("START TRANSACTION")) return fail(connection_.error());
    unsigned long length;
    MYSQL_BIND bind = text_bind(address, &length);
    if (!end_history(address)) {
        connection_.query("ROLLBACK");
        return false;
    }
    if (mysql_stmt_prepare(stmt.get(), kRemove.data(), kRemove.size()) != 0 ||
        mysql_stmt_bind_param(stmt.get(), &bind) != 0 || mysql_stmt_execute(stmt.get()) != 0) {
        fail(mysql_stmt_error(stmt.get()));
        connection_.query("ROLLBACK");
        return false;
    }
    *removed = mysql_stmt_affected_rows(stmt.get());
    return connection_.query("COMMIT") || fail(connection_.error());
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
