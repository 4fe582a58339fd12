// Writes the capture file of the pktacct comparison (through libpcap):
//   bench_acct_gen FILE COUNT
// COUNT Ethernet frames of about 10,000 local/remote pairs (local 192.168.x.y
// or fd00::/8, remote public IPv4 or 2001:db8::/32), each pair one
// conversation (TCP, UDP or ICMP; a fifth of them IPv6), three packets in of
// every four. Timestamps start on 30 December 2026 at 10:00:00 and advance
// 20 us per packet: 2,000,000 packets are 40 s of a gateway at 50,000/s.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frames.h"
#include "ipv6_frames.h"

namespace {

using Random = frames::Xorshift;  // every run writes the same file

struct Pair {
    bool ipv6;
    std::string local, remote;
    std::uint8_t protocol;  // 6, 17, or ICMP (1 or 58)
    std::uint16_t client_port, server_port;
};

std::string hex(std::uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", v & 0xffff);
    return text;
}

std::vector<Pair> pairs(Random& random) {
    static const std::uint16_t kServices[] = {80, 443, 53, 22, 123, 993, 8080};
    // 400 local hosts, each talking to 25 remote ones.
    std::vector<Pair> list;
    for (int host = 0; host < 400; ++host) {
        for (int peer = 0; peer < 25; ++peer) {
            const std::uint32_t r = random.next();
            Pair p;
            p.ipv6 = r % 5 == 0;
            if (p.ipv6) {
                p.local = "fd00::" + hex(static_cast<std::uint32_t>(host + 1));
                p.remote = "2001:db8:" + hex(r >> 8) + "::" + hex(r >> 20 | 1);
            } else {
                p.local = "192.168." + std::to_string(host / 250) + "." + std::to_string(host % 250 + 1);
                const std::uint32_t first = 1 + (r >> 24) % 126;  // 1 .. 126, never 10 (private)
                p.remote = std::to_string(first == 10 ? 11 : first) + "." + std::to_string(r >> 16 & 0xff) + "." +
                           std::to_string(r >> 8 & 0xff) + "." + std::to_string(1 + r % 254);
            }
            const std::uint32_t kind = random.next() % 10;
            p.protocol = kind < 6 ? 6 : kind < 9 ? 17 : (p.ipv6 ? 58 : 1);
            p.client_port = static_cast<std::uint16_t>(32768 + random.next() % 28000);
            p.server_port = kServices[random.next() % 7];
            list.push_back(p);
        }
    }
    return list;
}

frames::Bytes frame(const Pair& p, bool in, std::size_t payload) {
    const std::string& source = in ? p.remote : p.local;
    const std::string& destination = in ? p.local : p.remote;
    const std::uint16_t source_port = in ? p.server_port : p.client_port;
    const std::uint16_t destination_port = in ? p.client_port : p.server_port;
    if (p.ipv6)
        return frames::frame(frames::ipv6({.source = source,
                                           .destination = destination,
                                           .protocol = p.protocol,
                                           .source_port = source_port,
                                           .destination_port = destination_port,
                                           .payload = payload}),
                             DLT_EN10MB, 0x86dd);
    return frames::frame(frames::ipv4({.source = source,
                                       .destination = destination,
                                       .protocol = p.protocol,
                                       .source_port = source_port,
                                       .destination_port = destination_port,
                                       .payload = payload}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    Random random;
    const std::vector<Pair> list = pairs(random);
    frames::CaptureWriter writer(argv[1]);
    const std::int64_t start = frames::utc(2026, 12, 30, 10, 0, 0);
    for (long i = 0; i < count; ++i) {
        const std::uint32_t r = random.next();
        const Pair& p = list[r % list.size()];
        const bool in = (r >> 16) % 4 != 0;
        const std::size_t payload = in ? 40 + (r >> 20) % 1400 : (r >> 20) % 100;
        const std::int64_t micros = i * 20;
        writer.add({frame(p, in, payload), start + micros / 1000000, static_cast<int>(micros % 1000000)});
    }
    return 0;
}
