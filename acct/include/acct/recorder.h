// The accounting recorder of pktacct: every packet counted under its key of
// its interval, each interval's counters handed to the writer as Traffic1
// rows, and their sums per day as TrafficDay1 rows, when the interval ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acct/accounting.h"
#include "capture/recorders.h"
#include "writer.h"

namespace accounting {

struct Settings {
    const char* program = "pktacct";
    std::string gateway;  // GATEWAY of the rows (valid_gateway)
    LocalNetwork lan{};
    std::time_t interval = 60;       // seconds, 10 .. 86400
    unsigned keys = kAllKeys;        // --aggregate
    std::size_t max_keys = 1000000;  // per interval
    bool transit = false;            // store transit packets too
    // A replayed file is not lost by waiting: the rows then wait for room
    // in the queue (until a stop signal) instead of being lost.
    bool wait_for_room = false;
    // Live: an interval whose end has passed by a second is handed over
    // even when no packet comes after it (a quiet interface).
    bool live = false;
    std::chrono::seconds drain_limit{10};
};

// Keeps every packet. A packet that is not IP is counted, so is a transit
// packet without --transit; every other packet is added to the counters of
// its interval (aligned on the epoch, by the packet's instant). A packet of
// another interval than the one counted so far first hands that interval's
// rows to the writer; close() hands over the last (partial) interval, lets
// the writer drain, and prints the counters on standard error. It returns
// true only when every packet that was to be stored is in a stored row.
// Live, a thread of its own hands over an interval that has ended when no
// packet ends it. With several writers, each table's rows of an interval
// are cut into runs of consecutive rows in the table's order, one run per
// writer, so that the server stores them side by side; each writer's rows
// are exactly once on their own (each has its mark).
class AcctRecorder final : public capture::Recorder {
public:
    AcctRecorder(std::vector<std::unique_ptr<db::Writer>> writers, Settings settings);
    ~AcctRecorder() override;
    capture::Keep keeps() const override { return capture::Keep::every_packet; }
    bool reads_summary() const override { return false; }  // ip_packet() reads IPv4 and IPv6
    void record(capture::Ordinal ordinal, const capture::Packet& packet, const capture::Summary* summary,
                const capture::ClockText& clock) override;
    void report() override;  // SIGUSR1: the counters so far
    bool close() override;

private:
    // What one statement (or several) holds: rows of Traffic1 or of
    // TrafficDay1, and their counts.
    struct Part {
        std::uint64_t rows = 0, packets = 0, bytes = 0;
        void add(const Part& p) {
            rows += p.rows;
            packets += p.packets;
            bytes += p.bytes;
        }
    };
    // The statements still in a writer, oldest first: at the end the ones
    // it could not send are the last ones handed to it.
    struct Unsent {
        Part part;
        Table table;
    };
    struct Lane {
        std::unique_ptr<db::Writer> writer;
        std::deque<Unsent> unsent;
    };
    void write_interval();  // the counted interval's rows to the writers; mutex_ held
    void hand_over(std::string statement, const Part& part, Table table, Lane& lane);
    void hand_over_rows(const KeyMap& keys, Table table);
    void hand_over_ended_intervals();
    void stop_clock();
    std::size_t waiting() const;  // statements in all writers
    // written: the writers' final counters, in the order of lanes_; null while running.
    void print_counters(bool final_counts, const std::vector<db::WriterCounters>* written);

    std::vector<Lane> lanes_;
    Settings settings_;
    IntervalCounters counters_;
    std::time_t interval_ = 0;  // start of the interval counted

    // Every packet is one of: not IP, transit (not stored), accounted.
    std::uint64_t seen_ = 0, not_ip_ = 0, transit_ = 0, accounted_ = 0, overflow_ = 0;
    // Per table (Table::traffic, Table::day): handed to the writers, and in
    // statements that found no room in a queue.
    Part handed_[2]{}, full_[2]{};

    // Live: the counters are shared with the thread that ends intervals.
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread clock_;
};

}  // namespace accounting
