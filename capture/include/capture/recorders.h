// The recorder stage: what becomes of a packet that passed the filter.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/filter.h"
#include "capture/formats.h"
#include "capture/packet.h"
#include "unique_fd.h"

namespace capture {

// ---- the hand-over from the loop ----
// A packet's 1-based ordinal: 64 bits, which no capture runs through.
using Ordinal = std::uint64_t;

// A recorder states what it keeps; the loop hands it exactly those packets,
// one record() call each, in order, and calls flush() at the end of each
// batch: what record() gathered must then be written. The summary and the clock texts are valid
// during the call only: a recorder that works on another thread copies them
// (both are plain values) and waits for its work in close().
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual Keep keeps() const = 0;
    // Whether record() reads the summary. A recorder that keeps every packet
    // and reads its own fields from the bytes says no: the loop then makes
    // none and hands over null.
    virtual bool reads_summary() const { return true; }
    // One kept packet: its bytes, its summary (null: not IPv4) and the texts
    // of its instant.
    virtual void record(Ordinal ordinal, const Packet& packet, const Summary* summary, const ClockText& clock) = 0;
    // The end of a batch (no packet waits, a replay buffer ended, a signal
    // came, the loop ends): what record() gathered is written now.
    virtual void flush() {}
    // SIGHUP, between two packets, after flush(): reopen what is written by its name.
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

// Appends lines to a log file. The lines of one batch are gathered and
// written with one write() (more only when they fill kBatchBytes), so that
// each line is in the file once its batch ends, and no line waits for a
// later packet. A line that cannot be written whole is lost and cut back
// (ftruncate) to the line before it, so that no torn line joins the next
// one; the lines after it are still tried. Losing lines is said once on
// standard error when it starts (again at most once a minute), and their
// number at close().
// The file is opened for appending, created when missing. A symbolic link as
// the path's last component is followed only when root or the running user
// owns it (the link checked is the link followed); any other is refused.
// reopen() opens the path anew; so does a check, at most once a second before
// a batch is written, that finds the path no longer naming the open file
// (renamed or deleted), with one message. When reopening fails, lines go on
// to the file open until then and the reopening is tried again at each check.
class LogRecorder final : public Recorder {
public:
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    // Null when the file cannot be opened, after a message on standard error.
    static std::unique_ptr<LogRecorder> open(const LogVariant& variant, const char* path);
    Keep keeps() const override { return variant_.keep; }
    void record(Ordinal ordinal, const Packet& packet, const Summary* summary, const ClockText& clock) override;
    void flush() override;
    void reopen() override;
    bool close() override;  // false when a line was lost, a reopening failed or the file did not close cleanly

private:
    using Clock = std::chrono::steady_clock;
    // A gathered line: where it ends in pending_, and its packet.
    struct Pending {
        std::size_t end;
        Ordinal ordinal;
    };
    LogRecorder(const LogVariant& variant, const char* path, common::UniqueFd file);
    void adopt(common::UniqueFd file);  // the file written from now on
    bool reopen(const char* failure);   // failure: the message's words when it fails
    bool names_open_file() const;       // the path still leads to the open file
    void check_name(Clock::time_point now);
    void write_pending(Clock::time_point now);
    void cut_back(std::size_t bytes);  // of what the last write appended
    void lose(const Pending& line, int error, Clock::time_point now);

    const LogVariant& variant_;
    const char* path_;
    common::UniqueFd file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    Clock::time_point checked_;
    bool failing_ = false;  // a reopening failed and has not succeeded since
    bool failed_ = false;   // something was lost: the exit status is 1
    std::unique_ptr<char[]> pending_{new char[kBatchBytes]};
    std::size_t pending_size_ = 0;
    std::vector<Pending> lines_;
    std::uint64_t lost_lines_ = 0;
    bool losing_ = false;                    // the last line tried was lost
    std::optional<Clock::time_point> told_;  // when losing lines was last said
};

}  // namespace capture
