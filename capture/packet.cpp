// Packet view, link-layer header lengths and packet summary.
#include "capture/packet.h"

#include <array>
#include <cstring>

namespace capture {

// ---- link layer ----

std::optional<std::size_t> link_header_length(int link_type) {
    switch (link_type) {
        case DLT_EN10MB:
            return 14;
        case DLT_LINUX_SLL:
            return 16;
        case DLT_LINUX_SLL2:
            return 20;
        case DLT_RAW:
        case DLT_IPV4:
            return 0;
        case DLT_NULL:
        case DLT_LOOP:
            return 4;
        default:
            return std::nullopt;
    }
}

namespace {

// Ethernet: the type field, and the tags that may stand before the real one.
constexpr std::size_t kEthernetType = 12, kTagSize = 4;
constexpr std::uint16_t kIpv4Type = 0x0800, kVlanTag = 0x8100, kServiceTag = 0x88a8;
constexpr int kMostTags = 2;

}  // namespace

std::optional<PacketView> ipv4_packet(const PacketView& frame, int link_type) {
    if (link_type != DLT_EN10MB) {
        const auto header = link_header_length(link_type);
        if (!header) return std::nullopt;
        // No protocol field of these link headers is looked at, so the version test in summarize()
        // alone turns away what is not IPv4, such as an IPv6 packet on a raw link.
        return frame.after(*header);
    }
    std::size_t at = kEthernetType;
    auto type = frame.be16(at);
    // A tag stands where the type field would be and moves the real one on by 4 bytes: offset 12
    // untagged, 16 behind one tag, 20 behind two. A third tag stays in type and fails the test
    // below, as does the nullopt of a frame cut short.
    for (int tags = 0; tags < kMostTags && (type == kVlanTag || type == kServiceTag); ++tags) {
        at += kTagSize;
        type = frame.be16(at);
    }
    if (type != kIpv4Type) return std::nullopt;
    return frame.after(at + 2);
}

// ---- packet summary ----

namespace {

// Offsets in the IPv4 header.
constexpr std::size_t kVersionAndLength = 0, kTotalLength = 2, kProtocol = 9, kSource = 12, kDestination = 16;
constexpr std::uint8_t kTcp = 6, kUdp = 17;

// The decimal text of every octet, "0" to "255", with its length.
struct OctetText {
    char digits[3];
    unsigned char length;
};
constexpr auto kOctets = [] {
    std::array<OctetText, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        OctetText& t = table[n];
        if (n >= 100) t.digits[t.length++] = static_cast<char>('0' + n / 100);
        if (n >= 10) t.digits[t.length++] = static_cast<char>('0' + n / 10 % 10);
        t.digits[t.length++] = static_cast<char>('0' + n % 10);
    }
    return table;
}();

// The dotted-decimal text that inet_ntoa gives ("10.0.0.1"), written
// directly: the C library formats it through sprintf, which took longer than
// the rest of the summary (see bench_capture_steps); and from a table, as
// it is built for every packet.
void dotted(std::uint32_t address, char (&text)[16]) {
    char* p = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const OctetText& octet = kOctets[address >> shift & 0xff];
        std::memcpy(p, octet.digits, 3);
        p += octet.length;
        *p++ = shift > 0 ? '.' : '\0';
    }
}

}  // namespace

std::optional<Summary> summarize(const PacketView& packet) {
    const auto first = packet.u8(kVersionAndLength);
    if (!first || *first >> 4 != 4) return std::nullopt;
    const auto total = packet.be16(kTotalLength);
    const auto protocol = packet.u8(kProtocol);
    const auto source = packet.be32(kSource);
    const auto destination = packet.be32(kDestination);
    // The destination ends at byte 20, so fewer than 20 captured bytes of IP header give no
    // summary at all.
    if (!total || !protocol || !source || !destination) return std::nullopt;

    Summary s{};
    s.total_length = *total;
    s.protocol = *protocol;
    s.source_address = *source;
    s.destination_address = *destination;
    dotted(*source, s.source);
    dotted(*destination, s.destination);
    if (s.protocol == kTcp) {
        // The low four bits count 32-bit words: 0x45 means a 20-byte header, so the ports are read
        // at offsets 20 and 22.
        const std::size_t header = 4u * (*first & 0x0f);
        const auto source_port = packet.be16(header);
        const auto destination_port = packet.be16(header + 2);
        // A TCP packet captured without its ports is refused whole, so has_ports is true in every
        // TCP summary that is returned.
        if (!source_port || !destination_port) return std::nullopt;
        s.has_ports = true;
        s.source_port = *source_port;
        s.destination_port = *destination_port;
    }
    return s;
}

std::optional<Summary> summarize(const PacketView& frame, int link_type) {
    const std::optional<PacketView> packet = ipv4_packet(frame, link_type);
    if (!packet) return std::nullopt;
    return summarize(*packet);
}

const char* protocol_name(std::uint8_t protocol) {
    return protocol == kTcp ? "TCP" : protocol == kUdp ? "UDP" : "OTHER";
}

}  // namespace capture
