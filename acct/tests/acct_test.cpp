// The IP packet of a frame on every link type, the local network, keys,
// interval counters and the Traffic1 statement.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "acct/accounting.h"
#include "acct/ip_packet.h"
#include "frames.h"
#include "ipv6_frames.h"

namespace {

using frames::Bytes;
using frames::Ipv4;
using frames::Ipv6;

// An address of family 0, as a key that is not kept has, gives the empty string.
std::string text(const accounting::Address& a) {
    char t[accounting::kAddressTextSize];
    accounting::address_text(a, t);
    return t;
}

// What a test expects of a frame: nullopt, or the packet in words.
struct Expected {
    // The addresses are compared as text, so that a failed case shows them readably.
    std::string source, destination;
    int protocol;
    // parse() puts -1 here when has_ports is false, so whatever the port fields hold in that case
    // plays no part in the comparison. 0 would not do as a mark, since it is a possible port
    // value.
    int source_port, destination_port;  // -1: no ports
    unsigned bytes;
};

// captured plays the part of a snapshot length: the parser sees only that many bytes of the frame.
// The default is cut down to the frame's size by std::min, so it means the whole frame.
std::optional<Expected> parse(const Bytes& frame, int link_type, std::size_t captured = SIZE_MAX) {
    const auto ip =
        accounting::ip_packet(capture::PacketView(frame.data(), std::min(captured, frame.size())), link_type);
    if (!ip) return std::nullopt;
    return Expected{text(ip->source),
                    text(ip->destination),
                    ip->protocol,
                    ip->has_ports ? ip->source_port : -1,
                    ip->has_ports ? ip->destination_port : -1,
                    ip->bytes};
}

// EXPECT_EQ compares two std::optional<Expected>, which needs this operator for the values inside.
bool operator==(const Expected& a, const Expected& b) {
    return a.source == b.source && a.destination == b.destination && a.protocol == b.protocol &&
           a.source_port == b.source_port && a.destination_port == b.destination_port && a.bytes == b.bytes;
}

// Lets GoogleTest print the fields of an Expected when a case fails.
std::ostream& operator<<(std::ostream& o, const Expected& e) {
    return o << e.source << " > " << e.destination << " proto " << e.protocol << " ports " << e.source_port << ","
             << e.destination_port << " bytes " << e.bytes;
}

// Runs one table of frames through parse(). The same two packets are wrapped for several link
// types and must give the same fields each time, so a wrong offset to the IP header shows at once.
// The other rows vary the headers inside the packet, the captured length or the version.
TEST(IpPacket, EveryLinkTypeAndHeaderChain) {
    const Bytes tcp4 = frames::ipv4({.payload = 10});  // 10.0.0.1:4096 > 192.168.0.5:80, 50 bytes
    // 40 bytes of IPv6 header, 8 of UDP and 4 of payload make the 52 bytes expected below.
    const Bytes udp6 = frames::ipv6({.protocol = 17, .source_port = 53, .destination_port = 40000, .payload = 4});
    const Expected tcp4_fields{"10.0.0.1", "192.168.0.5", 6, 4096, 80, 50};
    const Expected udp6_fields{"2001:db8::1", "fd00::5", 17, 53, 40000, 52};
    const struct {
        const char* what;
        // With Ethernet tags, up to two are stepped over to find the type of the packet. A third
        // makes the frame count as not IP, even though an IPv4 packet follows it.
        Bytes frame;
        // The link layer's type and the packet's version have to agree: an IPv4 packet announced
        // as 0x86dd is not taken for either. On raw links there is no such type, and the version
        // alone decides, so version 5 gives nothing.
        int link_type;
        // The length comes from the IP header, not from what was captured. Two option words add 8
        // bytes to an IPv4 header, so 20 + 8 + 20 = 48. A later fragment has no transport header:
        // 20 + 100 = 120. In IPv6 each extension here adds 8 bytes, except authentication with 12.
        std::optional<Expected> expected;
        // The cuts fall just short of what is needed. 14 + 19 leaves one byte of the IPv4 header
        // missing, so there is no packet. 14 + 22 leaves 2 of the 4 port bytes, so it counts
        // without ports. 40 + 8 ends after the first IPv6 extension: the next header named there,
        // 60, becomes the protocol, and the length is still 76.
        std::size_t captured = SIZE_MAX;
    } cases[] = {
        {"IPv4 on Ethernet", frames::frame(tcp4), DLT_EN10MB, tcp4_fields},
        {"IPv6 on Ethernet", frames::frame(udp6, DLT_EN10MB, 0x86dd), DLT_EN10MB, udp6_fields},
        {"IPv4 behind two tags", frames::tagged_frame(tcp4, {0x88a8, 0x8100, 0x0800}), DLT_EN10MB, tcp4_fields},
        {"IPv6 behind one tag", frames::tagged_frame(udp6, {0x8100, 0x86dd}), DLT_EN10MB, udp6_fields},
        {"three tags are not walked", frames::tagged_frame(tcp4, {0x8100, 0x8100, 0x8100, 0x0800}), DLT_EN10MB,
         std::nullopt},
        {"IPv6 on cooked v1", frames::frame(udp6, DLT_LINUX_SLL, 0x86dd), DLT_LINUX_SLL, udp6_fields},
        {"IPv4 on cooked v2", frames::frame(tcp4, DLT_LINUX_SLL2), DLT_LINUX_SLL2, tcp4_fields},
        {"IPv6 raw", frames::frame(udp6, DLT_RAW), DLT_RAW, udp6_fields},
        {"IPv4 on BSD loopback", frames::frame(tcp4, DLT_NULL), DLT_NULL, tcp4_fields},
        {"IPv6 on BSD loopback", frames::frame(udp6, DLT_NULL, 0x86dd), DLT_NULL, udp6_fields},
        {"ARP", frames::frame(frames::arp(), DLT_EN10MB, 0x0806), DLT_EN10MB, std::nullopt},
        {"type IPv6, version 4", frames::frame(tcp4, DLT_EN10MB, 0x86dd), DLT_EN10MB, std::nullopt},
        {"unknown link type", tcp4, DLT_IEEE802_11, std::nullopt},
        {"IPv4 cut before the destination", frames::frame(tcp4), DLT_EN10MB, std::nullopt, 14 + 19},
        {"IPv4 cut before the ports: counted without", frames::frame(tcp4), DLT_EN10MB,
         Expected{"10.0.0.1", "192.168.0.5", 6, -1, -1, 50}, 14 + 22},
        {"IPv4 UDP", frames::frame(frames::ipv4({.protocol = 17, .source_port = 5353, .destination_port = 53})),
         DLT_EN10MB, Expected{"10.0.0.1", "192.168.0.5", 17, 5353, 53, 28}},
        {"IPv4 non-first fragment", frames::frame(frames::ipv4({.fragment_offset = 185, .payload = 100})), DLT_EN10MB,
         Expected{"10.0.0.1", "192.168.0.5", 6, -1, -1, 120}},
        {"IPv4 with options", frames::frame(frames::ipv4({.option_words = 2})), DLT_EN10MB,
         Expected{"10.0.0.1", "192.168.0.5", 6, 4096, 80, 48}},
        {"IPv4 ICMP", frames::frame(frames::ipv4({.protocol = 1, .payload = 8})), DLT_EN10MB,
         Expected{"10.0.0.1", "192.168.0.5", 1, -1, -1, 28}},
        {"IPv6 hop-by-hop, routing, destination options to TCP",
         frames::frame(frames::ipv6({.extensions = {0, 43, 60}}), DLT_RAW), DLT_RAW,
         Expected{"2001:db8::1", "fd00::5", 6, 4096, 80, 40 + 24 + 20}},
        {"IPv6 authentication to UDP", frames::frame(frames::ipv6({.extensions = {51}, .protocol = 17}), DLT_RAW),
         DLT_RAW, Expected{"2001:db8::1", "fd00::5", 17, 4096, 80, 40 + 12 + 8}},
        {"IPv6 first fragment has ports", frames::frame(frames::ipv6({.extensions = {0, 44}}), DLT_RAW), DLT_RAW,
         Expected{"2001:db8::1", "fd00::5", 6, 4096, 80, 40 + 16 + 20}},
        {"IPv6 later fragment has none",
         frames::frame(frames::ipv6({.extensions = {44}, .fragment_offset = 3, .protocol = 17, .payload = 30}),
                       DLT_RAW),
         DLT_RAW, Expected{"2001:db8::1", "fd00::5", 17, -1, -1, 40 + 8 + 30}},
        {"IPv6 ICMPv6", frames::frame(frames::ipv6({.protocol = 58}), DLT_RAW), DLT_RAW,
         Expected{"2001:db8::1", "fd00::5", 58, -1, -1, 48}},
        {"IPv6 chain cut: the header reached, no ports", frames::frame(frames::ipv6({.extensions = {0, 60}}), DLT_RAW),
         DLT_RAW, Expected{"2001:db8::1", "fd00::5", 60, -1, -1, 40 + 16 + 20}, 40 + 8},
        {"IPv6 cut in the addresses", frames::frame(udp6, DLT_RAW), DLT_RAW, std::nullopt, 39},
        {"version 5", Bytes{0x50, 0, 0, 20}, DLT_RAW, std::nullopt},
        {"empty frame", Bytes{}, DLT_RAW, std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure's message, since the line reported is the same for the
        // whole table.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.frame, c.link_type, c.captured), c.expected);
    }
}

TEST(IpPacket, AddressTextIsRfc5952) {
    // The inputs cover leading zeros, capitals, two runs of zero groups of different and of equal
    // length, a single zero group, the all-zero address and an embedded IPv4 address.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},       // the longest run
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"::", "::"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
    };
    for (const auto& c : cases) {
        accounting::Address a{6, {}};
        // An assertion that ends the test: if the input could not be read, comparing the text of a
        // half-set address would say nothing.
        ASSERT_EQ(inet_pton(AF_INET6, c.in, a.bytes), 1);
        EXPECT_EQ(text(a), c.out) << c.in;
    }
    // A default address has no family and gives an empty text, which is how columns left out by
    // --aggregate are stored.
    EXPECT_EQ(text(accounting::Address{}), "");
}

TEST(Accounting, PrefixesAndDirections) {
    const struct {
        const char* text;
        bool valid;
    } prefixes[] = {
        {"10.0.0.0/8", true},   {"fc00::/7", true},        {"fe80::/10", true},   {"0.0.0.0/0", true},
        {"::/0", true},         {"2001:db8::1/128", true}, {"10.1.0.0/8", false}, {"fd00::/7", false},
        {"10.0.0.0/33", false}, {"::/129", false},         {"10.0.0.0", false},   {"10.0.0.0/", false},
        {"10.0.0.0/+8", false}, {"host/8", false},
    };
    for (const auto& p : prefixes) EXPECT_EQ(accounting::Prefix::parse(p.text).has_value(), p.valid) << p.text;

    const accounting::LocalNetwork lan;  // the default
    // Builds a packet with nothing but its two addresses, which is what direction_of is tested on
    // here. The other fields stay zero.
    const auto packet = [](const char* source, const char* destination) {
        accounting::IpPacket ip{};
        // The pairs hold pointers into ip, so writing through address fills the packet itself
        // although the pairs are copies.
        for (auto [text, address] : {std::pair{source, &ip.source}, std::pair{destination, &ip.destination}}) {
            address->family = std::strchr(text, ':') ? 6 : 4;
            EXPECT_EQ(inet_pton(address->family == 6 ? AF_INET6 : AF_INET, text, address->bytes), 1) << text;
        }
        return ip;
    };
    const struct {
        const char* source;
        const char* destination;
        accounting::Direction direction;
    } cases[] = {
        {"8.8.8.8", "192.168.1.2", accounting::Direction::in},
        {"172.31.255.255", "1.1.1.1", accounting::Direction::out},
        {"172.32.0.1", "1.1.1.1", accounting::Direction::transit},
        {"10.1.1.1", "192.168.0.1", accounting::Direction::lan},
        {"2001:db8::1", "fd12::1", accounting::Direction::in},
        {"fe80::1", "2001:db8::2", accounting::Direction::out},
        {"fec0::1", "2001:db8::2", accounting::Direction::transit},
        {"fc00::1", "fdff::1", accounting::Direction::lan},
        {"::ffff:192.168.0.1", "2001:db8::2", accounting::Direction::transit},  // IPv4-mapped is IPv6
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounting::direction_of(lan, packet(c.source, c.destination)), c.direction)
            << c.source << " > " << c.destination;
}

// The names become bits joined with OR, so their order does not matter. Empty items, longer words
// and capitals are refused, and so is an empty list.
TEST(Accounting, AggregateNames) {
    EXPECT_EQ(accounting::parse_aggregate("local,direction"), accounting::kLocal | accounting::kDirection);
    EXPECT_EQ(accounting::parse_aggregate("port,proto,remote,local,direction"), accounting::kAllKeys);
    for (const char* bad : {"", "local,", ",local", "locals", "local,,port", "LOCAL"})
        EXPECT_FALSE(accounting::parse_aggregate(bad)) << bad;
}

// Follows a packet's way to the database: from addresses and ports to a key, from keys to interval
// counters with their limit, from counters to the INSERT text for Traffic1, and from there to the
// day sums and the text for TrafficDay1. The keys out and in are used again in the later steps.
TEST(Accounting, KeysOverflowAndStatements) {
    accounting::IpPacket ip{};
    ip.source = {4, {10, 0, 0, 9}};
    ip.destination = {4, {8, 8, 4, 4}};
    ip.protocol = 17;
    ip.has_ports = true;
    ip.source_port = 40000;
    ip.destination_port = 53;
    // For an outgoing packet the source is the local side. The port is the lower of 40000 and 53.
    const accounting::Key out = accounting::key_of(ip, accounting::Direction::out, accounting::kAllKeys);
    EXPECT_EQ(text(out.local), "10.0.0.9");
    EXPECT_EQ(text(out.remote), "8.8.4.4");
    EXPECT_EQ(out.port, 53);
    const accounting::Key in =
        accounting::key_of(ip, accounting::Direction::in, accounting::kLocal | accounting::kDirection);
    EXPECT_EQ(text(in.local), "8.8.4.4");
    EXPECT_EQ(in.remote.family, 0);
    EXPECT_EQ(in.protocol, 0);
    EXPECT_EQ(in.port, 0);

    // Two keys at most: the third and fourth go to the overflow key of their direction.
    accounting::IntervalCounters counters(2);
    // Ports 53 and 54 take the two places. Port 55 finds none and goes to the overflow key for
    // out, and its twin with direction in to the one for in. The last add meets port 54 again,
    // which has its place already.
    accounting::Key k = out;
    counters.add(k, 100);
    k.port = 54;
    counters.add(k, 200);
    k.port = 55;
    counters.add(k, 300);
    k.direction = accounting::Direction::in;
    counters.add(k, 400);
    k.port = 54;
    k.direction = accounting::Direction::out;
    counters.add(k, 50);  // an existing key still counts as itself
    // Two ordinary keys and two overflow keys: the overflow keys do not count against the limit.
    EXPECT_EQ(counters.keys().size(), 4u);
    EXPECT_EQ(counters.overflow_packets(), 2u);
    // An overflow key is a default Key with only the direction set.
    accounting::Key overflow;
    overflow.direction = accounting::Direction::out;
    // Ends the test if the key is missing, since at() below would throw.
    ASSERT_TRUE(counters.keys().count(overflow));
    EXPECT_EQ(counters.keys().at(overflow).bytes, 300u);
    EXPECT_EQ(counters.keys().at(k).packets, 2u);

    // 1767072059 is 59 seconds into its minute, so the interval starts at 1767072000, which is
    // 05:20:00 UTC. The byte count needs more than 32 bits and must appear in full.
    EXPECT_EQ(accounting::insert_statement("gw-1", accounting::interval_start(1767072059, 60), out, {3, 1234567890123}),
              "INSERT INTO Traffic1 (GATEWAY,T1,LOCAL,REMOTE,DIR,PROTO,PORT,PACKETS,BYTES) VALUES "
              "('gw-1','2025-12-30 05:20:00','10.0.0.9','8.8.4.4','out',17,53,3,1234567890123) "
              "ON DUPLICATE KEY UPDATE PACKETS=PACKETS+VALUES(PACKETS),BYTES=BYTES+VALUES(BYTES)");
    // Several keys to a statement, at most kMostRows.
    accounting::InsertStatement statement("gw", 0);
    // The same key again and again: the statement does not merge equal keys, so the text holds one
    // tuple for each add.
    for (std::size_t i = 0; i < accounting::InsertStatement::kMostRows; ++i) statement.add(in, {1, 60});
    EXPECT_TRUE(statement.full());
    const std::string many = statement.take();
    // take() has emptied the statement, which is what lets the recorder use one object for many
    // statements.
    EXPECT_EQ(statement.rows(), 0u);
    const std::string tuple = "('gw','1970-01-01 00:00:00','8.8.4.4','','in',0,0,1,60)";
    std::string expected =
        "INSERT INTO Traffic1 (GATEWAY,T1,LOCAL,REMOTE,DIR,PROTO,PORT,PACKETS,BYTES) VALUES " + tuple;
    // Starts at 1 because the first tuple is already in expected.
    for (std::size_t i = 1; i < accounting::InsertStatement::kMostRows; ++i) expected += "," + tuple;
    EXPECT_EQ(many, expected + " ON DUPLICATE KEY UPDATE PACKETS=PACKETS+VALUES(PACKETS),BYTES=BYTES+VALUES(BYTES)");
    statement.add(out, {2, 80});
    // Both searches must give the same position, which shows that the reused statement has the
    // same beginning and that its first tuple is the new one, with nothing left over from the 25
    // before. The ON right after the tuple shows that it is also the only one.
    EXPECT_EQ(statement.take().find("VALUES ('gw','1970-01-01 00:00:00','10.0.0.9','8.8.4.4','out',17,53,2,80) ON"),
              many.find("VALUES ("));

    // The day sums: keys that differ only in the remote address become one
    // row of the interval's UTC day, without the remote address.
    accounting::KeyMap keys;
    accounting::Key other = out;
    other.remote.bytes[3] = 5;  // 8.8.4.5
    // out and other differ only in the remote address, so they merge: 3 + 1 = 4 packets and 300 +
    // 40 = 340 bytes. The key in has another local address and direction and keeps a row of its
    // own, hence two day rows.
    keys[out] = {3, 300};
    keys[other] = {1, 40};
    keys[in] = {2, 80};
    const auto days = accounting::day_keys(keys);
    accounting::Key day = out;
    day.remote = {};
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days.at(day).packets, 4u);
    EXPECT_EQ(days.at(day).bytes, 340u);
    // 1767139199 is the last second of 2025-12-30 in UTC. The interval starts at 23:59:00, so the
    // row must still carry that day. A conversion in local time could give another date.
    accounting::InsertStatement day_statement("gw", accounting::interval_start(1767139199, 60),
                                              accounting::Table::day);
    day_statement.add(day, days.at(day));
    EXPECT_EQ(day_statement.take(),
              "INSERT INTO TrafficDay1 (GATEWAY,DAY,LOCAL,DIR,PROTO,PORT,PACKETS,BYTES) VALUES "
              "('gw','2025-12-30','10.0.0.9','out',17,53,4,340) "
              "ON DUPLICATE KEY UPDATE PACKETS=PACKETS+VALUES(PACKETS),BYTES=BYTES+VALUES(BYTES)");

    // The last second of a day belongs to the interval that began at 0, and the next second opens
    // a new one.
    EXPECT_EQ(accounting::interval_start(86399, 86400), 0);
    EXPECT_EQ(accounting::interval_start(86400, 86400), 86400);

    for (const char* good : {"gw", "gw-1.example.org", "a_b"}) EXPECT_TRUE(accounting::valid_gateway(good)) << good;
    // Empty, one character over the limit of 64, a quote and a space.
    for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("gw'"), std::string("g w")})
        EXPECT_FALSE(accounting::valid_gateway(bad)) << bad;
}

// An interval's keys come out in the order of Traffic1's primary key: the
// texts' bytes ("10.0.0.10" before "10.0.0.9", '' first), then the
// direction's name, protocol and port.
TEST(Accounting, KeysInTheTablesOrder) {
    // An empty text leaves the family at 0, as in a key whose address was not kept.
    const auto address = [](const char* text) {
        accounting::Address a;
        if (*text) {
            a.family = std::strchr(text, ':') ? 6 : 4;
            EXPECT_EQ(inet_pton(a.family == 6 ? AF_INET6 : AF_INET, text, a.bytes), 1) << text;
        }
        return a;
    };
    using accounting::Direction;
    const struct {
        const char *local, *remote;
        Direction direction;
        std::uint8_t protocol;
        std::uint16_t port;
    } sorted[] = {
        {"", "", Direction::in, 0, 0},
        {"10.0.0.10", "8.8.8.8", Direction::in, 17, 53},
        {"10.0.0.9", "1.1.1.1", Direction::out, 6, 443},
        {"10.0.0.9", "8.8.8.8", Direction::in, 6, 443},
        {"10.0.0.9", "8.8.8.8", Direction::lan, 6, 443},
        {"10.0.0.9", "8.8.8.8", Direction::out, 6, 80},
        {"10.0.0.9", "8.8.8.8", Direction::out, 17, 53},
        {"fd00::1", "2001:db8::1", Direction::in, 6, 22},
    };
    accounting::IntervalCounters counters(100);
    // Added from last to first, so the order expected cannot come from the order of adding. The
    // test i-- > 0 compares before it decrements, which lets an unsigned index go down to 0 and
    // stop.
    for (std::size_t i = std::size(sorted); i-- > 0;)
        counters.add({address(sorted[i].local), address(sorted[i].remote), sorted[i].direction, sorted[i].protocol,
                      sorted[i].port},
                     100);
    const auto order = accounting::in_table_order(counters.keys());
    // Ends the test on a different size, because the loop below indexes sorted with order's
    // positions.
    ASSERT_EQ(order.size(), std::size(sorted));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const accounting::Key& k = order[i]->first;
        EXPECT_EQ(text(k.local) + " " + text(k.remote) + " " + accounting::direction_name(k.direction) + " " +
                      std::to_string(k.protocol) + " " + std::to_string(k.port),
                  std::string(sorted[i].local) + " " + sorted[i].remote + " " +
                      accounting::direction_name(sorted[i].direction) + " " + std::to_string(sorted[i].protocol) +
                      " " + std::to_string(sorted[i].port))
            << i;
    }
}

// Thousands of keys, some IPv6: the counters grow their table while packets
// wait to be counted, a reader in the middle sees every packet so far, and
// the keys beyond the limit go to the overflow keys in the order the packets
// came, as counting them one by one would.
TEST(Accounting, ManyKeysCountAsOneByOne) {
    using accounting::Direction;
    using accounting::Key;
    // Less than the 5000 hosts times 2 directions that the loop can produce, so the limit is
    // reached and overflow happens.
    constexpr std::size_t kLimit = 3000;
    accounting::IntervalCounters counters(kLimit);
    // The model: keys by their bytes, the first kLimit distinct ones kept.
    std::map<std::string, accounting::Counts> model;
    // Counts the ordinary keys alone. model.size() would not do for the limit, as the model holds
    // the overflow keys too.
    std::size_t regular = 0;
    std::uint64_t overflow = 0;
    // Two keys are the same to the model only if every byte of the objects matches, including any
    // padding and the address bytes that an IPv4 address does not use.
    const auto bytes_of = [](const Key& k) { return std::string(reinterpret_cast<const char*>(&k), sizeof k); };
    // Equal sizes, and each key found in the model, together mean that both hold the same set of
    // keys. A failed ASSERT leaves only this lambda, not the test.
    const auto check = [&] {
        const accounting::KeyMap& keys = counters.keys();
        ASSERT_EQ(keys.size(), model.size());
        for (const auto& [key, counts] : keys) {
            const auto m = model.find(bytes_of(key));
            ASSERT_NE(m, model.end());
            EXPECT_EQ(counts.packets, m->second.packets);
            EXPECT_EQ(counts.bytes, m->second.bytes);
        }
        EXPECT_EQ(counters.overflow_packets(), overflow);
    };
    // A fixed seed gives the same packets on each run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, which is defined for unsigned types.
    std::uint32_t r = 12345;
    for (std::uint32_t i = 0; i < 40000; ++i) {
        r = r * 1103515245 + 12345;
        Key k;
        // Taken from above the low 8 bits, because the low bits of such a generator repeat after a
        // short period.
        const std::uint32_t host = (r >> 8) % 5000;
        // One host number in five is IPv6, so both families share the table.
        k.local.family = k.remote.family = host % 5 == 0 ? 6 : 4;
        k.local.bytes[0] = k.local.family == 6 ? 0xfd : 10;
        // host is below 5000, so two bytes hold it whole and different hosts have different
        // addresses.
        k.local.bytes[2] = static_cast<std::uint8_t>(host >> 8);
        k.local.bytes[3] = static_cast<std::uint8_t>(host);
        k.remote.bytes[0] = 8;
        k.direction = (r >> 4) % 2 ? Direction::in : Direction::out;
        k.protocol = 17;
        k.port = 53;
        // Sizes from 40 to 1439, so that a count added to the wrong key is likely to show in the
        // bytes as well.
        const std::uint32_t size = 40 + r % 1400;
        counters.add(k, size);
        // The model decides by itself, packet by packet, whether this key has a place. A key that
        // got one keeps it after the limit is reached, as in the counters.
        auto m = model.find(bytes_of(k));
        if (m == model.end()) {
            if (regular < kLimit) {
                ++regular;
                m = model.emplace(bytes_of(k), accounting::Counts{}).first;
            } else {
                ++overflow;
                Key o;
                o.direction = k.direction;
                // Creates the overflow key with zero counts the first time, and afterwards returns
                // the existing entry unchanged.
                m = model.try_emplace(bytes_of(o)).first;
            }
        }
        ++m->second.packets;
        m->second.bytes += size;
        // Counting goes on after this reading, so the test also shows that looking at the counters
        // midway does not disturb them.
        if (i == 1000) check();  // a packet count that leaves some waiting
    }
    check();
    // Shows that the run did reach the limit. Otherwise the comparison would say nothing about
    // overflow.
    EXPECT_EQ(regular, kLimit);
    EXPECT_GT(overflow, 0u);
    counters.clear();
    EXPECT_TRUE(counters.empty());
    // Read again after clear(), so a packet still waiting to be counted would show up here.
    EXPECT_EQ(counters.keys().size(), 0u);
}

}  // namespace
