// capture: the packet pipeline shared by pktlogA, pktlogB, pktlogC, pktlogD
// and pktsql.
//
// One loop runs the stages, one call each per packet:
//   source.h     the next packet from a live interface or a capture file
//   packet.h     its summary (when the filter or the recorder reads one),
//                read through the bounds-checked PacketView
//   filter.h     whether the recorder keeps it
//   recorders.h  the recorder: a log file (formats.h gives the line) or, in
//                pktsql, the database (sql_recorder.h)
// The loop counts every packet and prints its ordinal, kept or not. The four
// log recorders differ only in a row of a table (LogVariant).
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>

#include "capture/filter.h"
#include "capture/recorders.h"
#include "capture/source.h"

namespace capture {

// ---- capture loop ----
// The counter is 64-bit and never ends a capture. The loop takes packets in
// batches (PacketSource::dispatch) and ends each batch with the recorder's
// flush() and the console's ordinals written, before it waits for more. While
// it runs: SIGINT and SIGTERM end it; SIGHUP has the recorder reopen its file
// before the next packet; SIGUSR1 prints the kernel's counters of a live
// capture on standard error and the capture goes on; no packet is lost to
// any of them. SIGPIPE and SIGXFSZ are ignored (a failed write is reported
// where it fails), and a console that cannot be written any more (its reader
// gone, a full disk) is reported once on standard error and left alone while
// recording goes on. The signal handlers only set flags and wake the source.
// Then the closing sequence: source closed, "Number of packets = N" on the
// console (flushed), recorder closed (a recorder that writes on a thread of
// its own finishes there) and, live, the kernel's counters on standard error.
// Exit status 0, or 1 when the source failed, the recorder lost something,
// the console was lost or the kernel dropped packets (their records are lost).
struct LoopSettings {
    Lan lan{};                              // for a recorder that keeps LAN-bound packets
    bool quiet = false;                     // no line per packet on the console
    std::optional<Ordinal> last_ordinal{};  // the loop ends after this packet (tests)
    std::FILE* console = stdout;            // the ordinals and the closing count
};

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings = {});

// True once SIGINT or SIGTERM has asked the running loop to stop, for a
// recorder that waits inside record() (pktsql replaying a file into a full
// queue).
bool stop_requested();

// Set by a second SIGINT or SIGTERM, or by one that comes after the loop has
// ended (at the end of a replay), while the recorder closes: pktsql's drain
// ends then.
const std::atomic<bool>* late_stop_signal();

// The kernel's counters in tcpdump's words, one line each, after the
// program's name: "N packets received by filter", "... dropped by kernel",
// "... dropped by interface".
void print_stats(const char* program, const CaptureStats& stats, std::FILE* to);

}  // namespace capture
