// The packet stage: the bounds-checked view of a packet's bytes, the
// link-layer header lengths, and the packet summary built from the view.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

namespace capture {

// ---- packet view ----
// The captured bytes of a frame from skip on (a whole frame: skip 0; its
// network-layer packet: the link-layer header skipped). Offsets count from
// there; a field that lies (partly) beyond the captured bytes reads as
// nullopt, "not captured".
class PacketView {
public:
    PacketView() = default;
    PacketView(const std::uint8_t* data, std::size_t captured, std::size_t skip = 0)
        : data_(data + (captured < skip ? captured : skip)), size_(captured < skip ? 0 : captured - skip) {}

    // Inline: every packet is read through these, several times.
    std::optional<std::uint8_t> u8(std::size_t offset) const {
        if (!holds(offset, 1)) return std::nullopt;
        return data_[offset];
    }
    std::optional<std::uint16_t> be16(std::size_t offset) const {  // network byte order
        if (!holds(offset, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    std::optional<std::uint32_t> be32(std::size_t offset) const {  // network byte order
        if (!holds(offset, 4)) return std::nullopt;
        return std::uint32_t{data_[offset]} << 24 | std::uint32_t{data_[offset + 1]} << 16 |
               std::uint32_t{data_[offset + 2]} << 8 | data_[offset + 3];
    }
    // length bytes from offset on into to; false, with nothing copied, when
    // they were not all captured.
    bool copy(std::size_t offset, std::size_t length, std::uint8_t* to) const {
        if (!holds(offset, length)) return false;
        std::memcpy(to, data_ + offset, length);
        return true;
    }
    // The bytes from offset on (none when offset lies beyond them).
    PacketView after(std::size_t offset) const { return PacketView(data_, size_, offset); }

private:
    bool holds(std::size_t offset, std::size_t width) const { return offset <= size_ && width <= size_ - offset; }
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// ---- captured packet ----
// A frame as the source hands it over, with its instant: the system clock
// when live, the recorded timestamp when replayed (a capture file's seconds
// are unsigned 32-bit: dates up to 2106).
struct Packet {
    PacketView frame;  // every captured byte, link-layer header included
    int link_type = DLT_EN10MB;
    std::time_t when = 0;
};

// ---- link layer ----
// Link-layer header length of a libpcap link type (DLT_*): Ethernet 14, Linux
// cooked 16 (v2: 20), raw IPv4 0, BSD loopback/null 4; nullopt for the others.
std::optional<std::size_t> link_header_length(int link_type);

// The IPv4 packet that a frame of link_type carries, or nullopt when its
// link-layer header says it carries none. An Ethernet frame says so by its
// type field, read behind one or two 802.1Q (0x8100) or 802.1ad (0x88a8)
// tags: anything but 0x0800 is not IPv4, whatever its payload's first byte.
// The other link types' packets are handed on behind the header, and their
// version field decides. nullopt too for a link type that
// link_header_length does not know, or a type field not captured.
std::optional<PacketView> ipv4_packet(const PacketView& frame, int link_type);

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

// The summary of a network-layer packet: nullopt for a packet that is not
// IPv4 (version field not 4), and for one whose captured bytes do not hold
// every field the summary reads (20 bytes; for TCP also the two ports): such a
// packet is handled as a non-IPv4 packet.
std::optional<Summary> summarize(const PacketView& packet);
// The summary of a whole frame: its ipv4_packet, summarized.
std::optional<Summary> summarize(const PacketView& frame, int link_type);

// "TCP" for 6, "UDP" for 17, "OTHER" for every other protocol number.
const char* protocol_name(std::uint8_t protocol);

}  // namespace capture
