// writer: the database side of pktsql, which must keep up with the network.
//
// The capture thread hands rows to push(), which never waits for the server:
// rows go into a bounded queue, and a thread of the writer's own is the only
// one that talks to the server. It sends what has queued in batches of up to
// batch_rows rows (at least every batch_interval when traffic is light), each
// batch one transaction:
//   default  "BEGIN;" + the rows' statements as they are, joined by ";" +
//            ";<commit mark>;COMMIT" as one multi-statement query
//   bulk     BEGIN, one prepared INSERT executed with array binding
//            (STMT_ATTR_ARRAY_SIZE), then "<commit mark>;COMMIT"
// A row the server refuses for its content (a missing table, a bad value)
// prints "Cannot make query..." and the server's text on the console and is
// lost; the rows before it in the batch are committed, the rows after it are
// sent again, so a row's fate never depends on the batch it fell into.
//
// A lost connection is made again (with the settings the first one was made
// with, the database selected again) at once, then after pauses of 100 ms
// doubling up to 5 s; meanwhile the rows wait in the queue. Standard error gets one line when the connection is
// lost and one when it is back (time away, rows waiting).
//
// No batch is written twice. The commit mark is a row of table PktsqlCommit
// (WRITER: this writer's random name, BATCH: the number of its last committed
// batch), written in the batch's own transaction. Each session of the writer
// holds the named lock "pktsql-WRITER"; a new session gets it only once the
// old one has ended (it waits a little, then kills the old session), and
// then every transaction of the old session is either committed or rolled
// back. The batch whose answer was lost was committed exactly when the mark
// holds its number.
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
};

struct WriterCounters {
    std::uint64_t inserted = 0;     // committed rows
    std::uint64_t refused = 0;      // rows the server refused
    std::uint64_t queue_full = 0;   // rows that found no room in the queue
    std::uint64_t left_queued = 0;  // rows still waiting when the writer was stopped
    std::uint64_t unconfirmed = 0;  // of those: in a batch whose commit could not be confirmed
    std::uint64_t lost() const { return queue_full + left_queued; }
};

// ---- the writer ----
class Writer {
public:
    // Takes over a connection with the database selected, makes sure table
    // PktsqlCommit is there (creating it when missing) and takes the
    // writer's lock. Null after printing why on log ("PROGRAM: ..."). Refused
    // rows are reported on console, lost connections on log. Rows may be
    // pushed at once; they are sent once start() has started the thread.
    static std::unique_ptr<Writer> open(Connection connection, const char* program, const char* database,
                                        const WriterSettings& settings, std::FILE* console = stdout,
                                        std::FILE* log = stderr);
    // Starts the writer's thread: once the process has the privileges it
    // keeps (capabilities are per thread).
    void start();
    ~Writer();  // finish(0) unless finished
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The capture side. push() never waits: false when the row found no room
    // (it is counted as lost). wait_for_room() waits at most limit for room
    // for one more row, for callers that may wait (a replayed file). The
    // default mode reads only a row's statement, the bulk mode (bulk()) only
    // its values.
    bool bulk() const;
    bool push(const Pack1Row& row);
    bool wait_for_room(std::chrono::milliseconds limit);

    // Lets the writer send every row still queued, for at most limit (or
    // until cut_short becomes true), then stops it: the rows still waiting
    // then are lost and counted. Also deletes the writer's commit mark
    // after a clean end.
    WriterCounters finish(std::chrono::milliseconds limit, const std::atomic<bool>* cut_short = nullptr);

    // Rows waiting in the queue or in the batch being sent.
    std::size_t waiting() const;

    struct State;

private:
    explicit Writer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace db
