// The writer's sessions on a real server: the batch's statements, the mark,
// and the connection made again from the settings as first read.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "db.h"
#include "protocol.h"

namespace db {

class ServerSession final : public Session {
public:
    ServerSession(std::string program, std::string database, std::string name, bool bulk, unsigned timeout_seconds)
        : program_(std::move(program)),
          database_(std::move(database)),
          name_(std::move(name)),
          bulk_(bulk),
          timeout_(timeout_seconds),
          connection_(program_.c_str()) {}

    // ---- the connection ----
    // Takes the first connection's settings for every connection of the
    // writer (the connection itself stays the caller's), makes sure PktsqlCommit is there (created when missing) and
    // writes this writer's mark row on it, then opens the writer's own
    // session, with its time limits.
    std::optional<Error> adopt(Connection& connection);
    // A new connection from the kept settings (host list, port, socket as
    // configured), the database selected, the session opened; refused once cut().
    std::optional<Error> reconnect();
    // After cut(): one more connection, with short time limits, only to
    // read the mark (no session lock taken).
    std::optional<Error> reconnect_for_mark();
    void disconnect();
    bool connected() const { return connected_; }
    // Cuts the connection under a blocked call of the writer thread; no new
    // one is made afterwards.
    void cut();
    void delete_mark();  // the clean end: the mark is no longer needed

    // ---- Session ----
    Sent send(const Batch& b, std::uint64_t number) override;
    Sent commit_held(std::uint64_t number) override;
    void rollback() override;
    std::optional<Error> read_mark(std::optional<std::uint64_t>& value, std::uint64_t confirmed) override;

private:
    MYSQL* handle() const { return connection_.handle(); }
    // c made from the kept settings with read and write limits of timeout
    // seconds, the database selected.
    std::optional<Error> connect(Connection& c, unsigned timeout) const;
    std::optional<Error> open_session();
    std::optional<Error> prepare_insert();
    std::optional<Error> execute(const Batch& b, std::size_t from, std::size_t count);
    // The mark's compare-and-set, its guard and COMMIT, after `query`.
    void append_commit(std::string& query, std::uint64_t number) const;
    // What a query ending in append_commit() did; statements: those before
    // the mark; index: the statement that failed.
    Sent run_commit(const std::string& query, std::size_t statements, std::size_t& index);

    std::string program_, database_, name_;
    bool bulk_;
    unsigned timeout_;
    std::mutex connection_mutex_;  // the handle is replaced under it, so that cut() can reach it
    Connection connection_;
    Connection::Settings made_with_;
    bool connected_ = false, cut_ = false;
    UniqueStatement insert_;  // the bulk statement, prepared on this connection
    std::string query_;
};

}  // namespace db
