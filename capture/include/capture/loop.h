// capture: the packet pipeline shared by pktlogA, pktlogB, pktlogC, pktlogD
// and pktsql.
//
// One loop runs the stages, one call each per packet:
//   source.h     the next packet from a live interface or a capture file
//   packet.h     its summary, read through the bounds-checked PacketView
//   filter.h     whether the recorder keeps it
//   recorders.h  the recorder: a log file (formats.h gives the line) or, in
//                pktsql, the database (sql_recorder.h)
// The loop counts every packet and prints its ordinal, kept or not. The four
// log recorders differ only in a row of a table (LogVariant).
#pragma once

#include <cstdio>
#include <optional>

#include "capture/filter.h"
#include "capture/recorders.h"
#include "capture/source.h"

namespace capture {

// ---- capture loop ----
// The counter is 64-bit and never ends a capture. While the loop runs:
// SIGINT and SIGTERM end it; SIGHUP has the recorder reopen its file before
// the next packet; SIGUSR1 prints the kernel's counters of a live
// capture on standard error and the capture goes on; SIGPIPE is ignored, and
// a console that cannot be written any more (its reader gone, a full disk)
// is reported once on standard error and left alone while recording goes on.
// Then the closing sequence: source closed, "Number of packets = N" on the
// console (flushed), recorder closed (a recorder that writes on a thread of
// its own finishes there) and, live, the kernel's counters on standard error.
// Exit status 0, or 1 when the source failed, the recorder lost something,
// the console was lost or, with drops_fail, the kernel dropped packets.
struct LoopSettings {
    Lan lan{};                              // for a recorder that keeps LAN-bound packets
    bool quiet = false;                     // no line per packet on the console
    std::optional<Ordinal> last_ordinal{};  // the loop ends after this packet (tests)
    std::FILE* console = stdout;            // the ordinals and the closing count
    bool drops_fail = false;                // a packet the kernel dropped is a lost record (pktsql)
};

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings = {});

// True once SIGINT or SIGTERM has asked the running loop to stop, for a
// recorder that waits inside record() (pktsql replaying a file into a full
// queue).
bool stop_requested();

// The kernel's counters in tcpdump's words, one line each, after the
// program's name: "N packets received by filter", "... dropped by kernel",
// "... dropped by interface".
void print_stats(const char* program, const CaptureStats& stats, std::FILE* to);

}  // namespace capture
