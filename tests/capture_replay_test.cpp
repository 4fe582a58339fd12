// The log recorders replaying capture files written through libpcap: console
// and log compared byte for byte, with date and time from each packet's
// recorded timestamp (TZ=UTC).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using frames::Bytes;
using frames::Ipv4;
using frames::Record;
using testsupport::TempDir;

// Feeds synthetic packets to the recorder programs and compares their console text, log bytes and
// exit status with literal expectations. Tests build records with at() and ip(), and replay()
// writes them to a capture file, runs one program on it and returns what it printed and logged.
// Three tests share the list in examples(), so a record added or moved there changes their
// ordinals, packet counts and expected logs together. Times are seconds since 1970 and come out as
// written only because replay() runs the programs in UTC.
const std::int64_t kMarch7 = frames::utc(2003, 3, 7, 9, 5, 3);

// Takes a finished frame, so a test can choose the link type, the Ethernet type or the tags
// itself; ip() covers the plain IPv4 case.
Record at(std::int64_t when, const Bytes& frame) {
    return Record{frame, when};
}
// Uses the default framing of frames::frame, which fits replay()'s default of DLT_EN10MB. For
// another link type, build the frame with that type and pass it to at().
Record ip(const Ipv4& packet, std::int64_t when = kMarch7) {
    return at(when, frames::frame(frames::ipv4(packet)));
}

// Console text for n packets: the ordinal on one line, then a line of two spaces. For n = 2 it is
// "1\n  \n2\n  \n"; for 0 it is empty.
std::string ordinals(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\n  \n";
    return out;
}

// Holds the log as text rather than as a path, because the directory it was written in is local to
// replay().
struct Replay {
    testsupport::Result result;
    std::string log;
};

// Writes the records to a capture file and replays it with program and
// options.
Replay replay(const std::string& program, const std::vector<Record>& records, int link_type = DLT_EN10MB,
              const std::vector<std::string>& options = {}) {
    // A new directory for each call: the recorders append to an existing log, so a shared path
    // would mix the lines of several runs.
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), records, link_type);
    testsupport::RunOptions run_options;
    // Without a fixed zone the dates and times in the log would shift with the machine's local
    // time.
    run_options.env = {"TZ=UTC"};
    std::vector<std::string> argv = {testsupport::bin(program)};
    argv.insert(argv.end(), options.begin(), options.end());
    // The order matters: options first, then -r with the capture file, and the log path as the
    // last argument.
    argv.insert(argv.end(), {"-r", dir.file("in.pcap"), dir.file("log")});
    Replay r;
    r.result = testsupport::run(argv, run_options);
    // Read only after run() has returned the program's result, when the log is complete.
    r.log = testsupport::read_file(dir.file("log"));
    return r;
}

// One packet of each kind the summary tells apart, to LAN and other
// destinations, at three instants.
const std::vector<Record>& examples() {
    static const std::vector<Record> records = {
        ip({.payload = 20}),  // the worked example: 60 bytes, 10.0.0.1:4096 -> 192.168.0.5:80
        ip({.source = "192.168.0.9", .destination = "192.168.0.1", .protocol = 17, .payload = 48}),
        ip({.destination = "192.168.1.7", .protocol = 1, .payload = 64}),
        ip({.destination = "192.168.0.0", .option_words = 1, .source_port = 5000, .destination_port = 22}),
        // A non-first fragment: its data is read as the ports (0xabab).
        ip({.source = "10.0.0.2", .destination = "192.168.255.255", .fragment_offset = 100, .payload = 32}),
        at(kMarch7, frames::frame(frames::arp(), DLT_EN10MB, 0x0806)),
        at(kMarch7, frames::frame(frames::ipv6_udp(), DLT_EN10MB, 0x86dd)),
        ip({.destination = "192.169.0.1", .protocol = 17}),
        ip({.destination = "10.192.168.1", .protocol = 17}),
        ip({.destination = "193.168.0.1", .protocol = 17}),
        ip({.destination = "255.255.255.255", .protocol = 17}),
        ip({.source = "192.168.1.7", .destination = "10.0.0.1", .source_port = 1025, .destination_port = 443}),
        ip({.destination = "192.168.1.7"}, frames::utc(2003, 12, 25, 23, 59, 58)),
        ip({.destination = "192.168.1.7", .protocol = 17}, frames::utc(2004, 1, 1, 0, 0, 0)),
    };
    return records;
}

// pktlogA filters nothing: the ARP and IPv6 frames also get a line each, with the fixed "strange"
// text in place of the packet's columns.
TEST(CaptureReplay, PktlogARecordsEveryPacket) {
    const Replay r = replay("pktlogA", examples());
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out, "Main!\n" + ordinals(14) + "Number of packets = 14\n");
    EXPECT_EQ(r.result.err, "");
    // The third column is the IPv4 total length: 20 + 20 + 20 = 60 for the first packet, 20 + 8 +
    // 48 = 76 for the second. The fragment has no TCP header of its own, so it is 20 + 32 = 52,
    // and its data 0xabab shows up as port 43947 twice.
    EXPECT_EQ(r.log,
              "07.03.2003  09:05:03  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \n"
              "07.03.2003  09:05:03  76  192.168.0.9  192.168.0.1  17  UDP  \n"
              "07.03.2003  09:05:03  84  10.0.0.1  192.168.1.7  1  OTHER  \n"
              "07.03.2003  09:05:03  44  10.0.0.1  192.168.0.0  6  TCP  5000  22  \n"
              "07.03.2003  09:05:03  52  10.0.0.2  192.168.255.255  6  TCP  43947  43947  \n"
              "07.03.2003  09:05:03  strange  wrong  IP4  packet  STRANGE\n"
              "07.03.2003  09:05:03  strange  wrong  IP4  packet  STRANGE\n"
              "07.03.2003  09:05:03  28  10.0.0.1  192.169.0.1  17  UDP  \n"
              "07.03.2003  09:05:03  28  10.0.0.1  10.192.168.1  17  UDP  \n"
              "07.03.2003  09:05:03  28  10.0.0.1  193.168.0.1  17  UDP  \n"
              "07.03.2003  09:05:03  28  10.0.0.1  255.255.255.255  17  UDP  \n"
              "07.03.2003  09:05:03  40  192.168.1.7  10.0.0.1  6  TCP  1025  443  \n"
              "25.12.2003  23:59:58  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \n"
              "01.01.2004  00:00:00  28  10.0.0.1  192.168.1.7  17  UDP  \n");
}

TEST(CaptureReplay, LanRecordersKeepLanBoundIpv4) {
    const struct {
        const char* program;
        std::string log;
    } cases[] = {
        {"pktlogB",
         "07.03.2003  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \n"
         "07.03.2003  76  192.168.0.9  192.168.0.1  17  UDP  \n"
         "07.03.2003  84  10.0.0.1  192.168.1.7  1  OTHER  \n"
         "07.03.2003  44  10.0.0.1  192.168.0.0  6  TCP  5000  22  \n"
         "07.03.2003  52  10.0.0.2  192.168.255.255  6  TCP  43947  43947  \n"
         "25.12.2003  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \n"
         "01.01.2004  28  10.0.0.1  192.168.1.7  17  UDP  \n"},
        {"pktlogC",
         "07.03.2003  09:05:03  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \r\n"
         "07.03.2003  09:05:03  76  192.168.0.9  192.168.0.1  17  UDP  \r\n"
         "07.03.2003  09:05:03  84  10.0.0.1  192.168.1.7  1  OTHER  \r\n"
         "07.03.2003  09:05:03  44  10.0.0.1  192.168.0.0  6  TCP  5000  22  \r\n"
         "07.03.2003  09:05:03  52  10.0.0.2  192.168.255.255  6  TCP  43947  43947  \r\n"
         "25.12.2003  23:59:58  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \r\n"
         "01.01.2004  00:00:00  28  10.0.0.1  192.168.1.7  17  UDP  \r\n"},
        {"pktlogD",
         "07.03.2003  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \r\n"
         "07.03.2003  76  192.168.0.9  192.168.0.1  17  UDP  \r\n"
         "07.03.2003  84  10.0.0.1  192.168.1.7  1  OTHER  \r\n"
         "07.03.2003  44  10.0.0.1  192.168.0.0  6  TCP  5000  22  \r\n"
         "07.03.2003  52  10.0.0.2  192.168.255.255  6  TCP  43947  43947  \r\n"
         "25.12.2003  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \r\n"
         "01.01.2004  28  10.0.0.1  192.168.1.7  17  UDP  \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Replay r = replay(c.program, examples());
        EXPECT_EQ(r.result.status, 0);
        // The console numbers and counts all 14 packets, although only seven reach the log.
        EXPECT_EQ(r.result.out, "Main!\n" + ordinals(14) + "Number of packets = 14\n");
        EXPECT_EQ(r.log, c.log);
    }
}

// A frame cut at every length from 0 to its whole size, in one file: while
// the captured bytes miss a field the summary reads, the packet is handled
// as non-IPv4; never is a field read past them.
TEST(CaptureReplay, TruncatedFrames) {
    const struct {
        const char* what;
        Ipv4 packet;
        // Captured bytes needed before the packet counts as IPv4. With TCP that is 14 of Ethernet,
        // 28 of IPv4 header including two option words, and 4 for the ports, 46 in all. UDP needs
        // 34, since its ports are not logged.
        std::size_t complete;
        // Carries no line ending, because pktlogA and pktlogC end the same line differently.
        const char* line;
    } cases[] = {
        {"TCP with options",
         {.option_words = 2, .payload = 6},
         14 + 28 + 4,
         "07.03.2003  09:05:03  54  10.0.0.1  192.168.0.5  6  TCP  4096  80  "},
        {"UDP", {.protocol = 17, .payload = 4}, 14 + 20, "07.03.2003  09:05:03  32  10.0.0.1  192.168.0.5  17  UDP  "},
    };
    const std::string strange = "07.03.2003  09:05:03  strange  wrong  IP4  packet  STRANGE\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes frame = frames::frame(frames::ipv4(c.packet));
        std::vector<Record> records;
        std::string log_a, log_c;
        // The bound is inclusive, so the list runs from an empty capture to the uncut frame and
        // has frame.size() + 1 records.
        for (std::size_t n = 0; n <= frame.size(); ++n) {
            // The frame is passed whole and n limits the captured bytes. The expected length stays
            // 54 even when only 46 bytes are captured, so it has to come from the IPv4 header and
            // not from the capture size.
            records.push_back(Record{frame, kMarch7, 0, n});
            // For TCP, n = 45 still gives the strange line and n = 46 the full one.
            log_a += n < c.complete ? strange : std::string(c.line) + "\n";
            // pktlogC writes nothing for a frame that is cut too short, so its log starts at the
            // first complete one.
            if (n >= c.complete) log_c += std::string(c.line) + "\r\n";
        }
        const int count = static_cast<int>(records.size());
        const Replay a = replay("pktlogA", records), pc = replay("pktlogC", records);
        EXPECT_EQ(a.result.out, "Main!\n" + ordinals(count) + "Number of packets = " + std::to_string(count) + "\n");
        EXPECT_EQ(a.log, log_a);
        // Both programs number each record, even the one with no bytes, so their consoles agree
        // while their logs differ.
        EXPECT_EQ(pc.result.out, a.result.out);
        EXPECT_EQ(pc.log, log_c);
    }
}

// The link-layer header length follows the capture's link type.
TEST(CaptureReplay, LinkTypes) {
    // One IPv4 packet is wrapped for each link type, so the expected log is the same whatever
    // header precedes it.
    const Bytes packet = frames::ipv4({.payload = 20});
    for (int type : {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW, DLT_NULL}) {
        SCOPED_TRACE(type);
        // The same type must go to frame() and to replay(), or the header and the file's label
        // would disagree. The IPv6 frame needs its Ethernet type 0x86dd given; DLT_RAW has no link
        // header, so there only the packet itself tells IPv6 from IPv4.
        const Replay r = replay(
            "pktlogA",
            {at(kMarch7, frames::frame(packet, type)), at(kMarch7, frames::frame(frames::ipv6_udp(), type, 0x86dd))},
            type);
        EXPECT_EQ(r.result.status, 0);
        EXPECT_EQ(r.log,
                  "07.03.2003  09:05:03  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \n"
                  "07.03.2003  09:05:03  strange  wrong  IP4  packet  STRANGE\n");
    }
}

// VLAN-tagged Ethernet frames are read like untagged ones; a frame whose type
// (behind its tags) is not IPv4 is not IPv4, whatever its payload.
TEST(CaptureReplay, VlanTaggedFrames) {
    const Bytes tcp = frames::ipv4({.payload = 20});
    // The last value in each list is the type of the payload, the ones before it are tags. One and
    // two tags are read through; three are not. The next two carry a valid IPv4 packet under
    // another type, and the last claims 0x0800 over an IPv6 packet, so both the type and the
    // content have to say IPv4.
    const std::vector<Record> records = {
        at(kMarch7, frames::tagged_frame(tcp, {0x8100, 0x0800})),
        at(kMarch7, frames::tagged_frame(tcp, {0x88a8, 0x8100, 0x0800})),
        at(kMarch7, frames::tagged_frame(tcp, {0x8100, 0x8100, 0x8100, 0x0800})),
        at(kMarch7, frames::tagged_frame(tcp, {0x86dd})),
        at(kMarch7, frames::tagged_frame(tcp, {0x8100, 0x0806})),
        at(kMarch7, frames::tagged_frame(frames::ipv6_udp(), {0x8100, 0x0800})),
    };
    const std::string line = "07.03.2003  09:05:03  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  ";
    const std::string strange = "07.03.2003  09:05:03  strange  wrong  IP4  packet  STRANGE\n";
    const Replay a = replay("pktlogA", records), c = replay("pktlogC", records);
    EXPECT_EQ(a.result.status, 0);
    // Two readable frames, then four strange ones, in the order of the records.
    EXPECT_EQ(a.log, line + "\n" + line + "\n" + strange + strange + strange + strange);
    EXPECT_EQ(c.log, line + "\r\n" + line + "\r\n");
    EXPECT_EQ(c.result.out, "Main!\n" + ordinals(6) + "Number of packets = 6\n");
}

// A capture file's seconds are unsigned 32-bit: the dates go on past 2038
// up to 2106.
TEST(CaptureReplay, DatesUpTo2106) {
    const Bytes frame = frames::frame(frames::ipv4({.protocol = 17}));
    // The first two times are one second apart across the signed 32-bit limit: 03:14:07 must be
    // followed by 03:14:08, where a signed value would jump back to 1901. 0xffffffff is the last
    // second the field can hold.
    const Replay r = replay("pktlogA", {at(0x7fffffff, frame), at(0x80000000, frame), at(0xffffffff, frame)});
    EXPECT_EQ(r.result.status, 0);
    const std::string columns = "  28  10.0.0.1  192.168.0.5  17  UDP  \n";
    EXPECT_EQ(r.log,
              "19.01.2038  03:14:07" + columns + "19.01.2038  03:14:08" + columns + "07.02.2106  06:28:15" + columns);
}

// The options a replay takes: a capture filter (compiled for the file's link
// type), a quiet console and the local network's ranges.
TEST(CaptureReplay, Options) {
    // The comparison after the loop takes its expected log from cases[2], the quiet pktlogB run,
    // so keep that entry third or change the index with it.
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> options;
        // Ordinals and the total count only packets that pass the filter. "arp or vlan" accepts
        // two, but pktlogC logs one, because the ARP frame is not IPv4. Quiet drops the ordinals
        // and keeps the total.
        std::string out;
        std::string log;
    } cases[] = {
        {"a filter: only the packets it accepts are counted",
         "pktlogA",
         {"-f", "udp and dst net 192.168.0.0/16"},
         "Main!\n" + ordinals(2) + "Number of packets = 2\n",
         "07.03.2003  09:05:03  76  192.168.0.9  192.168.0.1  17  UDP  \n"
         "01.01.2004  00:00:00  28  10.0.0.1  192.168.1.7  17  UDP  \n"},
        {"a filter that reads the Ethernet type",
         "pktlogC",
         {"--filter=arp or vlan"},
         "Main!\n" + ordinals(2) + "Number of packets = 2\n",
         "07.03.2003  09:05:03  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \r\n"},
        {"quiet",
         "pktlogB",
         {"-q"},
         "Main!\nNumber of packets = 15\n",
         "07.03.2003  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \n"
         "07.03.2003  76  192.168.0.9  192.168.0.1  17  UDP  \n"
         "07.03.2003  84  10.0.0.1  192.168.1.7  1  OTHER  \n"
         "07.03.2003  44  10.0.0.1  192.168.0.0  6  TCP  5000  22  \n"
         "07.03.2003  52  10.0.0.2  192.168.255.255  6  TCP  43947  43947  \n"
         "25.12.2003  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \n"
         "01.01.2004  28  10.0.0.1  192.168.1.7  17  UDP  \n"
         "07.03.2003  60  10.0.0.1  192.168.0.5  6  TCP  4096  80  \n"},
        {"two ranges of the local network",
         "pktlogD",
         {"--lan", "10.0.0.0/8", "--lan=192.168.1.7/32"},
         "Main!\n" + ordinals(15) + "Number of packets = 15\n",
         "07.03.2003  84  10.0.0.1  192.168.1.7  1  OTHER  \r\n"
         "07.03.2003  28  10.0.0.1  10.192.168.1  17  UDP  \r\n"
         "07.03.2003  40  192.168.1.7  10.0.0.1  6  TCP  1025  443  \r\n"
         "25.12.2003  40  10.0.0.1  192.168.1.7  6  TCP  4096  80  \r\n"
         "01.01.2004  28  10.0.0.1  192.168.1.7  17  UDP  \r\n"},
    };
    // A copy, since the shared list is const and other tests count on its 14 records.
    std::vector<Record> records = examples();
    // The fifteenth record is the only tagged one and gives the vlan filter something to match.
    // Being last, it also adds the final line of the quiet log.
    records.push_back(at(kMarch7, frames::tagged_frame(frames::ipv4({.payload = 20}), {0x8100, 0x0800})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Replay r = replay(c.program, records, DLT_EN10MB, c.options);
        EXPECT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_EQ(r.result.out, c.out);
        EXPECT_EQ(r.result.err, "");
        EXPECT_EQ(r.log, c.log);
    }
    // The default local network given as an option keeps the same packets.
    EXPECT_EQ(replay("pktlogB", records, DLT_EN10MB, {"--lan", "192.168.0.0/16", "-q"}).log, cases[2].log);
}

// Calls run() directly instead of replay(), which would go on to read a log that must not exist
// here.
TEST(CaptureReplay, UnsupportedLinkTypeStopsAtStart) {
    TempDir dir;
    // Only the link type in the file's header matters: the program stops before it handles a
    // packet, so the frame inside can stay an ordinary one.
    frames::write_capture(dir.file("in.pcap"), {ip({})}, DLT_IEEE802_11);
    const auto r = testsupport::run({testsupport::bin("pktlogB"), "-r", dir.file("in.pcap"), dir.file("log")});
    EXPECT_EQ(r.status, 1);
    // "Main!" is printed before the link type is refused, and the log is not created by then.
    EXPECT_EQ(r.out, "Main!\n");
    EXPECT_EQ(r.err, "pktlogB: " + dir.file("in.pcap") + ": unsupported link type 105 (IEEE802_11)\n");
    EXPECT_FALSE(testsupport::file_exists(dir.file("log")));
}

}  // namespace
