// The database recorder of pktsql: one row of table Pack1 per kept packet.
// A target of its own (capture_sql), so that the log programs do not link the
// database client.
#pragma once

#include "capture/recorders.h"
#include "db.h"

namespace capture {

// Keeps the LAN-bound IPv4 packets and sends each one's INSERT statement as
// text, waiting for its result. A statement the server refuses prints
// "Cannot make query..." and the server's text; the row is lost and the
// capture goes on.
class SqlRecorder final : public Recorder {
public:
    explicit SqlRecorder(db::Connection& connection) : connection_(connection) {}
    Keep keeps() const override { return Keep::lan_bound_ipv4; }
    void record(int ordinal, const Summary* summary, const ClockText& clock) override;

private:
    db::Connection& connection_;
};

}  // namespace capture
