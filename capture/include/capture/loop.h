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

#include <climits>
#include <cstdio>

#include "capture/filter.h"
#include "capture/recorders.h"
#include "capture/source.h"

namespace capture {

// ---- capture loop ----
// The counter is a signed 32-bit integer; the loop ends after the packet
// numbered last_ordinal instead of letting it overflow. SIGINT and SIGTERM end
// it too. Then the closing sequence: source closed, "Number of packets = N"
// (flushed), recorder closed (a recorder that writes on another thread
// finishes there). Exit status 0, or 1 when the source failed or the
// recorder lost something.
constexpr int kLastOrdinal = INT_MAX;

struct LoopSettings {
    Lan lan{};                        // for a recorder that keeps LAN-bound packets
    int last_ordinal = kLastOrdinal;  // the loop ends after this packet
    std::FILE* console = stdout;      // the ordinals and the closing count
};

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings = {});

// True once SIGINT or SIGTERM has asked the running loop to stop, for a
// recorder that waits inside record() (pktsql replaying a file into a full
// queue).
bool stop_requested();

}  // namespace capture
