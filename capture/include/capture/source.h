// The source stage: packets from a live interface or a capture file.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>

#include "capture/packet.h"
#include "unique_fd.h"

namespace capture {

// ---- packet source ----
// A live interface opened for prompt delivery (promiscuous off, timeout 0,
// immediate mode), or a capture file replayed ("-" is standard input). Each
// packet's instant is read once (Packet, packet.h).

// Immediate mode gives every packet a slot of the kernel ring sized by the
// snapshot length, so the snapshot holds just what the summary reads: the
// longest link header with two VLAN tags (22 bytes), a 60-byte IPv4 header
// and the TCP ports, with room to spare.
constexpr int kLiveSnapshotLength = 256;
constexpr int kDefaultBufferKiB = 32 * 1024;

struct SourceSettings {
    int buffer_kib = kDefaultBufferKiB;  // live: the kernel ring (pcap_set_buffer_size); less than a page
                                         // gets a page, the smallest ring libpcap makes
    const char* filter = nullptr;        // pcap-filter(7) expression, live and replay; null: none
};

// The kernel's counters of a live capture (pcap_stats), 32-bit as libpcap
// keeps them. On a loopback interface every packet is counted once (the
// copy that the kernel shows as leaving is filtered out in the kernel).
struct CaptureStats {
    unsigned received;    // passed the filter, whether then kept or dropped
    unsigned dropped;     // by the kernel: the ring was full
    unsigned if_dropped;  // by the interface or its driver
};

// What takes the packets of one dispatch, one call each, in order. The
// packet is valid during the call only. batch_end() comes before the source
// may wait for more: in replay, once the packets read so far are taken.
class PacketSink {
public:
    virtual void take(const Packet& packet) = 0;
    virtual void batch_end() = 0;

protected:
    ~PacketSink() = default;
};

class PacketSource {
public:
    enum class Read { packets, none, end, failed };

    // On failure prints "Error - pcap_open_live" (pcap_open_offline for a
    // file), the library's text and "End of error string" on the console, or
    // a message on standard error for an unsupported link type; null then.
    // A filter that does not compile for the capture's link type is a message
    // on standard error, and null.
    static std::unique_ptr<PacketSource> open(const char* program, const char* name, bool offline,
                                              const SourceSettings& settings = {}, std::FILE* console = stdout);

    // Hands sink the packets that are waiting, one batch: live, every packet
    // in the kernel's ring (after waiting for the first, unless woken); in
    // replay, up to kReplayBatch records, with batch_end() wherever the read
    // buffer is empty (a pipe may hold the next packet back for a long
    // time). Every packet handed over counts,
    // whatever the result says about what comes next: packets: read again;
    // none: nothing this time (woken), read again; end: the file ended or
    // stop() was called; failed: error() says why.
    static constexpr int kReplayBatch = 1024;
    Read dispatch(PacketSink& sink);
    // Ends the current dispatch after the packet being handed over (from
    // inside take(): the loop needs no more).
    void end_dispatch();
    // Ends the loop at the next read. Safe in a signal handler. In replay a
    // read that waits on a pipe ends too: the file's descriptor is replaced
    // by one of /dev/null, whose next read is the end (a read that another
    // signal's SA_RESTART resumes would otherwise wait for the writer).
    void stop();
    // Makes a live read that waits for a packet return none now, so that the
    // loop can act on a signal between two packets. Safe in a signal handler.
    void wake();
    // Live only; nullopt in replay or when libpcap cannot tell.
    std::optional<CaptureStats> stats() const;
    const char* error() const;
    void close();

    const char* program() const { return program_; }
    const char* name() const { return name_; }

private:
    struct Close {
        void operator()(pcap_t* p) const { pcap_close(p); }
    };
    PacketSource(std::unique_ptr<char[]> buffer, pcap_t* pcap, const char* program, const char* name, bool offline);
    static void on_packet(u_char* self, const pcap_pkthdr* header, const u_char* data);
    std::unique_ptr<char[]> buffer_;  // a capture file's read buffer; outlives pcap_
    std::unique_ptr<pcap_t, Close> pcap_;
    const char* program_;
    const char* name_;
    bool offline_;
    int link_type_;
    std::FILE* file_ = nullptr;  // replay: the stream libpcap reads
    int file_fd_ = -1;           // replay: its descriptor
    common::UniqueFd null_;      // replay: /dev/null, put in its place by stop()
    std::atomic<bool> stopping_{false};  // set by stop(), from a signal handler
    PacketSink* sink_ = nullptr;  // during dispatch()
    Packet packet_;
};

// ---- interfaces ----
// The interfaces libpcap can open, one line each as tcpdump -D prints them
// ("2.lo [Up, Running, Loopback]"); false after a message on standard error
// when libpcap cannot list them or finds none.
bool list_interfaces(const char* program, std::FILE* to);

}  // namespace capture
