// The recorder stage: what becomes of a packet that passed the filter.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "capture/filter.h"
#include "capture/formats.h"
#include "capture/packet.h"
#include "unique_fd.h"

namespace capture {

// ---- the hand-over from the loop ----
// A packet's 1-based ordinal: 64 bits, which no capture runs through.
using Ordinal = std::uint64_t;

// A recorder states what it keeps; the loop hands it exactly those packets,
// one record() call each, in order. The summary and the clock texts are valid
// during the call only: a recorder that works on another thread copies them
// (both are plain values) and waits for its work in close().
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual Keep keeps() const = 0;
    // One kept packet: its bytes, its summary (null: not IPv4) and the texts
    // of its instant.
    virtual void record(Ordinal ordinal, const Packet& packet, const Summary* summary, const ClockText& clock) = 0;
    // SIGHUP, between two packets: reopen what is written by its name.
    virtual void reopen() {}
    // SIGUSR1, between two packets, after the kernel's counters: the
    // recorder's own counters on standard error (pktsql: its writer's).
    virtual void report() {}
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

// Appends lines to a log file, one write() each (no line waits in a buffer).
// A line that cannot be written is reported on standard error and capture goes
// on; a write that fails part-way is cut back (ftruncate) to the last complete
// line, so that no torn line joins the next one.
// The file is opened for appending, created when missing. A symbolic link as
// the path's last component is followed only when root or the running user
// owns it (the link checked is the link followed); any other is refused.
// reopen() opens the path anew; so does a check, at most once a second before
// a line, that finds the path no longer naming the open file (renamed or
// deleted), with one message. When reopening fails, lines go on to the file
// open until then and the reopening is tried again at each check.
class LogRecorder final : public Recorder {
public:
    // Null when the file cannot be opened, after a message on standard error.
    static std::unique_ptr<LogRecorder> open(const LogVariant& variant, const char* path);
    Keep keeps() const override { return variant_.keep; }
    void record(Ordinal ordinal, const Packet& packet, const Summary* summary, const ClockText& clock) override;
    void reopen() override;
    bool close() override;  // false when a line was lost, a reopening failed or the file did not close cleanly

private:
    using Clock = std::chrono::steady_clock;
    LogRecorder(const LogVariant& variant, const char* path, common::UniqueFd file);
    void adopt(common::UniqueFd file);  // the file written from now on
    bool reopen(const char* failure);   // failure: the message's words when it fails
    bool names_open_file() const;       // the path still leads to the open file
    bool append(const char* line, std::size_t length);

    const LogVariant& variant_;
    const char* path_;
    common::UniqueFd file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    Clock::time_point checked_;
    bool failing_ = false;  // a reopening failed and has not succeeded since
    bool failed_ = false;   // something was lost: the exit status is 1
};

}  // namespace capture
