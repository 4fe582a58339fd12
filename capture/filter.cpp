// Address ranges, the local network and the filter's decision.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/filter.h"

namespace capture {

namespace {

// The leading prefix bits set. A shift by 32 is undefined, so prefix 0
// (every address) has its own mask.
std::uint32_t mask(int prefix) {
    return prefix <= 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefix, 32));
}

}  // namespace

bool AddressRange::contains(std::uint32_t address) const {
    return ((address ^ network) & mask(prefix)) == 0;
}

std::optional<AddressRange> AddressRange::parse(const char* text) {
    const char* slash = std::strchr(text, '/');
    if (!slash) return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, std::string(text, slash).c_str(), &address) != 1) return std::nullopt;
    const char* digits = slash + 1;
    const std::size_t n = std::strlen(digits);
    if (n < 1 || n > 2 || std::strspn(digits, "0123456789") != n) return std::nullopt;
    const AddressRange range{ntohl(address.s_addr), std::atoi(digits)};
    if (range.prefix > 32 || (range.network & ~mask(range.prefix)) != 0) return std::nullopt;
    return range;
}

bool Lan::contains(std::uint32_t address) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [&](const AddressRange& r) { return r.contains(address); });
}

bool passes(Keep keep, const Lan& lan, const Summary* summary) {
    switch (keep) {
        case Keep::every_packet:
            return true;
        case Keep::lan_bound_ipv4:
            return summary && lan.contains(summary->destination_address);
    }
    return false;
}

}  // namespace capture
