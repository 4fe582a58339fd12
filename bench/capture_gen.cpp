// Writes a deterministic capture file for the capture benchmarks (through
// libpcap), and optionally the INSERT statements pktsql makes of it.
//   bench_capture_gen FILE COUNT [--lan STATEMENTS-FILE]
// Without --lan the frames vary: TCP with and without options, UDP, ICMP,
// fragments, ARP and IPv6, to LAN and other destinations. With --lan every
// frame is a LAN-bound IPv4 packet, and STATEMENTS-FILE gets one statement
// per line (date in local time: set TZ as for pktsql). Timestamps start on
// 7 March 2003 and advance 1 ms per packet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/filter.h"
#include "capture/formats.h"
#include "frames.h"

namespace {

using Random = frames::Xorshift;  // every run writes the same file

std::string address(std::uint32_t r, bool lan) {
    if (lan) return "192.168." + std::to_string(r >> 8 & 0xff) + "." + std::to_string(r & 0xff);
    return std::to_string(1 + (r >> 24) % 191) + "." + std::to_string(r >> 16 & 0xff) + "." +
           std::to_string(r >> 8 & 0xff) + "." + std::to_string(r & 0xff);
}

// Traffic of a few hundred conversations, as on a real link, so
// that per-flow state in other tools stays as small as it would be there.
struct Flow {
    std::string local, remote;
    std::uint16_t client_port, server_port;
};

std::vector<Flow> flows(Random& random) {
    static const std::uint16_t kServices[] = {80, 443, 22, 8080, 9000, 12345};
    std::vector<Flow> list(512);
    for (Flow& f : list) {
        f.local = address(random.next(), true);
        f.remote = address(random.next(), false);
        f.client_port = static_cast<std::uint16_t>(32768 + random.next() % 28000);
        f.server_port = kServices[random.next() % 6];
    }
    return list;
}

frames::Bytes varied(Random& random, const std::vector<Flow>& flows, bool lan_only) {
    const std::uint32_t kind = random.next() % 16;
    if (!lan_only && kind == 14) return frames::frame(frames::arp(), DLT_EN10MB, 0x0806);
    if (!lan_only && kind == 15) return frames::frame(frames::ipv6_udp(), DLT_EN10MB, 0x86dd);
    const Flow& f = flows[random.next() % flows.size()];
    // Inbound packets go to the LAN; outbound ones leave it.
    const bool inbound = lan_only || random.next() % 2 == 0;
    frames::Ipv4 p;
    p.source = inbound ? f.remote : f.local;
    p.destination = inbound ? f.local : f.remote;
    p.source_port = inbound ? f.server_port : f.client_port;
    p.destination_port = inbound ? f.client_port : f.server_port;
    p.protocol = kind < 7 ? 6 : kind < 11 ? 17 : kind < 13 ? 1 : 6;
    p.option_words = kind == 3 ? 2 : 0;
    p.fragment_offset = kind == 13 ? 185 : 0;
    p.payload = 8 + random.next() % 1392;  // a fragment's data holds the TCP ports
    return frames::frame(frames::ipv4(p));
}

}  // namespace

int main(int argc, char** argv) {
    const bool lan = argc == 5 && std::strcmp(argv[3], "--lan") == 0;
    if (argc != 3 && !lan) {
        std::fprintf(stderr, "usage: %s FILE COUNT [--lan STATEMENTS-FILE]\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> statements(lan ? std::fopen(argv[4], "wb") : nullptr,
                                                               [](std::FILE* f) { return f ? std::fclose(f) : 0; });
    if (lan && !statements) {
        std::perror(argv[4]);
        return 1;
    }
    frames::CaptureWriter writer(argv[1]);
    Random random;
    const std::vector<Flow> conversations = flows(random);
    const std::int64_t start = frames::utc(2003, 3, 7, 9, 5, 3);
    capture::ClockText clock;
    const capture::Lan local_network;
    for (long i = 0; i < count; ++i) {
        frames::Record r{varied(random, conversations, lan), start + i / 1000, static_cast<int>(i % 1000) * 1000};
        writer.add(r);
        if (!lan) continue;
        const auto summary = capture::summarize(capture::PacketView(r.bytes.data(), r.bytes.size(), 14));
        clock.set(static_cast<std::time_t>(r.seconds));
        char text[capture::kLineSize];
        if (!summary || !capture::passes(capture::Keep::lan_bound_ipv4, local_network, &*summary)) {
            std::fprintf(stderr, "%s: packet %ld gives no statement\n", argv[0], i + 1);
            return 1;
        }
        const std::size_t length = capture::insert_statement(*summary, clock, text);
        text[length] = '\n';
        std::fwrite(text, 1, length + 1, statements.get());
    }
    return 0;
}
