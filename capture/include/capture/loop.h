// capture: the capture loop shared by pktlogA, pktlogB, pktlogC, pktlogD and
// pktsql.
//
// A packet source (a live interface or a capture file) hands packets to one
// loop, which counts each packet, prints its ordinal, builds the packet
// summary of an IPv4 packet and passes it to the program's recording step.
// The four log recorders differ only in a row of a table (LogVariant); pktsql
// is one more Recorder. Every byte of a packet is read through PacketView,
// which never reads past the captured length.
#pragma once

#include <climits>
#include <cstdio>

#include "capture/recorders.h"
#include "capture/source.h"

namespace capture {

// ---- capture loop ----
// The counter is a signed 32-bit integer; the loop ends after the packet
// numbered last_ordinal instead of letting it overflow. SIGINT and SIGTERM end
// it too. Then the closing sequence: recorder closed, source closed,
// "Number of packets = N". Exit status 0, or 1 when the source failed or the
// recorder lost something.
constexpr int kLastOrdinal = INT_MAX;
int run_capture(PacketSource& source, Recorder& recorder, int last_ordinal = kLastOrdinal, std::FILE* console = stdout);

}  // namespace capture
