// IPv6 packets for the tests of pktacct: a header, a chain of extension
// headers and a TCP, UDP or ICMPv6 header, built field by field.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames.h"

namespace frames {

struct Ipv6 {
    std::string source = "2001:db8::1";
    std::string destination = "fd00::5";
    // Extension headers before the transport header, each by its number: 0
    // hop-by-hop, 43 routing, 60 destination options (8 bytes each), 44
    // fragment (8 bytes, fragment_offset), 51 authentication (12 bytes).
    std::vector<std::uint8_t> extensions{};
    std::uint16_t fragment_offset = 0;  // in 8-byte units; not 0: no transport header follows
    std::uint8_t protocol = 6;          // 6 TCP, 17 UDP, 58 ICMPv6, ...
    std::uint16_t source_port = 4096;
    std::uint16_t destination_port = 80;
    std::size_t payload = 0;  // bytes after the transport header
};

inline Bytes ipv6(const Ipv6& p) {
    const auto put16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    };
    Bytes chain;
    bool transport = true;
    for (std::size_t i = 0; i < p.extensions.size(); ++i) {
        const std::uint8_t next = i + 1 < p.extensions.size() ? p.extensions[i + 1] : p.protocol;
        const std::uint8_t type = p.extensions[i];
        if (type == 44) {
            chain.insert(chain.end(), {next, 0});
            put16(chain, static_cast<std::uint16_t>(p.fragment_offset << 3 | 1));  // more fragments
            chain.insert(chain.end(), {0, 0, 0x12, 0x34});
            if (p.fragment_offset != 0) transport = false;
        } else if (type == 51) {
            chain.insert(chain.end(), {next, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1});  // 12 bytes
        } else {
            chain.insert(chain.end(), {next, 0, 1, 4, 0, 0, 0, 0});  // 8 bytes, a PadN option
        }
    }
    if (transport && (p.protocol == 6 || p.protocol == 17)) {
        put16(chain, p.source_port);
        put16(chain, p.destination_port);
        if (p.protocol == 6)
            chain.insert(chain.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x02, 0xff, 0xff, 0, 0, 0, 0});
        else {
            put16(chain, static_cast<std::uint16_t>(8 + p.payload));
            put16(chain, 0);
        }
    } else if (transport && p.protocol == 58) {
        chain.insert(chain.end(), {128, 0, 0, 0, 0, 1, 0, 1});  // echo request
    }
    chain.insert(chain.end(), p.payload, 0xab);
    Bytes b = {0x60, 0, 0, 0};
    put16(b, static_cast<std::uint16_t>(chain.size()));
    b.push_back(p.extensions.empty() ? p.protocol : p.extensions.front());
    b.push_back(64);
    for (const std::string* a : {&p.source, &p.destination}) {
        std::uint8_t bytes[16];
        if (inet_pton(AF_INET6, a->c_str(), bytes) != 1) throw std::invalid_argument(*a);
        b.insert(b.end(), bytes, bytes + 16);
    }
    b.insert(b.end(), chain.begin(), chain.end());
    return b;
}

}  // namespace frames
