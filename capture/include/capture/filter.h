// The filter stage: which packets reach the recorder.
//
// A recorder states what it keeps; the loop asks passes() once for every
// packet, before the recorder sees it, so the recorders and formatters never
// decide. The local network is a list of address ranges: 192.168.0.0/16
// unless a program sets others.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "capture/packet.h"

namespace capture {

// ---- address ranges ----
// The addresses whose leading prefix bits equal those of network (CIDR form,
// as in 192.168.0.0/16); addresses in host byte order.
struct AddressRange {
    std::uint32_t network;
    int prefix;  // 0 .. 32
    bool contains(std::uint32_t address) const;
    // "ADDRESS/PREFIX" in dotted decimal, prefix 0 to 32, with no host bit
    // set (10.0.0.0/8, not 10.1.2.3/8); nullopt for anything else.
    static std::optional<AddressRange> parse(const char* text);
};

inline constexpr AddressRange kDefaultLan{0xc0a80000, 16};  // 192.168.0.0/16

// The local network: any of its ranges.
class Lan {
public:
    Lan() : ranges_{kDefaultLan} {}
    explicit Lan(std::vector<AddressRange> ranges) : ranges_(std::move(ranges)) {}
    bool contains(std::uint32_t address) const;

private:
    std::vector<AddressRange> ranges_;
};

// ---- the filter ----
// What a recorder keeps.
enum class Keep {
    every_packet,    // IPv4 or not
    lan_bound_ipv4,  // IPv4 packets whose destination lies in the local network
};

// Whether a packet (summary null: not IPv4) reaches a recorder that keeps keep.
// The source address plays no part.
bool passes(Keep keep, const Lan& lan, const Summary* summary);

}  // namespace capture
