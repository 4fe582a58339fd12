// The IP packet of a frame: link layer, IPv4, IPv6 and its extension headers.
#include "acct/ip_packet.h"

#include <arpa/inet.h>

#include <charconv>

namespace accounting {

using capture::PacketView;

void address_text(const Address& address, char (&text)[kAddressTextSize]) {
    text[0] = '\0';
    if (address.family == 4) {
        // Dotted decimal as inet_ntop writes it, without its formatted print:
        // every row of an interval's end writes its addresses.
        char* end = text;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) *end++ = '.';
            end = std::to_chars(end, text + kAddressTextSize, address.bytes[i]).ptr;
        }
        *end = '\0';
    }
    // glibc's inet_ntop writes the RFC 5952 form: lower case, "::" for the
    // first longest run of at least two zero groups.
    if (address.family == 6) inet_ntop(AF_INET6, address.bytes, text, sizeof text);
}

namespace {

constexpr std::uint16_t kIpv4Type = 0x0800, kIpv6Type = 0x86dd, kVlanTag = 0x8100, kServiceTag = 0x88a8;
constexpr std::size_t kEthernetType = 12, kTagSize = 4, kMostTags = 2;
constexpr std::size_t kCookedType = 14, kCooked2Type = 0;  // the protocol field of Linux cooked v1, v2
constexpr std::uint8_t kTcp = 6, kUdp = 17;

// The network-layer packet of a frame and the version its link layer names
// (0: the version field decides).
struct NetworkLayer {
    PacketView packet;
    int version;
};

int version_of_type(std::optional<std::uint16_t> type) {
    return type == kIpv4Type ? 4 : type == kIpv6Type ? 6 : -1;
}

std::optional<NetworkLayer> network_layer(const PacketView& frame, int link_type) {
    if (link_type == DLT_EN10MB) {
        std::size_t at = kEthernetType;
        auto type = frame.be16(at);
        for (std::size_t tags = 0; tags < kMostTags && (type == kVlanTag || type == kServiceTag); ++tags) {
            at += kTagSize;
            type = frame.be16(at);
        }
        return NetworkLayer{frame.after(at + 2), version_of_type(type)};
    }
    const auto header = capture::link_header_length(link_type);
    if (!header) return std::nullopt;
    switch (link_type) {
        case DLT_LINUX_SLL:
            return NetworkLayer{frame.after(*header), version_of_type(frame.be16(kCookedType))};
        case DLT_LINUX_SLL2:
            return NetworkLayer{frame.after(*header), version_of_type(frame.be16(kCooked2Type))};
        default:
            return NetworkLayer{frame.after(*header), 0};
    }
}

bool copy_address(const PacketView& packet, std::size_t offset, std::size_t length, Address& to) {
    if (!packet.copy(offset, length, to.bytes)) return false;
    to.family = length == 4 ? 4 : 6;
    return true;
}

// The ports of a TCP or UDP header at offset, when captured.
void read_ports(const PacketView& packet, std::size_t offset, IpPacket& ip) {
    if (ip.protocol != kTcp && ip.protocol != kUdp) return;
    const auto source = packet.be16(offset), destination = packet.be16(offset + 2);
    if (!source || !destination) return;
    ip.has_ports = true;
    ip.source_port = *source;
    ip.destination_port = *destination;
}

std::optional<IpPacket> ipv4(const PacketView& packet) {
    const auto first = packet.u8(0);
    const auto total = packet.be16(2);
    const auto fragment = packet.be16(6);
    const auto protocol = packet.u8(9);
    IpPacket ip{};
    if (!first || !total || !fragment || !protocol || !copy_address(packet, 12, 4, ip.source) ||
        !copy_address(packet, 16, 4, ip.destination))
        return std::nullopt;
    ip.protocol = *protocol;
    ip.bytes = *total;
    const std::size_t header = 4u * (*first & 0x0f);
    if ((*fragment & 0x1fff) == 0 && header >= 20) read_ports(packet, header, ip);
    return ip;
}

// Extension headers that stand between the IPv6 header and the transport
// header, and how long each is.
constexpr std::uint8_t kHopByHop = 0, kRouting = 43, kFragment = 44, kAuthentication = 51, kDestination = 60;
// Every header costs at least 8 bytes of a captured packet, so the walk ends;
// the limit only keeps a crafted chain short.
constexpr int kMostExtensionHeaders = 16;

std::optional<IpPacket> ipv6(const PacketView& packet) {
    const auto payload = packet.be16(4);
    auto next = packet.u8(6);
    IpPacket ip{};
    if (!payload || !next || !copy_address(packet, 8, 16, ip.source) || !copy_address(packet, 24, 16, ip.destination))
        return std::nullopt;
    ip.bytes = std::uint32_t{*payload} + 40;
    std::size_t at = 40;
    bool first_fragment = true;
    for (int n = 0; n < kMostExtensionHeaders; ++n) {
        const std::uint8_t header = *next;
        std::optional<std::size_t> length;
        if (header == kHopByHop || header == kRouting || header == kDestination) {
            if (const auto units = packet.u8(at + 1)) length = 8 * (std::size_t{*units} + 1);
        } else if (header == kAuthentication) {
            if (const auto units = packet.u8(at + 1)) length = 4 * (std::size_t{*units} + 2);
        } else if (header == kFragment) {
            const auto offset = packet.be16(at + 2);
            if (offset) {
                length = 8;
                first_fragment = (*offset & 0xfff8) == 0;
            }
        } else {
            break;  // the transport header (or one that is not walked, as "no next header")
        }
        const auto following = packet.u8(at);
        if (!length || !following) {
            // The rest of the chain was not captured: the protocol is the
            // header reached, without ports.
            ip.protocol = header;
            return ip;
        }
        next = following;
        at += *length;
    }
    ip.protocol = *next;
    if (first_fragment) read_ports(packet, at, ip);
    return ip;
}

}  // namespace

std::optional<IpPacket> ip_packet(const PacketView& frame, int link_type) {
    const std::optional<NetworkLayer> layer = network_layer(frame, link_type);
    if (!layer || layer->version < 0) return std::nullopt;
    const auto first = layer->packet.u8(0);
    if (!first) return std::nullopt;
    const int version = *first >> 4;
    if (layer->version != 0 && layer->version != version) return std::nullopt;
    if (version == 4) return ipv4(layer->packet);
    if (version == 6) return ipv6(layer->packet);
    return std::nullopt;
}

}  // namespace accounting
