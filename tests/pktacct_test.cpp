// pktacct replaying capture files into the test world's MariaDB server: the
// rows of a fixture whose counts are worked out by hand, a restart inside an
// interval, a lost commit answer and a server stopped mid-stream (every
// packet counted once), and the same fixture through pmacctd.
#include <arpa/inet.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "ipv6_frames.h"
#include "support.h"

namespace {

using frames::Ipv4;
using frames::Ipv6;
using frames::Record;
using testsupport::bin;
using testsupport::RunOptions;
using testsupport::sql;
using testsupport::TempDir;

const std::int64_t kA = frames::utc(2026, 12, 30, 10, 0, 5);   // interval 10:00:00
const std::int64_t kB = frames::utc(2026, 12, 30, 10, 1, 10);  // interval 10:01:00

Record ether(const frames::Bytes& ip, std::int64_t when, std::uint16_t type = 0x0800) {
    return Record{frames::frame(ip, DLT_EN10MB, type), when};
}

// The fixture: one capture file per link type (a file has one), replayed in
// this order. Each packet's row (or fate) is worked out in kRows below.
struct CaptureFile {
    int link_type;
    std::vector<Record> records;
};

const Ipv4 kDownload = {.source = "203.0.113.9", .destination = "192.168.1.10", .protocol = 6,
                        .source_port = 443, .destination_port = 50000};
const Ipv4 kDns = {.source = "192.168.1.10", .destination = "8.8.8.8", .protocol = 17,
                   .source_port = 5353, .destination_port = 53};
const Ipv6 kDownload6 = {.source = "2001:db8::7", .destination = "fd00::10", .extensions = {0},
                         .source_port = 443, .destination_port = 40000};

std::vector<CaptureFile> fixture() {
    Ipv4 download = kDownload, dns = kDns;
    std::vector<Record> ethernet;
    download.payload = 100;
    ethernet.push_back(ether(frames::ipv4(download), kA));  // in, 140 bytes
    download.payload = 60;
    ethernet.push_back({frames::tagged_frame(frames::ipv4(download), {0x8100, 0x0800}), kA});  // in, 100
    dns.payload = 20;
    ethernet.push_back(ether(frames::ipv4(dns), kA));  // out, 48
    ethernet.push_back(ether(frames::ipv4({.source = "192.168.1.10", .destination = "192.168.1.20", .protocol = 1,
                                           .payload = 8}),
                             kA));  // lan, ICMP, 28
    ethernet.push_back(ether(frames::ipv4({.source = "198.51.100.1", .destination = "203.0.113.5", .protocol = 17,
                                           .source_port = 1000, .destination_port = 2000}),
                             kA));                                                       // transit, 28
    ethernet.push_back({frames::frame(frames::arp(), DLT_EN10MB, 0x0806), kA});          // not IP
    download.payload = 0;
    ethernet.push_back(ether(frames::ipv4(download), kB));                               // in, 40, next interval
    ethernet.push_back({frames::tagged_frame(frames::ipv4(dns), {0x88a8, 0x8100, 0x0800}), kB});  // out, 48

    download.payload = 20;
    Ipv6 first_fragment = {.source = "fd00::10", .destination = "2001:db8::7", .extensions = {44},
                           .protocol = 17, .source_port = 6000, .destination_port = 53, .payload = 10};
    Ipv6 later_fragment = first_fragment;
    later_fragment.fragment_offset = 5;
    later_fragment.payload = 30;
    return {
        {DLT_EN10MB, ethernet},
        // The same key as the first download, after a restart: the rows add up.
        {DLT_LINUX_SLL,
         {{frames::frame(frames::ipv4(download), DLT_LINUX_SLL), kA},                      // in, 60
          {frames::frame(frames::ipv6(kDownload6), DLT_LINUX_SLL, 0x86dd), kA}}},           // in, 68
        {DLT_LINUX_SLL2, {{frames::frame(frames::ipv6(first_fragment), DLT_LINUX_SLL2, 0x86dd), kA}}},  // out, 66
        {DLT_RAW, {{frames::frame(frames::ipv6(later_fragment), DLT_RAW), kA}}},            // out, no port, 78
        {DLT_NULL,
         {{frames::frame(frames::ipv6({.source = "fe80::1", .destination = "2001:db8::7", .protocol = 58}), DLT_NULL,
                         0x86dd),
           kA}}},  // out, ICMPv6, 48
    };
}

// SELECT of Traffic1 in key order; every row's GATEWAY is gw.
constexpr const char* kSelect =
    "SELECT T1,LOCAL,REMOTE,DIR,PROTO,PORT,PACKETS,BYTES FROM Traffic1 WHERE GATEWAY='gw' "
    "ORDER BY T1,LOCAL,REMOTE,DIR,PROTO,PORT";
const std::string kRowA = "2026-12-30 10:00:00\t", kRowB = "2026-12-30 10:01:00\t";

const std::string kRows =
    kRowA + "192.168.1.10\t203.0.113.9\tin\t6\t443\t3\t300\n" +
    kRowA + "192.168.1.10\t8.8.8.8\tout\t17\t53\t1\t48\n" +
    kRowA + "192.168.1.20\t192.168.1.10\tlan\t1\t0\t1\t28\n" +
    kRowA + "fd00::10\t2001:db8::7\tin\t6\t443\t1\t68\n" +
    kRowA + "fd00::10\t2001:db8::7\tout\t17\t0\t1\t78\n" +
    kRowA + "fd00::10\t2001:db8::7\tout\t17\t53\t1\t66\n" +
    kRowA + "fe80::1\t2001:db8::7\tout\t58\t0\t1\t48\n" +
    kRowB + "192.168.1.10\t203.0.113.9\tin\t6\t443\t1\t40\n" +
    kRowB + "192.168.1.10\t8.8.8.8\tout\t17\t53\t1\t48\n";

std::vector<std::string> replay_argv(const std::string& file, const std::string& database,
                                     const std::vector<std::string>& options) {
    std::vector<std::string> argv = {bin("pktacct"), "-q", "--name", "gw"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-r", file, database});
    return argv;
}

// Replays every file of the fixture in turn; the standard error of each run.
std::vector<std::string> replay_fixture(const std::string& database, const std::vector<std::string>& options = {},
                                        RunOptions o = {}) {
    TempDir dir;
    std::vector<std::string> errors;
    for (const CaptureFile& f : fixture()) {
        const std::string path = dir.file(std::to_string(f.link_type) + ".pcap");
        frames::write_capture(path, f.records, f.link_type);
        const auto r = testsupport::run(replay_argv(path, database, options), o);
        EXPECT_EQ(r.status, 0) << r.err;
        errors.push_back(r.err);
    }
    return errors;
}

class Pktacct : public testsupport::DatabaseTest {};

TEST_F(Pktacct, FixtureRowsPerIntervalAndKey) {
    REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf");
    const std::string transit = kRowA + "203.0.113.5\t198.51.100.1\ttransit\t17\t1000\t1\t28\n";
    const std::size_t lan_row_end = kRows.find("fd00::10");
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string rows;
        std::string ethernet_counts;  // standard error of the first file's run, up to the row counts
    } cases[] = {
        {"every key", {}, kRows,
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\npktacct: 5 rows written\n"},
        {"transit stored, under the destination",
         {"--transit"},
         kRows.substr(0, lan_row_end - kRowA.size()) + transit + kRows.substr(lan_row_end - kRowA.size()),
         "pktacct: 8 packets seen, 7 accounted, 1 not IP, 0 transit (stored)\npktacct: 6 rows written\n"},
        {"local and direction",
         {"--aggregate", "direction,local"},
         kRowA + "192.168.1.10\t\tin\t0\t0\t3\t300\n" + kRowA + "192.168.1.10\t\tout\t0\t0\t1\t48\n" + kRowA +
             "192.168.1.20\t\tlan\t0\t0\t1\t28\n" + kRowA + "fd00::10\t\tin\t0\t0\t1\t68\n" + kRowA +
             "fd00::10\t\tout\t0\t0\t2\t144\n" + kRowA + "fe80::1\t\tout\t0\t0\t1\t48\n" + kRowB +
             "192.168.1.10\t\tin\t0\t0\t1\t40\n" + kRowB + "192.168.1.10\t\tout\t0\t0\t1\t48\n",
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\npktacct: 5 rows written\n"},
        // One key an interval in each run: the first packet's key is kept,
        // every other new key goes to the overflow key of its direction.
        {"one key at most",
         {"--max-keys", "1"},
         kRowA + "\t\tin\t0\t0\t1\t68\n" + kRowA + "\t\tlan\t0\t0\t1\t28\n" + kRowA +
             "\t\tout\t0\t0\t1\t48\n" + kRowA + "192.168.1.10\t203.0.113.9\tin\t6\t443\t3\t300\n" + kRowA +
             "fd00::10\t2001:db8::7\tout\t17\t0\t1\t78\n" + kRowA + "fd00::10\t2001:db8::7\tout\t17\t53\t1\t66\n" +
             kRowA + "fe80::1\t2001:db8::7\tout\t58\t0\t1\t48\n" + kRowB + "\t\tout\t0\t0\t1\t48\n" + kRowB +
             "192.168.1.10\t203.0.113.9\tin\t6\t443\t1\t40\n",
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\n"
         "pktacct: 3 packets counted under the overflow keys (--max-keys 1 reached)\n"
         "pktacct: 5 rows written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM Traffic1", database_);
        const auto errors = replay_fixture(database_, c.options);
        EXPECT_EQ(sql(kSelect, database_), c.rows);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].substr(0, c.ethernet_counts.size()), c.ethernet_counts) << errors[0];
    }
}

}  // namespace
