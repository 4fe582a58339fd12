// The source stage: packets from a live interface or a capture file.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "capture/packet.h"

namespace capture {

// ---- packet source ----
// A live interface opened for prompt delivery (snapshot length 5000,
// promiscuous off, timeout 0, immediate mode), or a capture file replayed
// ("-" is standard input). Each packet's instant is read once: the system
// clock when live, the recorded timestamp when replayed.
struct Packet {
    PacketView view;
    std::time_t when = 0;
};

class PacketSource {
public:
    enum class Read { packet, none, end, failed };

    // On failure prints "Error - pcap_open_live" (pcap_open_offline for a
    // file), the library's text and "End of error string" on the console, or
    // a message on standard error for an unsupported link type; null then.
    static std::unique_ptr<PacketSource> open(const char* program, const char* name, bool offline,
                                              std::FILE* console = stdout);

    // packet: packet is set (valid until the next call); none: nothing this
    // time, read again; end: the file ended or stop() was called; failed:
    // error() says why.
    Read next(Packet& packet);
    // Ends the loop at the next read. Safe in a signal handler.
    void stop();
    const char* error() const;
    void close();

    // The kernel's counts of a live capture (pcap_stats): packets received,
    // dropped for want of room in the buffer (ps_drop), dropped by the
    // interface; after close(), those of the moment it closed. nullopt for a
    // capture file, which has none.
    std::optional<pcap_stat> stats() const;

    const char* program() const { return program_; }
    const char* name() const { return name_; }

private:
    struct Close {
        void operator()(pcap_t* p) const { pcap_close(p); }
    };
    PacketSource(std::unique_ptr<char[]> buffer, pcap_t* pcap, const char* program, const char* name, bool offline,
                 std::size_t link_header);
    std::unique_ptr<char[]> buffer_;  // a capture file's read buffer; outlives pcap_
    std::unique_ptr<pcap_t, Close> pcap_;
    const char* program_;
    const char* name_;
    bool offline_;
    std::size_t link_header_;
    std::optional<pcap_stat> closing_stats_;
};

}  // namespace capture
