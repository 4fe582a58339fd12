// Frames and capture files for the tests of the capture programs: packets
// built field by field, link-layer headers, capture files written through
// libpcap, and traffic on the loopback interface.
#pragma once

#include <pcap/pcap.h>

#include "support.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frames {

// A small deterministic generator (xorshift), for benchmark files that are
// the same at every run.
struct Xorshift {
    std::uint32_t state = 2463534242u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

using Bytes = std::vector<std::uint8_t>;

// ---- network-layer packets ----
struct Ipv4 {
    std::string source = "10.0.0.1";
    std::string destination = "192.168.0.5";
    std::uint8_t protocol = 6;
    int total_length = -1;              // -1: the packet's real length
    int option_words = 0;               // 32-bit words of options
    int header_words = -1;              // the header-length field; -1: 5 + option_words
    std::uint16_t fragment_offset = 0;  // in 8-byte units; not 0: the data holds no transport header
    std::uint16_t source_port = 4096;   // TCP and UDP
    std::uint16_t destination_port = 80;
    std::size_t payload = 0;  // bytes after the transport header
};

// Header (checksum set), options, a TCP (20 bytes) or UDP (8 bytes) header
// unless the packet is a non-first fragment, then payload bytes.
Bytes ipv4(const Ipv4& packet);
Bytes ipv6_udp();  // an IPv6 header and a UDP header
Bytes arp();       // an ARP request for Ethernet and IPv4

// ---- link-layer frames ----
// The frame that carries a network-layer packet on a link type: DLT_EN10MB,
// DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW or DLT_NULL. ethertype names what it
// carries (0x0800 IPv4, 0x86dd IPv6, 0x0806 ARP).
Bytes frame(const Bytes& packet, int link_type = DLT_EN10MB, std::uint16_t ethertype = 0x0800);
// An Ethernet frame whose type fields are types in order: the tag protocol
// identifiers of its VLAN tags (0x8100, 0x88a8; each followed by the tag's
// VLAN number) and the type of what it carries.
Bytes tagged_frame(const Bytes& packet, const std::vector<std::uint16_t>& types);
std::size_t link_header_size(int link_type);

// ---- capture files ----
// One record of a capture file; captured below the frame's size cuts it there
// (the record keeps the whole size as its length on the wire).
struct Record {
    Bytes bytes;
    std::int64_t seconds = 0;
    int microseconds = 0;
    std::size_t captured = std::numeric_limits<std::size_t>::max();
};

// Writes records through libpcap (pcap_open_dead + pcap_dump_open) to path
// ("-" is standard output); the file is complete when the writer is gone.
class CaptureWriter {
public:
    explicit CaptureWriter(const std::string& path, int link_type = DLT_EN10MB, int snaplen = 65535);
    void add(const Record& record);
    void flush();  // what was added so far reaches the file (or pipe) now

private:
    struct Close {
        void operator()(pcap_t* p) const { pcap_close(p); }
        void operator()(pcap_dumper_t* d) const { pcap_dump_close(d); }
    };
    std::unique_ptr<pcap_t, Close> pcap_;
    std::unique_ptr<pcap_dumper_t, Close> dumper_;
};

void write_capture(const std::string& path, const std::vector<Record>& records, int link_type = DLT_EN10MB);

// A capture file written into a FIFO made at path while the program that
// replays it runs, so that a test acts between two known packets. The feed
// holds the FIFO open for reading too, so that neither side waits for the
// other to open it; the header is there at once. The pipe holds 64 KiB: a
// feed is for a few hundred small records. end(), or the destructor, closes
// it: the reader sees the end of the file.
class CaptureFeed {
public:
    explicit CaptureFeed(const std::string& path, int link_type = DLT_EN10MB);
    ~CaptureFeed();
    CaptureFeed(const CaptureFeed&) = delete;
    CaptureFeed& operator=(const CaptureFeed&) = delete;
    void send(const std::vector<Record>& records);  // written and flushed
    void end();

private:
    int hold_ = -1;
    std::optional<CaptureWriter> writer_;
};

// Seconds since the epoch of a UTC date and time (for record time stamps).
using testsupport::utc;

// ---- loopback traffic (inside the test world only) ----
// count UDP datagrams of payload bytes from and to address (one of the
// namespace's loopback interface), to a socket of its own that receives them
// (so no ICMP error follows); the port used.
std::uint16_t send_udp(std::size_t payload, int count = 1, const std::string& address = "127.0.0.1");
// One TCP connection on 127.0.0.1 that carries payload bytes and is closed;
// the listening port used.
std::uint16_t tcp_exchange(std::size_t payload);

// LAN-bound traffic: an address of the local network (192.168.77.1) put on
// the namespace's loopback interface, so that datagrams to it are captured
// there as bound for the LAN and never leave the namespace.
extern const char* const kLanAddress;
void add_lan_address();  // idempotent; throws when `ip` fails

// count UDP datagrams from and to kLanAddress, to a socket of its own bound
// there (so no ICMP error follows), numbered from first: datagram i carries
// lan_payload(i) bytes and so has total length 28 + lan_payload(i). At
// per_second datagrams a second (0: as fast as they go), sent in steps of a
// millisecond.
void send_lan_udp(int count, int per_second = 0, int first = 0);
inline std::size_t lan_payload(int i) {
    return static_cast<std::size_t>(i % 1000);
}

}  // namespace frames
