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
#include <string>
#include <string_view>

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

    bool connect();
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

// ---- lookup: a prepared statement with one text parameter ----
// The parameter is sent bound, never pasted into the statement text. The
// statement is prepared on the first execute(), so a missing table shows up
// as a refused query. Each call returns true on success; error() says why not.
class Lookup {
public:
    Lookup(Connection& connection, std::string statement);

    bool execute(std::string_view parameter);  // prepare (once), bind, run
    // Stores the whole result on the client and reads its first row.
    bool store();
    // The first row's first column; nullopt when no row came back or it is NULL.
    const std::optional<std::string>& first() const { return first_; }
    void release();  // frees the stored result; the statement stays prepared
    const char* error() const;

private:
    struct Close {
        void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
    };
    Connection& connection_;
    std::string statement_;
    std::unique_ptr<MYSQL_STMT, Close> stmt_;
    bool prepared_ = false;
    std::optional<std::string> first_;
};

}  // namespace db
