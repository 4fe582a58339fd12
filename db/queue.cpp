// RowQueue: rows in, batches out, counters.
#include "queue.h"

#include <algorithm>

namespace db {

using std::chrono::milliseconds;

RowQueue::RowQueue(const WriterSettings& settings, Now now) : settings_(settings), now_(now) {}

// A limit of 0 switches that check off. The held totals still include a batch that next_batch()
// has handed out, so room comes back only through committed() or refused().
bool RowQueue::fits(std::size_t bytes) const {
    return (settings_.queue_rows == 0 || held_rows_ < settings_.queue_rows) &&
           (settings_.queue_bytes == 0 || held_bytes_ + bytes <= settings_.queue_bytes);
}

// Call with mutex_ held. A new batch is stamped with now_(), and take_due() counts batch_interval
// from that stamp.
Batch& RowQueue::tail() {
    if (queue_.empty() || queue_.back().size() >= settings_.batch_rows) {
        Batch& b = queue_.emplace_back();
        b.first = now_();
        if (settings_.bulk)
            b.bulk.reserve(settings_.batch_rows);
        else
            b.starts.reserve(settings_.batch_rows);
    }
    return queue_.back();
}

bool RowQueue::add(std::size_t bytes) {
    // Noted before the check, so a row that is turned away counts too.
    largest_ = std::max(largest_, bytes);
    if (!fits(bytes)) {
        ++counters_.queue_full;
        return false;
    }
    ++held_rows_;
    held_bytes_ += bytes;
    return true;
}

bool RowQueue::push(std::string_view statement) {
    std::lock_guard lock(mutex_);
    if (!add(text_row_bytes(statement))) return false;
    // Read before tail(), which puts a batch into an empty queue.
    const bool was_empty = queue_.empty();
    Batch& b = tail();
    b.add(statement);
    // Wakes the writer only when its wait may change: a first row sets a due time, a full batch or
    // a full queue is due at once. Rows in between can wait for the due time already set.
    if (was_empty || b.size() == settings_.batch_rows || !room_for_a_row()) wake_.notify_one();
    return true;
}

bool RowQueue::push(const BulkRow& row) {
    std::lock_guard lock(mutex_);
    if (!add(kBulkRowBytes)) return false;
    const bool was_empty = queue_.empty();
    Batch& b = tail();
    b.bulk.push_back(row);
    if (was_empty || b.size() == settings_.batch_rows || !room_for_a_row()) wake_.notify_one();
    return true;
}

bool RowQueue::wait_for_room(milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The wait also ends on ended_, so room is tested again under the same lock.
    return room_.wait_for(lock, limit, [&] { return room_for_a_row() || ended_; }) && room_for_a_row();
}

bool RowQueue::take_due(Batch& out, Clock::time_point& due) {
    due = Clock::time_point::max();
    if (queue_.empty()) return false;
    Batch& front = queue_.front();
    due = front.first + settings_.batch_interval;
    // With an interval of 100 ms, a partly filled batch goes 100 ms after its stamp. A full queue
    // sends it sooner, since waiting could add no rows.
    if (!(stopping_ || front.size() >= settings_.batch_rows || !room_for_a_row() || now_() >= due)) return false;
    out = std::move(front);
    queue_.pop_front();
    return true;
}

bool RowQueue::next_batch(Batch& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested first, so abandon() leaves queued rows behind, while stop() lets them drain.
        if (abandon_) return false;
        Clock::time_point due;
        if (take_due(out, due)) return true;
        if (stopping_ && queue_.empty()) return false;
        // The wait is in real time; the injected clock decides what is due.
        if (due == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_for(lock, std::max<Clock::duration>(due - now_(), milliseconds(1)));
    }
}

// Needs upto >= b.done, as the counts are unsigned. With done 200 and upto 500, 300 rows are
// counted and released; done moves last because the sums start from it.
void RowQueue::committed(Batch& b, std::size_t upto) {
    {
        std::lock_guard lock(mutex_);
        counters_.inserted += upto - b.done;
        held_rows_ -= upto - b.done;
        held_bytes_ -= b.bytes(b.done, upto);
    }
    room_.notify_all();
    b.done = upto;
}

void RowQueue::refused(Batch& b, std::size_t row) {
    {
        std::lock_guard lock(mutex_);
        ++counters_.refused;
        --held_rows_;
        // Measured before erase() takes the row away.
        held_bytes_ -= b.bytes(row, row + 1);
    }
    room_.notify_all();
    b.erase(row);
}

void RowQueue::retried() {
    std::lock_guard lock(mutex_);
    ++counters_.retries;
}

bool RowQueue::pause(milliseconds d) {
    std::unique_lock lock(mutex_);
    // True after the full pause, false once abandoned; wake-ups from push() or stop() don't
    // shorten it.
    return !wake_.wait_for(lock, d, [this] { return abandon_; });
}

void RowQueue::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

void RowQueue::abandon() {
    std::lock_guard lock(mutex_);
    abandon_ = true;
    wake_.notify_all();
}

bool RowQueue::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandon_;
}

void RowQueue::ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Both wait_for_room() and wait_ended() sleep on room_.
    room_.notify_all();
}

bool RowQueue::wait_ended(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return room_.wait_until(lock, deadline, [this] { return ended_; });
}

void RowQueue::mark_unconfirmed(std::size_t rows) {
    std::lock_guard lock(mutex_);
    counters_.unconfirmed = rows;
}

WriterCounters RowQueue::counters() const {
    std::lock_guard lock(mutex_);
    WriterCounters c = counters_;
    c.waiting = held_rows_;
    return c;
}

}  // namespace db
