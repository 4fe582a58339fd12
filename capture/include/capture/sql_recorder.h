// The database recorder of pktsql: one row of table Pack1 per kept packet.
// A target of its own (capture_sql), so that the log programs do not link the
// database client.
#pragma once

#include <chrono>
#include <memory>

#include "capture/recorders.h"
#include "writer.h"

namespace capture {

// Keeps the LAN-bound IPv4 packets and hands each one's row (its INSERT
// statement of today, or its values for --bulk) to the writer (writer.h),
// which alone talks to the server; a refused statement still prints "Cannot
// make query..." and the server's text, from the writer.
//
// report() (SIGUSR1) prints the writer's counters: rows waiting, inserted,
// refused and lost so far.
// close() lets the writer empty its queue for at most the drain limit
// (SIGINT or SIGTERM cuts that short), then prints the counters on standard
// error: rows inserted, refused by the server, and lost (queue full, or still
// queued at the drain limit). It returns true only when every kept packet
// became a row; the loop adds the kernel's drops (LoopSettings::drops_fail).
class SqlRecorder final : public Recorder {
public:
    struct Settings {
        const char* program = "pktsql";  // the counters' lines start with it
        // A replayed file is not lost by waiting: record() then waits for
        // room in the queue (until a stop signal) instead of losing rows.
        bool wait_for_room = false;
        std::chrono::seconds drain_limit{10};
    };

    SqlRecorder(std::unique_ptr<db::Writer> writer, const Settings& settings)
        : writer_(std::move(writer)), settings_(settings) {}
    Keep keeps() const override { return Keep::lan_bound_ipv4; }
    void record(Ordinal ordinal, const Packet& packet, const Summary* summary, const ClockText& clock) override;
    void report() override;
    bool close() override;

private:
    std::unique_ptr<db::Writer> writer_;
    Settings settings_;
};

}  // namespace capture
