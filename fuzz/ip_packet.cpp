// Arbitrary frames, captured lengths and link types through the IP packet
// reader of pktacct, its key and its row statement. Input: link-type
// selector, captured-length byte, then the frame.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acct/accounting.h"
#include "acct/ip_packet.h"

namespace {

constexpr int kLinkTypes[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW, DLT_NULL, DLT_LOOP, DLT_IPV4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int link_type = kLinkTypes[data[0] % (sizeof kLinkTypes / sizeof kLinkTypes[0])];
    // The frame in a buffer of exactly its captured size, so an overread is caught.
    const std::size_t available = size - 2;
    const std::size_t captured = data[1] == 255 ? available : data[1] % (available + 1);
    const std::vector<std::uint8_t> frame(data + 2, data + 2 + captured);
    const auto ip = accounting::ip_packet(capture::PacketView(frame.data(), frame.size()), link_type);
    if (!ip) return 0;
    if (ip->source.family != ip->destination.family) std::abort();
    if (ip->source.family == 4 ? ip->bytes > 65535 : ip->bytes < 40 || ip->bytes > 65535 + 40) std::abort();
    if (ip->has_ports && ip->protocol != 6 && ip->protocol != 17) std::abort();
    static const accounting::LocalNetwork lan;
    const auto direction = accounting::direction_of(lan, *ip);
    const accounting::Key key = accounting::key_of(*ip, direction, accounting::kAllKeys);
    const std::string statement = accounting::insert_statement("gw", 0, key, {1, ip->bytes});
    // Every quoted value is an address, the name or a word: exactly 10 quotes.
    if (std::count(statement.begin(), statement.end(), '\'') != 10) std::abort();
    return 0;
}
