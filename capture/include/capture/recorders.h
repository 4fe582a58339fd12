// The recorder stage: what becomes of a packet that the loop hands over.
#pragma once

#include <cstdio>
#include <memory>

#include "capture/formats.h"
#include "capture/packet.h"
#include "unique_file.h"

namespace capture {

// ---- recording steps ----
class Recorder {
public:
    virtual ~Recorder() = default;
    // One handled packet (summary null: not IPv4) and the texts of its instant.
    virtual void record(int ordinal, const Summary* summary, const ClockText& clock) = 0;
    // The closing step; false when something recorded was lost.
    virtual bool close() { return true; }
};

// Appends lines to a log file (mode "ab"), flushed one by one. A line that
// cannot be written is reported on standard error and capture goes on.
class LogRecorder final : public Recorder {
public:
    // Null when the file cannot be opened (errno says why).
    static std::unique_ptr<LogRecorder> open(const LogVariant& variant, const char* path);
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
