// Writes the sample capture file that the README's quick start replays
// (data/sample.pcap, installed as share/pkttools/sample.pcap): a host on the
// local network, 192.168.1.20, resolving a name and fetching a page, seen on
// its Ethernet link on 7 March 2003. Every kind of packet that the recorders
// tell apart appears: LAN-bound UDP and TCP, a packet that leaves the LAN, a
// LAN-bound packet of another protocol (ICMP), and two that are not IPv4
// (ARP, IPv6). Fixed frames and timestamps, so every run writes the same file;
// the test SampleCapture checks that the tracked file is still this output.
//   make_sample FILE
#include <cstdio>
#include <exception>
#include <vector>

#include "frames.h"

namespace {

using frames::Ipv4;
using frames::Record;

const std::int64_t kStart = frames::utc(2003, 3, 7, 9, 5, 3);

Record at(int second, int microsecond, const frames::Bytes& frame) {
    return Record{frame, kStart + second, microsecond};
}

Record ip(int second, int microsecond, const Ipv4& packet) {
    return at(second, microsecond, frames::frame(frames::ipv4(packet)));
}

Ipv4 transport(std::uint8_t protocol, const char* from, std::uint16_t from_port, const char* to, std::uint16_t to_port,
               std::size_t payload) {
    return {.source = from,
            .destination = to,
            .protocol = protocol,
            .source_port = from_port,
            .destination_port = to_port,
            .payload = payload};
}
Ipv4 tcp(const char* from, std::uint16_t from_port, const char* to, std::uint16_t to_port, std::size_t payload) {
    return transport(6, from, from_port, to, to_port, payload);
}
Ipv4 udp(const char* from, std::uint16_t from_port, const char* to, std::uint16_t to_port, std::size_t payload) {
    return transport(17, from, from_port, to, to_port, payload);
}

// Documentation addresses (RFC 5737) stand for the hosts outside the LAN.
std::vector<Record> sample() {
    const char* host = "192.168.1.20";
    const char* router = "192.168.1.1";
    const char* web = "203.0.113.80";
    return {
        at(0, 125, frames::frame(frames::arp(), DLT_EN10MB, 0x0806)),  // an ARP request
        ip(0, 200311, udp(host, 40123, router, 53, 33)),               // name query
        ip(0, 214907, udp(router, 53, host, 40123, 49)),               // its answer
        ip(1, 2040, tcp(host, 51000, web, 80, 0)),                     // leaves the LAN
        ip(1, 31377, tcp(web, 80, host, 51000, 0)),
        ip(1, 98530, tcp(web, 80, host, 51000, 512)),
        ip(2, 400000, {.source = "198.51.100.7", .destination = host, .protocol = 1, .payload = 36}),  // ICMP
        at(3, 5, frames::frame(frames::ipv6_udp(), DLT_EN10MB, 0x86dd)),
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 1;
    }
    try {
        frames::write_capture(argv[1], sample());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
