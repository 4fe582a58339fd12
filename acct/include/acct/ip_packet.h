// The IP packet of a frame, IPv4 or IPv6, as accounting reads it: both
// addresses, the transport protocol, the ports and the packet's length.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/packet.h"

namespace accounting {

// ---- addresses ----
// An IPv4 or IPv6 address in network byte order (IPv4: the first 4 bytes);
// family 0 is the empty address of a key that --aggregate leaves out.
struct Address {
    std::uint8_t family = 0;  // 0, 4 or 6
    std::uint8_t bytes[16] = {};
    bool operator==(const Address&) const = default;
};

// The text of an address: dotted decimal, IPv6 in its RFC 5952 form
// (lower case, the longest run of two or more zero groups as "::"); "" for
// the empty address. At most 45 characters and the NUL.
constexpr std::size_t kAddressTextSize = 46;
void address_text(const Address& address, char (&text)[kAddressTextSize]);

// ---- the packet ----
struct IpPacket {
    Address source, destination;
    std::uint8_t protocol;  // IPv6: the header after the extension headers
    bool has_ports;         // TCP or UDP whose ports were captured (never a non-first fragment)
    std::uint16_t source_port, destination_port;
    std::uint32_t bytes;  // IPv4 total length; IPv6 payload length + 40
};

// The IP packet a frame of link_type carries, or nullopt when it carries
// none: an Ethernet frame (behind up to two 802.1Q or 802.1ad tags) or a
// Linux cooked frame says so by its type field (0x0800 IPv4, 0x86dd IPv6),
// raw IP and BSD loopback frames by the version field; a header not captured
// up to the addresses is no IP packet either. IPv6 extension headers
// (hop-by-hop, routing, destination options, fragment, authentication) are
// walked to the transport header. A non-first fragment has no ports; so has
// a packet whose ports were not captured.
std::optional<IpPacket> ip_packet(const capture::PacketView& frame, int link_type);

}  // namespace accounting
