// The packet view and summary on exact-size buffers, VLAN tags, the filter
// and its address ranges, the statement text and the end of a capture loop
// bounded by a last ordinal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/filter.h"
#include "capture/loop.h"
#include "frames.h"
#include "support.h"

namespace {

using frames::Bytes;
using testsupport::TempDir;

// Local time follows TZ, and tzset() makes a change take effect. The variable belongs to the whole
// process, so each test that checks dates sets its zone first.
void use_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// The first n bytes of a frame in a buffer of exactly n bytes, so that any
// read past them is a heap overflow for AddressSanitizer.
struct Truncated {
    // n may be at most frame.size(), as the range is copied without a check.
    Truncated(const Bytes& frame, std::size_t n) : bytes(frame.begin(), frame.begin() + n) {}
    // The view points into bytes, so the Truncated must outlive it. A temporary passed straight to
    // summarize() lasts until the end of that full expression, which is long enough. The default
    // of 14 is the length of an untagged Ethernet header.
    capture::PacketView view(std::size_t link_header = 14) const {
        return capture::PacketView(bytes.data(), bytes.size(), link_header);
    }
    std::vector<std::uint8_t> bytes;
};

// Offsets count from the end of the link header. With 6 bytes captured, header 2 and offset 1,
// reading starts at byte 3: u8 is 0x02, be16 takes bytes 3 and 4 for 0x0203, and be32 would need
// byte 6, which is not there. The SIZE_MAX rows catch a bounds check that adds: SIZE_MAX - 1 plus
// a width of 2 wraps to 0 and would look in range.
TEST(PacketView, ReadsOnlyCapturedBytes) {
    const Bytes data = {0x45, 0x00, 0x01, 0x02, 0x03, 0x04};
    struct Case {
        std::size_t captured, link_header, offset;
        std::optional<std::uint8_t> u8;
        std::optional<std::uint16_t> be16;
        std::optional<std::uint32_t> be32;
    } cases[] = {
        {6, 0, 0, 0x45, 0x4500, 0x45000102},
        {6, 2, 0, 0x01, 0x0102, 0x01020304},
        {6, 2, 1, 0x02, 0x0203, std::nullopt},
        {6, 2, 3, 0x04, std::nullopt, std::nullopt},
        {6, 2, 4, std::nullopt, std::nullopt, std::nullopt},
        {6, 6, 0, std::nullopt, std::nullopt, std::nullopt},
        {3, 14, 0, std::nullopt, std::nullopt, std::nullopt},  // shorter than the link header
        {0, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {6, 0, SIZE_MAX, std::nullopt, std::nullopt, std::nullopt},
        {6, 0, SIZE_MAX - 1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Truncated t(data, c.captured);
        const capture::PacketView v = t.view(c.link_header);
        SCOPED_TRACE(testing::Message() << "captured " << c.captured << " link " << c.link_header << " offset "
                                        << c.offset);
        EXPECT_EQ(v.u8(c.offset), c.u8);
        EXPECT_EQ(v.be16(c.offset), c.be16);
        EXPECT_EQ(v.be32(c.offset), c.be32);
    }
}

// A length of 0 and no length are different answers: raw IP has no link header yet is supported,
// while nullopt makes PacketSource::open() refuse the link type.
TEST(PacketView, LinkHeaderLengths) {
    EXPECT_EQ(capture::link_header_length(DLT_EN10MB), 14u);
    EXPECT_EQ(capture::link_header_length(DLT_LINUX_SLL), 16u);
    EXPECT_EQ(capture::link_header_length(DLT_LINUX_SLL2), 20u);
    EXPECT_EQ(capture::link_header_length(DLT_RAW), 0u);
    EXPECT_EQ(capture::link_header_length(DLT_NULL), 4u);
    EXPECT_EQ(capture::link_header_length(DLT_LOOP), 4u);
    EXPECT_EQ(capture::link_header_length(DLT_IEEE802_11), std::nullopt);
    EXPECT_EQ(capture::link_header_length(DLT_PPP), std::nullopt);
}

// Every cut of a frame: no summary while a field is missing, the whole
// summary from the first length that holds every field on.
TEST(Summary, TruncatedAtEveryLength) {
    // complete is the link header, the IP header and, for TCP, the four bytes of ports. Two option
    // words make the IP header 20 + 2 * 4 = 28 bytes, so that summary needs 14 + 28 + 4 = 46. With
    // header length 0 ports are still expected from 34 bytes on, so they come from within the 20
    // bytes already required.
    struct Case {
        const char* what;
        frames::Ipv4 packet;
        std::size_t complete;  // captured bytes from which the summary exists
    } cases[] = {
        {"TCP", {}, 14 + 20 + 4},
        {"TCP with options", {.option_words = 2}, 14 + 28 + 4},
        {"UDP", {.protocol = 17}, 14 + 20},
        {"ICMP", {.protocol = 1, .payload = 8}, 14 + 20},
        {"TCP with header length 0", {.header_words = 0}, 14 + 20},
    };
    for (const Case& c : cases) {
        const Bytes frame = frames::frame(frames::ipv4(c.packet));
        // Both ends count: n = 0 is an empty buffer, and n = frame.size() is the uncut frame.
        for (std::size_t n = 0; n <= frame.size(); ++n) {
            SCOPED_TRACE(testing::Message() << c.what << " cut at " << n);
            const auto s = capture::summarize(Truncated(frame, n).view());
            // Checks both directions at once: a summary that comes too early fails just as one
            // that comes too late. Lengths that rightly give none are then skipped, as there are
            // no fields to compare.
            ASSERT_EQ(s.has_value(), n >= c.complete);
            if (!s) continue;
            EXPECT_EQ(s->protocol, c.packet.protocol);
            EXPECT_STREQ(s->source, "10.0.0.1");
            EXPECT_STREQ(s->destination, "192.168.0.5");
            EXPECT_EQ(s->has_ports, c.packet.protocol == 6);
        }
    }
}

TEST(Summary, Fields) {
    const Bytes frame = frames::frame(frames::ipv4({.source = "172.16.254.1",
                                                    .destination = "192.168.255.255",
                                                    .total_length = 65535,
                                                    .option_words = 1,
                                                    .source_port = 65535,
                                                    .destination_port = 0}));
    const auto s = capture::summarize(Truncated(frame, frame.size()).view());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->total_length, 65535);
    EXPECT_STREQ(s->source, "172.16.254.1");
    EXPECT_STREQ(s->destination, "192.168.255.255");
    EXPECT_EQ(s->source_address, 0xac10fe01u);
    EXPECT_EQ(s->destination_address, 0xc0a8ffffu);
    EXPECT_TRUE(s->has_ports);
    EXPECT_EQ(s->source_port, 65535);
    EXPECT_EQ(s->destination_port, 0);

    for (const Bytes& other :
         {frames::frame(frames::arp(), DLT_EN10MB, 0x0806), frames::frame(frames::ipv6_udp(), DLT_EN10MB, 0x86dd)})
        EXPECT_FALSE(capture::summarize(Truncated(other, other.size()).view()));
}

// What the link-layer header says decides for Ethernet: the type behind up to
// two tags must be IPv4, whatever the payload's first byte. The other link
// types keep to the version field. Every frame is also cut at every length:
// no summary until the ports are captured, and nothing read past the cut.
TEST(Summary, EthernetTypeAndVlanTags) {
    const Bytes tcp = frames::ipv4({}), v6 = frames::ipv6_udp();
    // The rows pair a payload with a type that may contradict it. An Ethernet type of IPv4 is
    // necessary but not sufficient, as the row with IPv6 bytes shows: the version must agree too.
    // 0x0040 is below 0x0600, so it is a length, not a type.
    const struct {
        const char* what;
        Bytes frame;
        int link_type;
        bool ipv4;
    } cases[] = {
        {"untagged", frames::tagged_frame(tcp, {0x0800}), DLT_EN10MB, true},
        {"802.1Q", frames::tagged_frame(tcp, {0x8100, 0x0800}), DLT_EN10MB, true},
        {"802.1ad", frames::tagged_frame(tcp, {0x88a8, 0x0800}), DLT_EN10MB, true},
        {"802.1ad then 802.1Q", frames::tagged_frame(tcp, {0x88a8, 0x8100, 0x0800}), DLT_EN10MB, true},
        {"two 802.1Q", frames::tagged_frame(tcp, {0x8100, 0x8100, 0x0800}), DLT_EN10MB, true},
        {"three tags", frames::tagged_frame(tcp, {0x8100, 0x8100, 0x8100, 0x0800}), DLT_EN10MB, false},
        {"IPv4 bytes typed IPv6", frames::tagged_frame(tcp, {0x86dd}), DLT_EN10MB, false},
        {"IPv4 bytes typed ARP behind a tag", frames::tagged_frame(tcp, {0x8100, 0x0806}), DLT_EN10MB, false},
        {"IPv4 bytes behind an 802.3 length", frames::tagged_frame(tcp, {0x0040}), DLT_EN10MB, false},
        {"IPv6 bytes typed IPv4", frames::tagged_frame(v6, {0x8100, 0x0800}), DLT_EN10MB, false},
        {"cooked, IPv4 bytes typed IPv6", frames::frame(tcp, DLT_LINUX_SLL, 0x86dd), DLT_LINUX_SLL, true},
        {"raw", frames::frame(tcp, DLT_RAW), DLT_RAW, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // view(0) leaves the link header in the view, because here summarize() has to read the
        // types and tags itself and find where the IP header starts.
        const auto whole = capture::summarize(Truncated(c.frame, c.frame.size()).view(0), c.link_type);
        ASSERT_EQ(whole.has_value(), c.ipv4);
        if (whole) {
            EXPECT_STREQ(whole->destination, "192.168.0.5");
            EXPECT_EQ(whole->destination_port, 80);
        }
        // The size difference is the link header with its tags. For one tag that is 14 + 4 = 18,
        // so the summary appears at 18 + 20 + 4 = 42 bytes. The value matters only in rows with
        // ipv4 set, whose payload is tcp.
        const std::size_t complete = c.frame.size() - tcp.size() + 20 + 4;
        for (std::size_t n = 0; n < c.frame.size(); ++n) {
            const auto cut = capture::summarize(Truncated(c.frame, n).view(0), c.link_type);
            EXPECT_EQ(cut.has_value(), c.ipv4 && n >= complete) << "cut at " << n;
        }
    }
    // The very frame accepted as Ethernet in the first row gives nothing under a link type without
    // a known header length.
    EXPECT_FALSE(capture::summarize(Truncated(cases[0].frame, cases[0].frame.size()).view(0), DLT_IEEE802_11));
}

// The default local network, 192.168.0.0/16, on the summaries of real
// frames: the destination alone decides. A recorder of every packet keeps
// each, IPv4 or not.
TEST(Filter, LanBoundByDestination) {
    const struct {
        const char* source;
        const char* destination;
        bool lan;
    } cases[] = {
        {"10.0.0.1", "192.168.0.5", true},      {"10.0.0.1", "192.168.0.0", true},
        {"10.0.0.1", "192.168.255.255", true},  {"10.0.0.1", "192.169.0.1", false},
        {"10.0.0.1", "10.192.168.1", false},    {"10.0.0.1", "193.168.0.1", false},
        {"10.0.0.1", "255.255.255.255", false}, {"10.0.0.1", "192.16.8.1", false},
        {"10.0.0.1", "19.2.168.1", false},      {"10.0.0.1", "0.0.0.0", false},
        {"192.168.0.9", "10.0.0.1", false},     {"192.168.0.9", "192.168.0.1", true},
    };
    const capture::Lan lan;
    for (const auto& c : cases) {
        const Bytes frame = frames::frame(frames::ipv4({.source = c.source, .destination = c.destination}));
        const auto s = capture::summarize(Truncated(frame, frame.size()).view());
        ASSERT_TRUE(s);
        EXPECT_EQ(capture::passes(capture::Keep::lan_bound_ipv4, lan, &*s), c.lan)
            << c.source << " to " << c.destination;
        EXPECT_TRUE(capture::passes(capture::Keep::every_packet, lan, &*s));
    }
    // A null summary stands for a packet that is not IPv4: it has no destination to test, so only
    // the recorder of every packet keeps it.
    EXPECT_FALSE(capture::passes(capture::Keep::lan_bound_ipv4, lan, nullptr));
    EXPECT_TRUE(capture::passes(capture::Keep::every_packet, lan, nullptr));
}

TEST(Filter, AddressRanges) {
    const struct {
        capture::AddressRange range;
        std::uint32_t address;
        bool contained;
    } cases[] = {
        {{0xc0a80000, 16}, 0xc0a80000, true},  {{0xc0a80000, 16}, 0xc0a8ffff, true},
        {{0xc0a80000, 16}, 0xc0a7ffff, false}, {{0xc0a80000, 16}, 0xc0a90000, false},
        {{0x0a000000, 8}, 0x0a123456, true},   {{0x0a000000, 8}, 0x0b000000, false},
        {{0xc0a84d01, 32}, 0xc0a84d01, true},  {{0xc0a84d01, 32}, 0xc0a84d00, false},
        {{0x00000000, 0}, 0x00000000, true},   {{0x00000000, 0}, 0xffffffff, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.contains(c.address), c.contained)
            << std::hex << c.range.network << "/" << std::dec << c.range.prefix << " " << std::hex << c.address;

    const capture::Lan two({{0x0a000000, 8}, {0xc0a84d01, 32}});
    EXPECT_TRUE(two.contains(0x0a010203));
    EXPECT_TRUE(two.contains(0xc0a84d01));
    EXPECT_FALSE(two.contains(0xc0a80005));
    EXPECT_FALSE(capture::Lan(std::vector<capture::AddressRange>{}).contains(0xc0a80005));
}

TEST(Filter, ParsesAddressRanges) {
    const struct {
        const char* text;
        std::optional<capture::AddressRange> range;
    } cases[] = {
        {"192.168.0.0/16", capture::AddressRange{0xc0a80000, 16}},
        {"10.0.0.0/8", capture::AddressRange{0x0a000000, 8}},
        {"172.16.0.0/12", capture::AddressRange{0xac100000, 12}},
        {"192.168.77.1/32", capture::AddressRange{0xc0a84d01, 32}},
        {"0.0.0.0/0", capture::AddressRange{0, 0}},
        {"10.1.2.3/8", std::nullopt},  // host bits set
        {"192.168.0.0", std::nullopt},
        {"192.168.0.0/", std::nullopt},
        {"192.168.0.0/33", std::nullopt},
        {"192.168.0.0/-1", std::nullopt},
        {"192.168.0.0/+8", std::nullopt},
        {"192.168.0.0/016", std::nullopt},
        {"192.168.0.0/16x", std::nullopt},
        {"192.168.0/16", std::nullopt},
        {"300.168.0.0/16", std::nullopt},
        {" 10.0.0.0/8", std::nullopt},
        {"10.0.0.0 /8", std::nullopt},
        {"/8", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = capture::AddressRange::parse(c.text);
        // Must stop the case on a mismatch, because the comparisons below dereference both
        // optionals.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (!range) continue;
        EXPECT_EQ(range->network, c.range->network);
        EXPECT_EQ(range->prefix, c.range->prefix);
    }
}

// Builds the statement for one packet at the instant when, in seconds since the epoch. The date
// comes out in local time, so callers set the zone first, and packet must be one that summarize()
// accepts. The returned length excludes the terminating NUL.
std::string statement_of(const frames::Ipv4& packet, std::int64_t when) {
    const Bytes frame = frames::frame(frames::ipv4(packet));
    const auto s = capture::summarize(Truncated(frame, frame.size()).view());
    capture::ClockText clock;
    clock.set(when);
    char text[capture::kLineSize];
    const std::size_t length = capture::insert_statement(*s, clock, text);
    EXPECT_EQ(length, std::strlen(text));
    return {text, length};
}

TEST(Statement, ValuesInColumnOrder) {
    use_utc();
    const std::int64_t march7 = frames::utc(2003, 3, 7, 9, 5, 3);
    // N1 is the total length of the IP packet: 20 bytes of IP header, 20 of TCP header and 20 of
    // payload make 60. The UDP case below gives 20 + 8 + 48 = 76.
    EXPECT_EQ(statement_of({.payload = 20}, march7),
              "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES "
              "('2003-03-07',60,'10.0.0.1','192.168.0.5',6,'TCP','4096','80')");
    // Ports are kept for TCP alone. For other protocols PS and PD are empty strings, not NULL,
    // although a UDP packet does carry ports.
    EXPECT_EQ(
        statement_of({.source = "192.168.0.9", .destination = "192.168.0.1", .protocol = 17, .payload = 48}, march7),
        "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES "
        "('2003-03-07',76,'192.168.0.9','192.168.0.1',17,'UDP','','')");
    EXPECT_EQ(
        statement_of(
            {.source = "255.255.255.255", .destination = "192.168.255.255", .protocol = 255, .total_length = 65535},
            frames::utc(2003, 12, 25, 23, 59, 58)),
        "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES "
        "('2003-12-25',65535,'255.255.255.255','192.168.255.255',255,'OTHER','','')");
}

TEST(ClockText, OneInstantInLocalTime) {
    use_utc();
    capture::ClockText clock;
    clock.set(frames::utc(2003, 3, 7, 9, 5, 3));
    EXPECT_STREQ(clock.date(), "07.03.2003");
    EXPECT_STREQ(clock.time(), "09:05:03");
    clock.set(frames::utc(2004, 1, 1, 0, 0, 0));
    EXPECT_STREQ(clock.date(), "01.01.2004");
    EXPECT_STREQ(clock.time(), "00:00:00");
    // EST5 is five hours behind UTC with no daylight saving, so one second past midnight on 1
    // January becomes 19:00:01 on 31 December: day, month and year all have to change together.
    setenv("TZ", "EST5", 1);
    tzset();
    clock.set(frames::utc(2004, 1, 1, 0, 0, 1));
    EXPECT_STREQ(clock.date(), "31.12.2003");
    EXPECT_STREQ(clock.time(), "19:00:01");
    // Later tests in the same process would otherwise inherit the other zone.
    use_utc();
}

// A loop bounded by a last ordinal ends after it with the closing sequence
// (the programs set no bound: their 64-bit counter never ends a capture).
TEST(CaptureLoop, EndsAtTheLastOrdinal) {
    use_utc();
    TempDir dir;
    // Five records against a bound of 3 leave two unread, so the end must come from the bound and
    // not from the end of the file. Their second is 0, and a replay takes its time from the file,
    // hence the 1970 date in the expected log.
    std::vector<frames::Record> records(5, frames::Record{frames::frame(frames::ipv4({.protocol = 17})), 0});
    frames::write_capture(dir.file("in.pcap"), records);
    // Named strings rather than temporaries: the recorder keeps the path pointer it is given and
    // uses it again when it checks or reopens the log.
    const std::string capture_file = dir.file("in.pcap"), log_path = dir.file("log");

    auto source = capture::PacketSource::open("pktlogA", capture_file.c_str(), true);
    ASSERT_TRUE(source);
    auto log = capture::LogRecorder::open(capture::kLogVariants[0], log_path.c_str());
    ASSERT_TRUE(log);
    std::FILE* console = std::tmpfile();
    ASSERT_TRUE(console);
    EXPECT_EQ(capture::run_capture(*source, *log, {.last_ordinal = 3, .console = console}), 0);

    // The stream was last written to, and C requires a repositioning call before it may be read.
    // One byte of text is held back for the NUL.
    std::rewind(console);
    char text[256] = "";
    text[std::fread(text, 1, sizeof text - 1, console)] = '\0';
    std::fclose(console);
    EXPECT_STREQ(text, "1\n  \n2\n  \n3\n  \nNumber of packets = 3\n");
    // 28 is the 20-byte IP header plus the 8-byte UDP header, with no payload. The recorder writes
    // with write() and no buffer of its own, so the lines can be read back while log still exists.
    const std::string line = "01.01.1970  00:00:00  28  10.0.0.1  192.168.0.5  17  UDP  \n";
    EXPECT_EQ(testsupport::read_file(log_path), line + line + line);
}

}  // namespace
