// The database recorder of pktsql: one row of table Pack1 per kept packet.
// A target of its own (capture_sql), so that the log programs do not link the
// database client.
#pragma once

#include <chrono>
#include <memory>

#include "capture/recorders.h"
#include "capture/source.h"
#include "writer.h"

namespace capture {

// Keeps the LAN-bound IPv4 packets and hands each one's row (its INSERT
// statement of today and its values) to the writer (writer.h), which alone
// talks to the server; a refused statement still prints "Cannot make
// query..." and the server's text, from the writer.
//
// close() lets the writer empty its queue for at most the drain limit
// (SIGINT or SIGTERM cuts that short), then prints the counters on standard
// error: rows inserted, refused by the server, lost (queue full, or still
// queued at the drain limit) and, live, the packets the kernel dropped. It
// returns true only when every kept packet became a row and the kernel
// dropped none.
class SqlRecorder final : public Recorder {
public:
    struct Settings {
        // A replayed file is not lost by waiting: record() then waits for
        // room in the queue (until a stop signal) instead of losing rows.
        bool wait_for_room = false;
        std::chrono::seconds drain_limit{10};
    };

    SqlRecorder(std::unique_ptr<db::Writer> writer, const PacketSource& source, const Settings& settings)
        : writer_(std::move(writer)), source_(source), settings_(settings) {}
    Keep keeps() const override { return Keep::lan_bound_ipv4; }
    void record(int ordinal, const Summary* summary, const ClockText& clock) override;
    bool close() override;

private:
    std::unique_ptr<db::Writer> writer_;
    const PacketSource& source_;
    Settings settings_;
};

}  // namespace capture
