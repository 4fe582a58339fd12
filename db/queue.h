// The writer's queue: rows waiting in batches, the counters, and the flags
// that stop the writer, under one mutex that no call to the server is ever
// made under. The clock is injected, so that tests can set "now".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>

#include "rows.h"
#include "writer.h"

namespace db {

class RowQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    explicit RowQueue(const WriterSettings& settings, Now now = Clock::now);

    // ---- the capture side: never waits for the writer ----
    bool push(std::string_view statement);  // default mode
    bool push(const BulkRow& row);          // bulk mode
    // Waits at most limit for room for one more row as large as the largest so far.
    bool wait_for_room(std::chrono::milliseconds limit);

    // ---- the writer thread ----
    // A batch to send when one is due: a full one, one whose first row has
    // waited the batch interval, any when the queue has no room left
    // (waiting would only lose rows), or any when stopping. Else nothing
    // taken, and due is when the next one will be (max() for none).
    bool take_due(Batch& out, Clock::time_point& due);
    // Blocks until a batch is due; false when the thread is to end.
    bool next_batch(Batch& out);
    void committed(Batch& b, std::size_t upto);  // rows [done, upto) are in the table
    void refused(Batch& b, std::size_t row);     // the server refused row `row`: lost
    void retried();                              // a batch is sent again after a failure
    // Waits for d unless the writer is abandoned meanwhile; false then.
    bool pause(std::chrono::milliseconds d);

    // ---- stopping ----
    void stop();                                  // send what is queued, then end
    void abandon();                               // end now
    bool abandoned() const;
    void ended();                                 // the thread has ended
    bool wait_ended(Clock::time_point deadline);  // real time; false at the deadline
    void mark_unconfirmed(std::size_t rows);      // rows of a commit that no mark settled

    WriterCounters counters() const;  // waiting filled in

private:
    bool fits(std::size_t bytes) const;
    bool room_for_a_row() const { return fits(largest_); }
    Batch& tail();
    bool add(std::size_t bytes);  // counts the row; false when it does not fit

    WriterSettings settings_;
    Now now_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the writer thread: rows, a full batch, stop
    std::condition_variable room_;  // the capture side: rows finished; finish(): the thread ended
    std::deque<Batch> queue_;
    std::size_t held_rows_ = 0, held_bytes_ = 0;  // queued and in the batch being sent
    std::size_t largest_ = 1;                     // the largest row so far, in queue bytes
    bool stopping_ = false, abandon_ = false, ended_ = false;
    WriterCounters counters_;
};

}  // namespace db
