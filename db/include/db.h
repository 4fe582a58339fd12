// db: the database connection of pktsql, ipowner and ipownerdom.
//
// Settings come only from the client library's standard places: the option
// files (/etc/mysql/my.cnf, ~/.my.cnf, $MYSQL_HOME/my.cnf, ...) with the groups
// [client], [client-server], [client-mariadb] and [<program name>], and the
// environment (MYSQL_PWD). Nothing is built in: without settings the library
// uses the local server's socket and its default account. The password is
// never printed or logged by this module.
#pragma once

#include <mysql.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// ---- connection: connect, select a database, run text statements ----
// Each call returns true on success; on failure error() holds the server's
// or the client library's text for the failed call. connect() first marks
// the process not dumpable (PR_SET_DUMPABLE 0), since the settings it reads
// hold the password: no core file, and no other process of the same user,
// can read it from this process's memory.
class Connection {
public:
    // Reads the settings of option group [program] besides the client groups.
    explicit Connection(const char* program);

    // Time limits of the next connect() and of every read and write on the
    // connection, in seconds (0: the library's). A server that stops
    // answering then shows as a lost connection instead of a hang.
    void set_timeouts(unsigned connect_seconds, unsigned read_write_seconds);
    // The client library's socket is close-on-exec after every connect, so
    // that no program started later inherits the session.
    bool connect();

    // The server, account and password as configured for this connection
    // (read then from the option files or MYSQL_PWD), so that it can be made
    // again by a process that can no longer read them (pktsql after -Z):
    // host is what was configured (a host list "n1:3311,n2:3312" is tried in
    // order by the client library), never the address the connection
    // reached. Holds the password: never print it.
    struct Settings {
        std::string host, user, password, socket;
        unsigned port = 0;
        unsigned protocol = 0;  // MYSQL_PROTOCOL_*, 0: the library's choice
    };
    std::optional<Settings> settings() const;  // nullopt before connect()
    bool connect(const Settings& settings);    // the option files are read too; settings win
    bool select(const char* database);
    bool query(std::string_view statement);  // any result is read and discarded
    const char* error() const;
    MYSQL* handle() const { return mysql_.get(); }

private:
    struct Close {
        void operator()(MYSQL* m) const { mysql_close(m); }
    };
    std::unique_ptr<MYSQL, Close> mysql_;
};

// ---- start-up of every database program ----
// Connects and selects database, telling the console as the programs always
// have: "Yes!Connect!" then "YES! Select!" on standard output; on failure
// "Cannot connect..." (the library's reason on standard error, "PROGRAM: ...")
// or "Cannot select..." and the server's text. False on failure.
bool start(Connection& connection, const char* program, const char* database);

// ---- owners of the client library's handles ----
// A statement or a result owned by a unique_ptr, so that every early return
// closes or frees it.
struct CloseHandle {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using UniqueStatement = std::unique_ptr<MYSQL_STMT, CloseHandle>;
using UniqueResult = std::unique_ptr<MYSQL_RES, CloseHandle>;

// ---- statements: prepared, with bound text parameters ----
// Parameters are sent bound, never pasted into the statement text. The
// statement is prepared on the first execute(), so a missing table shows up
// as a refused query. Each call returns true on success; error() says why not.
using Row = std::vector<std::optional<std::string>>;  // columns as text; nullopt for NULL

class Statement {
public:
    Statement(Connection& connection, std::string text);

    bool execute(std::span<const std::string_view> parameters);  // prepare (once), bind, run
    bool store();                                                // the whole result on the client

    // The rows of the stored result, in the order the server sent them.
    enum class Fetch { row, end, failed };
    Fetch fetch(Row& row);

    // After store(): whether the column is a binary string, so that the
    // server compares it byte for byte, as the client compares its text.
    bool binary_text(unsigned column) const;

    void release();  // frees the stored result; the statement stays prepared
    const char* error() const;

private:
    struct Column {
        std::string buffer;
        unsigned long length = 0;
        my_bool is_null = 0, truncated = 0;
    };
    Connection& connection_;
    std::string text_;
    UniqueStatement stmt_;
    bool prepared_ = false;
    UniqueResult metadata_;
    std::vector<Column> columns_;
    std::vector<MYSQL_BIND> binds_;
};

// ---- lookup: one text parameter, the first value ----
class Lookup {
public:
    Lookup(Connection& connection, std::string statement) : statement_(connection, std::move(statement)) {}

    bool execute(std::string_view parameter) { return statement_.execute({&parameter, 1}); }
    // Stores the whole result on the client and reads its first row.
    bool store();
    // The first row's first column; nullopt when no row came back or it is NULL.
    const std::optional<std::string>& first() const { return first_; }
    void release() { statement_.release(); }
    const char* error() const { return statement_.error(); }

private:
    Statement statement_;
    std::optional<std::string> first_;
};

}  // namespace db
