// ServerSession: batches, the mark and reconnection on a real server.
#include "session.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstring>

namespace db {

namespace {

constexpr const char* kCreateMarkTable =
    "CREATE TABLE IF NOT EXISTS PktsqlCommit ("
    "WRITER CHAR(32) NOT NULL PRIMARY KEY, "
    "BATCH BIGINT UNSIGNED NOT NULL"
    ") ENGINE = InnoDB";
constexpr const char* kBulkInsert = "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES (?,?,?,?,?,?,?,?)";
constexpr unsigned kConnectTimeoutSeconds = 2;
// After the mark's compare-and-set: an error unless it changed the row, so
// that the COMMIT after it in the same query runs only then.
constexpr const char* kGuard =
    "IF ROW_COUNT() <> 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'commit mark moved'; END IF";
// On a single server, a new session kills the writer's old one if it is
// still there, so that the old one's row lock on the mark goes at once, and
// waits a little for the kill. Only a shortcut: the mark alone decides what
// was committed.
constexpr double kLockWaitAfterKillSeconds = 3;

}  // namespace

// ---- the connection ----

std::optional<Error> ServerSession::open_session() {
    MYSQL* m = handle();
    if (mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) return error_of(m);
    const std::string lock = "'pktsql-" + name_ + "'";
    auto got = scalar(m, "SELECT GET_LOCK(" + lock + ",0)");
    if (!got) return error_of(m);
    if (*got == "1") return std::nullopt;
    if (auto holder = scalar(m, "SELECT IS_USED_LOCK(" + lock + ")"); holder && *holder) {
        run_all(m, "KILL CONNECTION " + std::to_string(std::stoull(**holder)));
        // Within the session's time limit, which would otherwise cut this wait.
        const double wait = std::min(kLockWaitAfterKillSeconds, timeout_ / 2.0);
        if (!scalar(m, "SELECT GET_LOCK(" + lock + "," + std::to_string(wait) + ")")) return error_of(m);
    }
    return std::nullopt;
}

std::optional<Error> ServerSession::adopt(Connection& connection) {
    MYSQL* m = connection.handle();
    if (!m) return Error{0, "HY000", "out of memory"};
    if (auto s = connection.settings()) made_with_ = *s;
    if (run_all(m, "SELECT BATCH FROM PktsqlCommit LIMIT 0") >= 0 &&
        (mysql_errno(m) != ER_NO_SUCH_TABLE || run_all(m, kCreateMarkTable) >= 0))
        return error_of(m);
    if (run_all(m, "INSERT INTO PktsqlCommit (WRITER,BATCH) VALUES ('" + name_ + "',0)") >= 0) return error_of(m);
    // The writer's own session, with its time limits (the client library
    // sets them when it connects).
    return reconnect();
}

std::optional<Error> ServerSession::connect(Connection& c, unsigned timeout) const {
    if (!c.handle()) return Error{0, "HY000", "out of memory"};
    c.set_timeouts(kConnectTimeoutSeconds, timeout);
    if (!c.connect(made_with_) || !c.select(database_.c_str())) return error_of(c.handle());
    return std::nullopt;
}

std::optional<Error> ServerSession::reconnect() {
    Connection c(program_.c_str());
    if (auto e = connect(c, timeout_)) return e;
    {
        std::lock_guard lock(connection_mutex_);
        if (cut_) return Error{0, "HY000", "the writer was stopped"};
        connection_ = std::move(c);
        connected_ = true;
    }
    return open_session();
}

std::optional<Error> ServerSession::reconnect_for_mark() {
    Connection c(program_.c_str());
    if (auto e = connect(c, kConnectTimeoutSeconds)) return e;
    std::lock_guard lock(connection_mutex_);
    insert_.reset();
    connection_ = std::move(c);
    connected_ = true;
    return std::nullopt;
}

void ServerSession::disconnect() {
    std::lock_guard lock(connection_mutex_);
    insert_.reset();
    connection_ = Connection(program_.c_str());
    connected_ = false;
}

void ServerSession::cut() {
    std::lock_guard lock(connection_mutex_);
    cut_ = true;
    if (connected_ && handle()) mariadb_cancel(handle());
}

void ServerSession::delete_mark() {
    run_all(handle(), "DELETE FROM PktsqlCommit WHERE WRITER='" + name_ + "'");
}

// ---- the batch ----

void ServerSession::append_commit(std::string& query, std::uint64_t number) const {
    query += "UPDATE PktsqlCommit SET BATCH=";
    query += std::to_string(number);
    query += " WHERE WRITER='";
    query += name_;
    query += "' AND BATCH=";
    query += std::to_string(number - 1);
    query += ";";
    query += kGuard;
    query += ";COMMIT";
}

Session::Sent ServerSession::run_commit(const std::string& query, std::size_t statements, std::size_t& index) {
    Sent sent;
    const int failure = run_all(handle(), query);
    if (failure < 0) {
        sent.committed = true;
        return sent;
    }
    index = static_cast<std::size_t>(failure);
    sent.error = error_of(handle());
    if (index == statements + 1 && sent.error->code == ER_SIGNAL_EXCEPTION) {
        sent.error.reset();
        sent.moved = false;
    }
    return sent;
}

Session::Sent ServerSession::commit_held(std::uint64_t number) {
    query_.clear();
    append_commit(query_, number);
    std::size_t index = 0;
    return run_commit(query_, 0, index);
}

void ServerSession::rollback() {
    mysql_real_query(handle(), "ROLLBACK", 8);
}

std::optional<Error> ServerSession::read_mark(std::optional<std::uint64_t>& value, std::uint64_t confirmed) {
    MYSQL* m = handle();
    value.reset();
    auto mark = scalar(m, "SELECT BATCH FROM PktsqlCommit WHERE WRITER='" + name_ + "'");
    if (!mark && mysql_errno(m) == ER_NO_SUCH_TABLE && run_all(m, kCreateMarkTable) < 0) mark.emplace();
    if (!mark) return error_of(m);
    if (*mark) {
        value = std::stoull(**mark);
        return std::nullopt;
    }
    // The row is gone (the table made again): written again as last confirmed.
    if (run_all(m, "INSERT IGNORE INTO PktsqlCommit (WRITER,BATCH) VALUES ('" + name_ + "'," +
                       std::to_string(confirmed) + ")") >= 0)
        return error_of(m);
    return std::nullopt;
}

Session::Sent ServerSession::send(const Batch& b, std::uint64_t number) {
    Sent sent;
    MYSQL* m = handle();
    if (!bulk_) {
        query_.assign("BEGIN;");
        query_.append(b.text, b.starts[b.done]);
        append_commit(query_, number);
        std::size_t index = 0;  // of the failed statement: 0 BEGIN, then the rows, the mark, its guard, COMMIT
        sent = run_commit(query_, 1 + b.pending(), index);
        if (!sent.error) return sent;
        if (index >= 1 && index <= b.pending()) sent.row = b.done + index - 1;
        return sent;
    }
    if (run_all(m, "BEGIN") >= 0) {
        sent.error = error_of(m);
        return sent;
    }
    if (auto e = execute(b, b.done, b.pending())) {
        if (classify(*e) != Failure::refused) {
            sent.error = e;
            return sent;
        }
        // One of the rows is refused: the rows one by one, to find it.
        rollback();
        insert_.reset();  // prepared afresh, so that a row refused for a missing table says so
        if (run_all(m, "BEGIN") >= 0) {
            sent.error = error_of(m);
            return sent;
        }
        for (std::size_t row = b.done; row < b.size(); ++row)
            if (auto one = execute(b, row, 1)) {
                sent.error = one;
                if (classify(*one) == Failure::refused) sent.row = row;
                return sent;
            }
    }
    return commit_held(number);
}

std::optional<Error> ServerSession::prepare_insert() {
    if (insert_) return std::nullopt;
    insert_.reset(mysql_stmt_init(handle()));
    if (!insert_) return error_of(handle());
    if (mysql_stmt_prepare(insert_.get(), kBulkInsert, std::strlen(kBulkInsert)) == 0) return std::nullopt;
    const Error e = error_of(insert_.get());
    insert_.reset();
    return e;
}

std::optional<Error> ServerSession::execute(const Batch& b, std::size_t from, std::size_t count) {
    if (auto e = prepare_insert()) return e;
    // The client library reads the bound rows only.
    BulkRow& r = const_cast<BulkRow&>(b.bulk[from]);
    MYSQL_BIND bind[8];
    std::memset(bind, 0, sizeof bind);
    const auto text = [](MYSQL_BIND& x, char* buffer, unsigned long* length) {
        x.buffer_type = MYSQL_TYPE_STRING;
        x.buffer = buffer;
        x.length = length;
    };
    const auto number = [](MYSQL_BIND& x, int* value) {
        x.buffer_type = MYSQL_TYPE_LONG;
        x.buffer = value;
    };
    text(bind[0], r.date, &r.date_length);
    number(bind[1], &r.length);
    text(bind[2], r.source, &r.source_length);
    text(bind[3], r.destination, &r.destination_length);
    number(bind[4], &r.protocol);
    text(bind[5], r.name, &r.name_length);
    text(bind[6], r.source_port, &r.source_port_length);
    text(bind[7], r.destination_port, &r.destination_port_length);
    unsigned int size = static_cast<unsigned int>(count);
    std::size_t row_size = sizeof(BulkRow);
    MYSQL_STMT* s = insert_.get();
    if (mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &size) == 0 &&
        mysql_stmt_attr_set(s, STMT_ATTR_ROW_SIZE, &row_size) == 0 && mysql_stmt_bind_param(s, bind) == 0 &&
        mysql_stmt_execute(s) == 0)
        return std::nullopt;
    return error_of(s);
}

}  // namespace db
