// The recorder stage: what becomes of a packet that passed the filter.
#pragma once

#include <memory>

#include "capture/filter.h"
#include "capture/formats.h"
#include "capture/packet.h"
#include "unique_file.h"

namespace capture {

// ---- the hand-over from the loop ----
// A recorder states what it keeps; the loop hands it exactly those packets,
// one record() call each, in order. The summary and the clock texts are valid
// during the call only: a recorder that works on another thread copies them
// (both are plain values) and waits for its work in close().
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual Keep keeps() const = 0;
    // One kept packet (summary null: not IPv4) and the texts of its instant.
    virtual void record(int ordinal, const Summary* summary, const ClockText& clock) = 0;
    // The closing step; false when something recorded was lost.
    virtual bool close() { return true; }
};

// ---- log recorders ----
// What one log recorder keeps and writes. The four programs are one row each.
struct LogVariant {
    const char* program;
    Keep keep;
    LineFormat format;
};

inline constexpr LogVariant kLogVariants[] = {
    // program   keeps                 time   line end
    {"pktlogA", Keep::every_packet, {true, "\n"}},
    {"pktlogB", Keep::lan_bound_ipv4, {false, "\n"}},
    {"pktlogC", Keep::lan_bound_ipv4, {true, "\r\n"}},
    {"pktlogD", Keep::lan_bound_ipv4, {false, "\r\n"}},
};

// Appends lines to a log file (mode "ab"), flushed one by one. A line that
// cannot be written is reported on standard error and capture goes on.
class LogRecorder final : public Recorder {
public:
    // Null when the file cannot be opened (errno says why).
    static std::unique_ptr<LogRecorder> open(const LogVariant& variant, const char* path);
    Keep keeps() const override { return variant_.keep; }
    void record(int ordinal, const Summary* summary, const ClockText& clock) override;
    bool close() override;  // false when a line was lost or the file did not close cleanly

private:
    LogRecorder(const LogVariant& variant, const char* path, common::UniqueFile file);
    const LogVariant& variant_;
    const char* path_;
    common::UniqueFile file_;
    bool lost_ = false;
};

}  // namespace capture
