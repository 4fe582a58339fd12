// writer: the batch writer of the database programs, which must keep up
// with the network.
//
// The capture side hands rows to push(), which never waits for the server:
// rows go into a bounded queue (queue.h), and a thread of the writer's own is
// the only one that talks to the server. It sends what has queued in batches
// of up to batch_rows rows (at least every batch_interval when traffic is
// light), each batch one transaction:
//   default  "BEGIN;" + the rows' statements as they are, joined by ";" +
//            ";<commit mark>;<guard>;COMMIT" as one multi-statement query
//   bulk     BEGIN, one prepared INSERT INTO Pack1 executed with array
//            binding (STMT_ATTR_ARRAY_SIZE), then "<commit mark>;<guard>;COMMIT"
// A row the server refuses for its content (a bad value, a missing table)
// prints "Cannot make query..." and the server's text on the console and is
// lost; the rows before it in the batch are committed, the rows after it are
// sent again, so a row's fate never depends on the batch it fell into. Any
// other error (a full table or disk, read-only, a lock wait, a cluster's
// refusal) keeps the rows queued: the batch is sent again, after a pause,
// and standard error says why once until a batch succeeds again.
//
// Every session has read and write time limits (timeout_seconds): a server
// that stops answering is a lost connection. A lost connection is made
// again from the settings as configured (a host list tried in order), at
// once, then after pauses of 100 ms doubling up to 5 s; meanwhile the rows
// wait in the queue. Standard error gets one line when the connection is
// lost, the reason it cannot be made again (at the first failure, then at
// most once a minute), and one line when it is back (time away, rows
// waiting). No lock of the writer is held across a call to the server, so
// finish() ends in bounded time whatever the server does.
//
// No batch is written twice, on one server or on a cluster of several
// primaries: the commit mark (table PktsqlCommit, a row per writer under
// its random name) is moved by compare-and-set inside each batch's
// transaction, and decides every batch whose commit was not answered
// (protocol.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "db.h"

namespace db {

// ---- one row of Pack1 ----
// Its statement text (sent as it is by the default mode) and its eight
// values (bound by the bulk mode), as the statement writes them.
struct Pack1Row {
    std::string_view statement;    // INSERT INTO Pack1 (D1,...,PD) VALUES (...), no ";"
    const char* date;              // D1: YYYY-MM-DD
    int length;                    // N1
    const char* source;            // IPS: dotted decimal
    const char* destination;       // IPD
    int protocol;                  // N2
    const char* name;              // S1: TCP, UDP or OTHER
    const char* source_port;       // PS: decimal, "" without ports
    const char* destination_port;  // PD
};

// ---- settings and counters ----
struct WriterSettings {
    std::size_t queue_rows = 600000;  // rows that may wait (0: no row limit): a minute at 10,000 rows/s
    std::size_t queue_bytes = 0;      // bytes that may wait (0: no byte limit)
    bool bulk = false;
    std::size_t batch_rows = 1000;
    std::chrono::milliseconds batch_interval{100};
    // The read and write time limit of every session: a dead peer is seen
    // within this, and the longest healthy batch (1,000 rows, well under
    // a second on a loaded machine) stays far below it.
    unsigned timeout_seconds = 10;
};

struct WriterCounters {
    std::uint64_t inserted = 0;     // committed rows
    std::uint64_t refused = 0;      // rows the server refused
    std::uint64_t queue_full = 0;   // rows that found no room in the queue
    std::uint64_t left_queued = 0;  // rows still waiting when the writer was stopped
    std::uint64_t unconfirmed = 0;  // of those: in a batch whose commit could not be confirmed
    std::uint64_t retries = 0;      // batches sent again after a server's error (rows kept)
    std::uint64_t waiting = 0;      // rows queued or being sent, when the counters were read
    std::uint64_t lost() const { return queue_full + left_queued; }
};

// ---- the writer ----
class Writer {
public:
    // On a connection with the database selected (it stays the caller's, so
    // that several writers can be opened on it), makes sure table
    // PktsqlCommit is there (creating it when missing) and writes the
    // writer's mark; the writer's own session is then made anew with the
    // same settings and its time limits. Null after printing why on log ("PROGRAM: ..."). Refused
    // rows are reported on console, lost connections on log. Rows may be
    // pushed at once; they are sent once start() has started the thread.
    static std::unique_ptr<Writer> open(Connection& connection, const char* program, const char* database,
                                        const WriterSettings& settings, std::FILE* console = stdout,
                                        std::FILE* log = stderr);
    // Starts the writer's thread: once the process has the privileges it
    // keeps (capabilities are per thread). The thread blocks every signal,
    // so that the signals of the program reach its main thread only.
    void start();
    ~Writer();  // finish(0) unless finished
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The capture side. push() never waits: false when the row found no room
    // (it is counted as lost). wait_for_room() waits at most limit for room
    // for one more row, for callers that may wait (a replayed file). The
    // default mode reads only a row's statement, the bulk mode (bulk()) only
    // its values. A row of any table is pushed as its statement alone
    // (default mode only: false in the bulk mode).
    bool bulk() const;
    bool push(const Pack1Row& row);
    bool push(std::string_view statement);
    bool wait_for_room(std::chrono::milliseconds limit);

    // Lets the writer send every row still queued, for at most limit (or
    // until cut_short becomes true), then stops it, cutting its connection:
    // the rows still waiting then are lost and counted; a batch whose commit
    // was not answered is settled from the mark if a new connection reads it
    // at once. Returns within about limit plus a few seconds of connect time
    // limits, whatever the server does. Also deletes the writer's commit
    // mark after a clean end.
    WriterCounters finish(std::chrono::milliseconds limit, const std::atomic<bool>* cut_short = nullptr);
    // The drain begun without waiting for it: the writer sends what is
    // queued, then ends (finish() still waits and counts). Several writers
    // stopped first drain side by side.
    void stop();

    // Rows waiting in the queue or in the batch being sent.
    std::size_t waiting() const;
    // The counters so far (waiting filled in), for a report while running.
    WriterCounters counters() const;

    struct State;

private:
    explicit Writer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace db
