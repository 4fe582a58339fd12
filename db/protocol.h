// The writer's exactly-once protocol, apart from any server.
//
// Every writer has a row of PktsqlCommit (WRITER: its random name, BATCH:
// the number of its last committed batch). Batch n is sent as one
// transaction: its rows, then the compare-and-set of the mark
//   UPDATE PktsqlCommit SET BATCH=n WHERE WRITER=w AND BATCH=n-1
// followed in the same query by a guard that raises an error when that
// update changed no row, so that COMMIT runs only after a moved mark. So of
// all the transactions that ever carry batch n (a session thought dead, a
// resend on another node of a cluster), at most one commits: the others find
// the mark moved, or fail to certify or to get the row's lock.
//
// The protocol knows the last mark it saw committed (confirmed). A COMMIT
// whose answer was lost leaves the batch undecided: its rows are counted only
// once a mark of at least its number is read. After every failed attempt the
// mark is read again before the next; a mark older than `confirmed` (a node
// that lags) decides nothing. Nothing here depends on a lock of one server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "queue.h"
#include "rows.h"
#include "sql.h"

namespace db {

// ---- one session, as the protocol uses it ----
// The server side of a batch, so that refusals, stalls and cuts can be
// played without a server.
class Session {
public:
    virtual ~Session() = default;

    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
    struct Sent {
        std::optional<Error> error;  // nullopt: every statement that ran succeeded
        std::size_t row = kNoRow;    // the batch's row that failed; kNoRow: BEGIN, the mark or COMMIT
        bool moved = true;           // false: the mark was not at number-1, so nothing was committed
        bool committed = false;      // COMMIT answered
    };
    // BEGIN, the batch's pending rows [done, size) in order, the mark's
    // compare-and-set to `number` and, only when it moved the mark, COMMIT.
    // When a row fails or the mark did not move, the transaction stays
    // open. The bulk mode finds a refused row by sending the rows one by
    // one; then the rows before it are in the transaction, nothing after it.
    virtual Sent send(const Batch& b, std::uint64_t number) = 0;
    // The mark's compare-and-set and COMMIT of what the open transaction holds.
    virtual Sent commit_held(std::uint64_t number) = 0;
    virtual void rollback() = 0;
    // This writer's mark as the server has it; the inner nullopt when the
    // row is missing (it is then written again with `confirmed`).
    virtual std::optional<Error> read_mark(std::optional<std::uint64_t>& value, std::uint64_t confirmed) = 0;
};

// ---- the protocol ----
class CommitProtocol {
public:
    enum class Step {
        progress,  // rows were committed or refused
        retry,     // nothing decided: pause, then try again
        lost,      // the connection is gone: make it again, then try again
    };

    CommitProtocol(RowQueue& queue, const std::string& program, std::FILE* console, std::FILE* log)
        : queue_(queue), program_(program), console_(console), log_(log) {}

    // One attempt at the batch's pending rows; reads the mark first when the
    // last attempt failed.
    Step attempt(Session& s, Batch& b);
    // Reads the mark and settles what it decides; progress when it could be read.
    Step settle(Session& s, Batch& b);

    struct Doubt {
        std::uint64_t number;  // the mark that the transaction writes
        std::size_t upto;      // the rows [done, upto) it carries
    };
    const std::optional<Doubt>& doubt() const { return doubt_; }
    std::uint64_t confirmed() const { return confirmed_; }
    const std::string& lost_because() const { return lost_because_; }
    void must_read() { must_read_ = true; }

private:
    // What became of the rows [done, upto) that an attempt carried.
    Step outcome(Session& s, Batch& b, const Session::Sent& sent, std::uint64_t number, std::size_t upto,
                 bool fresh_doubt);
    Step failed(Session& s, const Error& e);  // rolls back unless the connection is gone
    void trouble(const std::string& why);     // once on standard error until a batch succeeds

    RowQueue& queue_;
    const std::string& program_;
    std::FILE* console_;
    std::FILE* log_;
    std::uint64_t confirmed_ = 0;
    std::optional<Doubt> doubt_;
    bool must_read_ = false;
    bool refusal_told_ = false;  // the first refused row is also said on standard error
    bool troubled_ = false;
    std::string lost_because_;
};

}  // namespace db
