// The packet stage: the bounds-checked view of a packet's bytes, the
// link-layer header lengths, and the packet summary built from the view.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace capture {

// ---- packet view ----
// The captured bytes after the link-layer header. Offsets count from the start
// of the network-layer header; a field that lies (partly) beyond the captured
// bytes reads as nullopt, "not captured".
class PacketView {
public:
    PacketView() = default;
    PacketView(const std::uint8_t* data, std::size_t captured, std::size_t link_header);

    std::optional<std::uint8_t> u8(std::size_t offset) const;
    std::optional<std::uint16_t> be16(std::size_t offset) const;  // network byte order
    std::optional<std::uint32_t> be32(std::size_t offset) const;  // network byte order

private:
    bool holds(std::size_t offset, std::size_t width) const;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Link-layer header length of a libpcap link type (DLT_*): Ethernet 14, Linux
// cooked 16 (v2: 20), raw IPv4 0, BSD loopback/null 4; nullopt for the others.
std::optional<std::size_t> link_header_length(int link_type);

// ---- packet summary ----
// The fields of one IPv4 packet. Addresses are numbers in host byte order and
// dotted-decimal texts (at most 15 characters); the ports are read for
// protocol 6 (TCP) only, from behind the IPv4 header as its header-length
// field places it, fragment or not.
struct Summary {
    std::uint16_t total_length;
    std::uint8_t protocol;
    std::uint32_t source_address;
    std::uint32_t destination_address;
    char source[16];
    char destination[16];
    bool has_ports;
    std::uint16_t source_port;
    std::uint16_t destination_port;
};

// nullopt for a packet that is not IPv4 (version field not 4), and for one
// whose captured bytes do not hold every field the summary reads (34 bytes of
// an Ethernet frame; for TCP also the two ports): such a packet is handled as
// a non-IPv4 packet.
std::optional<Summary> summarize(const PacketView& packet);

// "TCP" for 6, "UDP" for 17, "OTHER" for every other protocol number.
const char* protocol_name(std::uint8_t protocol);

}  // namespace capture
