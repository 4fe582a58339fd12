// The accounting recorder: counting, rows at each interval's end, the drain
// and the counters.
#include "acct/recorder.h"

#include <algorithm>
#include <cstdio>

#include "capture/loop.h"
#include "signal_free_thread.h"

namespace accounting {

namespace {

// The indexes of the counters kept per table.
constexpr std::size_t kTraffic = static_cast<std::size_t>(Table::traffic), kDay = static_cast<std::size_t>(Table::day);

// std::uint64_t is unsigned long on some platforms and unsigned long long on others, while %llu
// takes only the latter. Passing values through here makes the format right on both.
unsigned long long n(std::uint64_t v) {
    return v;
}

const char* plural(std::uint64_t v, const char* one, const char* many) {
    return v == 1 ? one : many;
}

}  // namespace

// counters_ takes its limit from settings_, not from the parameter, which has been moved from.
// settings_ must therefore stay declared before counters_ in the class, as members are initialised
// in the order of declaration.
AcctRecorder::AcctRecorder(std::vector<std::unique_ptr<db::Writer>> writers, Settings settings)
    : settings_(std::move(settings)), counters_(settings_.max_keys) {
    for (auto& writer : writers) lanes_.push_back({std::move(writer), {}});
    // Started last, because the thread can call write_interval, which needs the lanes filled in
    // above.
    if (settings_.live) clock_ = common::signal_free_thread([this] { hand_over_ended_intervals(); });
}

// Destroying a std::thread that is still joinable ends the program, and the clock thread uses the
// members. After close() this call finds nothing left to join.
AcctRecorder::~AcctRecorder() {
    stop_clock();
}

// Can be called more than once, and also in replay, where no thread was started: joinable() is
// then false. The caller must not hold mutex_, since the thread needs it to wake up and leave, and
// the join would never return.
void AcctRecorder::stop_clock() {
    {
        // Without the lock, stop_ could change between the thread's test of it and its going to
        // sleep. The notification would be missed and the join would last until the next
        // interval's end.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (clock_.joinable()) clock_.join();
}

// A second after each interval's end, the interval counted so far is handed
// over unless a packet of a later interval has done it.
void AcctRecorder::hand_over_ended_intervals() {
    using std::chrono::system_clock;
    // Held for the whole loop except while wait_until sleeps, so record() and report() get their
    // turn only then, and write_interval below has the counters to itself.
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const std::time_t now = system_clock::to_time_t(system_clock::now());
        // With an interval of 60 and now = 125, the interval started at 120 and the thread wakes
        // at 120 + 60 + 1 = 181.
        const std::time_t next = interval_start(now, settings_.interval) + settings_.interval + 1;
        stopping_.wait_until(lock, system_clock::from_time_t(next), [this] { return stop_; });
        if (stop_) break;
        // The clock is read again after the sleep. At 181 the current interval starts at 180:
        // counts of interval 120 are written, while counts that a packet has already opened for
        // 180 stay until their own end.
        const std::time_t current = interval_start(system_clock::to_time_t(system_clock::now()), settings_.interval);
        if (!counters_.empty() && interval_ < current) write_interval();
    }
}

// Sorts a packet into not IP, unstored transit or accounted. An accounted one first ends the
// interval before it, if it lies outside, and is then added under its key.
void AcctRecorder::record(capture::Ordinal, const capture::Packet& packet, const capture::Summary*,
                          const capture::ClockText&) {
    // Replayed, no other thread shares the counters.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (settings_.live) lock.lock();
    // Each packet raises seen_ and exactly one of not_ip_, transit_ and accounted_, so these three
    // add up to seen_.
    ++seen_;
    const std::optional<IpPacket> ip = ip_packet(packet.frame, packet.link_type);
    if (!ip) {
        ++not_ip_;
        return;
    }
    const Direction direction = direction_of(settings_.lan, *ip);
    if (direction == Direction::transit && !settings_.transit) {
        ++transit_;
        return;
    }
    // True for an earlier timestamp as well as a later one. With an interval of 60 and interval_ =
    // 120, a packet at 179 stays, one at 180 opens 180, and one at 119 goes back to 60. Going back
    // is harmless to the sums, because a row adds to the one already in the table.
    if (packet.when < interval_ || packet.when - interval_ >= settings_.interval) {
        // Must come before interval_ changes, since the rows take their time from it. The counters
        // are empty at the first packet, and when the clock thread has already written them.
        if (!counters_.empty()) write_interval();
        interval_ = interval_start(packet.when, settings_.interval);
    }
    counters_.add(key_of(*ip, direction, settings_.keys), ip->bytes);
    ++accounted_;
}

// Keeps lane.unsent in step with the writer's queue: one entry for each statement the writer took,
// in the same order. The final count of lost rows relies on this. A statement the writer did not
// take goes to full_ instead. The 50 ms slices of the wait let a stop request end it.
void AcctRecorder::hand_over(std::string statement, const Part& part, Table table, Lane& lane) {
    if (settings_.wait_for_room)
        while (!lane.writer->wait_for_room(std::chrono::milliseconds(50)) && !capture::stop_requested()) {
        }
    const auto t = static_cast<std::size_t>(table);
    handed_[t].add(part);
    if (lane.writer->push(std::string_view(statement)))
        lane.unsent.push_back({part, table});
    else
        full_[t].add(part);
}

void AcctRecorder::hand_over_rows(const KeyMap& keys, Table table) {
    const auto order = in_table_order(keys);
    // Rows per writer: an equal share in whole statements, so that a small
    // interval stays with the first writer.
    constexpr std::size_t most = InsertStatement::kMostRows;
    // Example with 130 rows and 4 writers: (130 + 3) / 4 = 33, rounded up to whole statements of
    // 25 gives 50. Rows 0 to 49 go to the first writer, 50 to 99 to the second, 100 to 129 to the
    // third, none to the fourth. As share times the number of lanes is at least the number of
    // rows, row / share stays a valid index. Without rows share is 0, but the loop does not run.
    const std::size_t share = ((order.size() + lanes_.size() - 1) / lanes_.size() + most - 1) / most * most;
    InsertStatement statement(settings_.gateway, interval_, table);
    Part part;
    for (std::size_t row = 0; row < order.size(); ++row) {
        const auto& [key, counts] = *order[row];
        statement.add(key, counts);
        part.add({1, counts.packets, counts.bytes});
        // The second condition sends off the last statement, which may hold fewer than 25 rows.
        if (statement.full() || row + 1 == order.size()) {
            // row is the statement's last row, yet picks the writer for the whole of it: share is
            // a multiple of 25, so a statement never spans two shares. take() leaves the statement
            // empty for the next rows.
            hand_over(statement.take(), part, table, lanes_[row / share]);
            part = {};
        }
    }
}

std::size_t AcctRecorder::waiting() const {
    std::size_t n = 0;
    for (const Lane& lane : lanes_) n += lane.writer->waiting();
    return n;
}

// Live, the caller holds mutex_ or has stopped the clock thread. interval_ stays as it is, so a
// late packet of the same interval is counted afresh and its row adds to the one written now.
void AcctRecorder::write_interval() {
    overflow_ += counters_.overflow_packets();
    // Forget what the writers have sent since the last interval was written: the statements
    // still in one are the last ones handed to it.
    for (Lane& lane : lanes_) {
        // With 7 entries kept and 3 statements waiting, the first 4 are dropped. The writer may
        // send more in the meantime, which only leaves a few entries too many until the next
        // interval.
        const std::size_t waiting = lane.writer->waiting();
        while (lane.unsent.size() > waiting) lane.unsent.pop_front();
    }
    hand_over_rows(counters_.keys(), Table::traffic);
    hand_over_rows(day_keys(counters_.keys()), Table::day);
    counters_.clear();
}

// With written null this prints the short running report. Otherwise written holds one entry per
// lane, in the order of lanes_, and the final account follows.
void AcctRecorder::print_counters(bool final_counts, const std::vector<db::WriterCounters>* written) {
    const char* p = settings_.program;
    std::fprintf(stderr, "%s: %llu %s seen, %llu accounted, %llu not IP, %llu transit%s\n", p, n(seen_),
                 plural(seen_, "packet", "packets"), n(accounted_), n(not_ip_), n(transit_),
                 settings_.transit ? " (stored)" : " (not stored)");
    const std::uint64_t overflow = overflow_ + (final_counts ? 0 : counters_.overflow_packets());
    if (overflow > 0)
        std::fprintf(stderr, "%s: %llu %s counted under the overflow keys (--max-keys %zu reached)\n", p, n(overflow),
                     plural(overflow, "packet", "packets"), settings_.max_keys);
    if (!written) {
        std::fprintf(stderr,
                     "%s: %llu %s handed to the writer, %zu statements waiting, %zu keys in the current interval\n", p,
                     n(handed_[kTraffic].rows), plural(handed_[kTraffic].rows, "row", "rows"), waiting(),
                     counters_.keys().size());
        return;
    }
    // The statements still queued in a writer at the end are the last ones handed to it.
    Part lost[2] = {full_[kTraffic], full_[kDay]};
    db::WriterCounters total;
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const db::WriterCounters& c = (*written)[l];
        const std::deque<Unsent>& unsent = lanes_[l].unsent;
        total.inserted += c.inserted;
        total.refused += c.refused;
        total.unconfirmed += c.unconfirmed;
        // Capped at the entries kept, so that the subtraction in the loop below cannot wrap. With
        // 5 entries and 2 still queued, entries 3 and 4 are lost.
        const std::size_t left = c.left_queued < unsent.size() ? c.left_queued : unsent.size();
        for (std::size_t i = unsent.size() - left; i < unsent.size(); ++i)
            lost[static_cast<std::size_t>(unsent[i].table)].add(unsent[i].part);
    }
    const Part& rows = handed_[kTraffic];
    // A refusal is counted in statements only, not in rows or by table. Once there is one, the
    // number of rows written is not known, and statements are printed instead.
    if (total.refused == 0) {
        const std::uint64_t written = rows.rows - lost[kTraffic].rows;
        std::fprintf(stderr, "%s: %llu %s written\n", p, n(written), plural(written, "row", "rows"));
    } else {
        std::fprintf(stderr, "%s: %llu of %llu statements written\n", p, n(total.inserted),
                     n(total.inserted + total.refused));
    }
    std::fprintf(stderr, "%s: %llu %s refused by the server%s\n", p, n(total.refused),
                 plural(total.refused, "statement", "statements"), total.refused ? " (each up to 25 rows)" : "");
    // lost began as a copy of full_ and only grew, so the difference is the rows still queued and
    // cannot be negative.
    std::fprintf(stderr, "%s: %llu %s lost (%llu with the queue full, %llu still queued at the drain limit)", p,
                 n(lost[kTraffic].rows), plural(lost[kTraffic].rows, "row", "rows"), n(full_[kTraffic].rows),
                 n(lost[kTraffic].rows - full_[kTraffic].rows));
    if (total.unconfirmed > 0)
        std::fprintf(stderr, ", in %llu statements of a batch whose commit could not be confirmed",
                     n(total.unconfirmed));
    std::fprintf(stderr, ": %llu %s, %llu bytes\n", n(lost[kTraffic].packets), plural(lost[kTraffic].packets, "packet", "packets"),
                 n(lost[kTraffic].bytes));
    // The day sums: the same packets again, in rows of their own.
    const Part& days = handed_[kDay];
    if (total.refused == 0)
        std::fprintf(stderr, "%s: day sums (TrafficDay1): %llu %s written, ", p, n(days.rows - lost[kDay].rows),
                     plural(days.rows - lost[kDay].rows, "row", "rows"));
    else
        std::fprintf(stderr, "%s: day sums (TrafficDay1): %llu %s handed to the writer, ", p, n(days.rows),
                     plural(days.rows, "row", "rows"));
    std::fprintf(stderr, "%llu lost (%llu with the queue full, %llu still queued at the drain limit): %llu %s, %llu bytes\n",
                 n(lost[kDay].rows), n(full_[kDay].rows), n(lost[kDay].rows - full_[kDay].rows), n(lost[kDay].packets),
                 plural(lost[kDay].packets, "packet", "packets"), n(lost[kDay].bytes));
}

// Takes the lock because record() and the clock thread change these counters during a live
// capture.
void AcctRecorder::report() {
    std::lock_guard lock(mutex_);
    print_counters(false, nullptr);
}

// The order matters: the clock thread ends first, so that the counters can be used without the
// lock, then the partial interval is handed over, and only then are the writers told to stop.
// Returns true when no statement was refused and no writer lost anything.
bool AcctRecorder::close() {
    stop_clock();
    if (!counters_.empty()) write_interval();
    // The writers drain side by side, within one limit.
    for (Lane& lane : lanes_) lane.writer->stop();
    // One deadline for the writers together, on a clock that changes of the system time do not
    // move. With a limit of 10 s, if the first finish takes 7 s the second gets at most 3 s, and
    // past the deadline the wait is 0.
    const auto deadline = std::chrono::steady_clock::now() + settings_.drain_limit;
    std::vector<db::WriterCounters> written;
    bool clean = true;
    for (Lane& lane : lanes_) {
        const auto left =
            std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
        written.push_back(lane.writer->finish(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                              capture::late_stop_signal()));
        clean = clean && written.back().refused == 0 && written.back().lost() == 0;
    }
    print_counters(true, &written);
    return clean;
}

}  // namespace accounting
