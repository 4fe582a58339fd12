// Address ranges, the local network and the filter's decision.
#include <algorithm>

#include "capture/filter.h"

namespace capture {

bool AddressRange::contains(std::uint32_t address) const {
    // A shift by 32 is undefined, so prefix 0 (every address) has its own mask.
    const std::uint32_t mask = prefix <= 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefix, 32));
    return ((address ^ network) & mask) == 0;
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
