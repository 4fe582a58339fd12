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
// Then the closing sequence: recorder closed, source closed, "Number of
// packets = N" on the console and, live, the kernel's counters on standard
// error. Exit status 0, or 1 when the source failed, the recorder lost
// something or the console was lost.
struct LoopSettings {
    Lan lan{};                              // for a recorder that keeps LAN-bound packets
    bool quiet = false;                     // no line per packet on the console
    std::optional<Ordinal> last_ordinal{};  // the loop ends after this packet (tests)
    std::FILE* console = stdout;            // the ordinals and the closing count
};

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings = {});

// The kernel's counters in tcpdump's words, one line each, after the
// program's name: "N packets received by filter", "... dropped by kernel",
// "... dropped by interface".
void print_stats(const char* program, const CaptureStats& stats, std::FILE* to);

}  // namespace capture
