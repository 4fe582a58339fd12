// pktacct replaying capture files into the test world's MariaDB server: the
// rows of a fixture whose counts are worked out by hand, a restart inside an
// interval, a lost commit answer and a server stopped mid-stream (every
// packet counted once), and the same fixture through pmacctd.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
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
using testsupport::count;
using testsupport::RunOptions;
using testsupport::setting;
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

const Ipv4 kDownload = {.source = "203.0.113.9",
                        .destination = "192.168.1.10",
                        .protocol = 6,
                        .source_port = 443,
                        .destination_port = 50000};
const Ipv4 kDns = {
    .source = "192.168.1.10", .destination = "8.8.8.8", .protocol = 17, .source_port = 5353, .destination_port = 53};
const Ipv6 kDownload6 = {.source = "2001:db8::7",
                         .destination = "fd00::10",
                         .extensions = {0},
                         .source_port = 443,
                         .destination_port = 40000};

std::vector<CaptureFile> fixture() {
    Ipv4 download = kDownload, dns = kDns;
    std::vector<Record> ethernet;
    download.payload = 100;
    ethernet.push_back(ether(frames::ipv4(download), kA));  // in, 140 bytes
    download.payload = 60;
    ethernet.push_back({frames::tagged_frame(frames::ipv4(download), {0x8100, 0x0800}), kA});  // in, 100
    dns.payload = 20;
    ethernet.push_back(ether(frames::ipv4(dns), kA));  // out, 48
    ethernet.push_back(
        ether(frames::ipv4({.source = "192.168.1.10", .destination = "192.168.1.20", .protocol = 1, .payload = 8}),
              kA));  // lan, ICMP, 28
    ethernet.push_back(ether(frames::ipv4({.source = "198.51.100.1",
                                           .destination = "203.0.113.5",
                                           .protocol = 17,
                                           .source_port = 1000,
                                           .destination_port = 2000}),
                             kA));                                               // transit, 28
    ethernet.push_back({frames::frame(frames::arp(), DLT_EN10MB, 0x0806), kA});  // not IP
    download.payload = 0;
    ethernet.push_back(ether(frames::ipv4(download), kB));  // in, 40, next interval
    ethernet.push_back({frames::tagged_frame(frames::ipv4(dns), {0x88a8, 0x8100, 0x0800}), kB});  // out, 48

    download.payload = 20;
    Ipv6 first_fragment = {.source = "fd00::10",
                           .destination = "2001:db8::7",
                           .extensions = {44},
                           .protocol = 17,
                           .source_port = 6000,
                           .destination_port = 53,
                           .payload = 10};
    Ipv6 later_fragment = first_fragment;
    later_fragment.fragment_offset = 5;
    later_fragment.payload = 30;
    return {
        {DLT_EN10MB, ethernet},
        // The same key as the first download, after a restart: the rows add up.
        {DLT_LINUX_SLL,
         {{frames::frame(frames::ipv4(download), DLT_LINUX_SLL), kA},                                   // in, 60
          {frames::frame(frames::ipv6(kDownload6), DLT_LINUX_SLL, 0x86dd), kA}}},                       // in, 68
        {DLT_LINUX_SLL2, {{frames::frame(frames::ipv6(first_fragment), DLT_LINUX_SLL2, 0x86dd), kA}}},  // out, 66
        // A datagram in two fragments: the later one has no ports.
        {DLT_RAW,
         {{frames::frame(frames::ipv6(first_fragment), DLT_RAW), kA},    // out, 66
          {frames::frame(frames::ipv6(later_fragment), DLT_RAW), kA}}},  // out, no port, 78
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

// TrafficDay1 holds Traffic1's sums per day without the remote address, row for row.
std::string day_rows(const std::string& database, const std::string& cnf = testsupport::root_cnf()) {
    return sql("SELECT GATEWAY,DAY,LOCAL,DIR,PROTO,PORT,PACKETS,BYTES FROM TrafficDay1 "
               "ORDER BY GATEWAY,DAY,LOCAL,DIR,PROTO,PORT",
               database, cnf);
}
std::string traffic_per_day(const std::string& database, const std::string& cnf = testsupport::root_cnf()) {
    return sql("SELECT GATEWAY,DATE(T1),LOCAL,DIR,PROTO,PORT,SUM(PACKETS),SUM(BYTES) FROM Traffic1 "
               "GROUP BY GATEWAY,DATE(T1),LOCAL,DIR,PROTO,PORT ORDER BY GATEWAY,DATE(T1),LOCAL,DIR,PROTO,PORT",
               database, cnf);
}

const std::string kRows =
    kRowA + "192.168.1.10\t203.0.113.9\tin\t6\t443\t3\t300\n" + kRowA + "192.168.1.10\t8.8.8.8\tout\t17\t53\t1\t48\n" +
    kRowA + "192.168.1.20\t192.168.1.10\tlan\t1\t0\t1\t28\n" + kRowA + "fd00::10\t2001:db8::7\tin\t6\t443\t1\t68\n" +
    kRowA + "fd00::10\t2001:db8::7\tout\t17\t0\t1\t78\n" + kRowA + "fd00::10\t2001:db8::7\tout\t17\t53\t2\t132\n" +
    kRowA + "fe80::1\t2001:db8::7\tout\t58\t0\t1\t48\n" + kRowB + "192.168.1.10\t203.0.113.9\tin\t6\t443\t1\t40\n" +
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
        {"every key",
         {},
         kRows,
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\npktacct: 5 rows written\n"},
        {"transit stored, under the destination",
         {"--transit"},
         kRows.substr(0, lan_row_end - kRowA.size()) + transit + kRows.substr(lan_row_end - kRowA.size()),
         "pktacct: 8 packets seen, 7 accounted, 1 not IP, 0 transit (stored)\npktacct: 6 rows written\n"},
        {"local and direction",
         {"--aggregate", "direction,local"},
         kRowA + "192.168.1.10\t\tin\t0\t0\t3\t300\n" + kRowA + "192.168.1.10\t\tout\t0\t0\t1\t48\n" + kRowA +
             "192.168.1.20\t\tlan\t0\t0\t1\t28\n" + kRowA + "fd00::10\t\tin\t0\t0\t1\t68\n" + kRowA +
             "fd00::10\t\tout\t0\t0\t3\t210\n" + kRowA + "fe80::1\t\tout\t0\t0\t1\t48\n" + kRowB +
             "192.168.1.10\t\tin\t0\t0\t1\t40\n" + kRowB + "192.168.1.10\t\tout\t0\t0\t1\t48\n",
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\npktacct: 5 rows written\n"},
        // One key an interval in each run: the first packet's key is kept,
        // every other new key goes to the overflow key of its direction.
        {"one key at most",
         {"--max-keys", "1"},
         kRowA + "\t\tin\t0\t0\t1\t68\n" + kRowA + "\t\tlan\t0\t0\t1\t28\n" + kRowA + "\t\tout\t0\t0\t2\t126\n" +
             kRowA + "192.168.1.10\t203.0.113.9\tin\t6\t443\t3\t300\n" + kRowA +
             "fd00::10\t2001:db8::7\tout\t17\t53\t2\t132\n" + kRowA + "fe80::1\t2001:db8::7\tout\t58\t0\t1\t48\n" +
             kRowB + "\t\tout\t0\t0\t1\t48\n" + kRowB + "192.168.1.10\t203.0.113.9\tin\t6\t443\t1\t40\n",
         "pktacct: 8 packets seen, 6 accounted, 1 not IP, 1 transit (not stored)\n"
         "pktacct: 3 packets counted under the overflow keys (--max-keys 1 reached)\n"
         "pktacct: 5 rows written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM Traffic1; DELETE FROM TrafficDay1", database_);
        const auto errors = replay_fixture(database_, c.options);
        EXPECT_EQ(sql(kSelect, database_), c.rows);
        EXPECT_EQ(day_rows(database_), traffic_per_day(database_));
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].substr(0, c.ethernet_counts.size()), c.ethernet_counts) << errors[0];
    }
}

// The answer to the first batch's COMMIT is lost on its way back: the
// batch was committed, and the commit mark keeps it from adding twice when
// the writer, connected again, goes on.
TEST_F(Pktacct, LostCommitAnswerAddsOnce) {
    REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf");
    const std::string account = std::string(std::getenv("HOME")) + "/.my.cnf";
    testsupport::CuttingRelay relay(std::getenv("TEST_DB_SOCKET"));
    testsupport::OptionFileHome home("[client]\nhost=127.0.0.1\nprotocol=TCP\nport=" + std::to_string(relay.port()) +
                                     "\nuser=" + setting(account, "user") +
                                     "\npassword=" + setting(account, "password") + "\n");
    TempDir dir;
    const CaptureFile ethernet = fixture().front();
    frames::write_capture(dir.file("in.pcap"), ethernet.records);
    relay.arm(testsupport::CuttingRelay::Cut::after_answer, "BEGIN;");
    RunOptions o;
    o.env = {"HOME=" + home.path()};
    const auto r = testsupport::run(replay_argv(dir.file("in.pcap"), database_, {"--drain-seconds", "60"}), o);
    EXPECT_TRUE(relay.wait_for_cut(1.0));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "database connection back"), 1u) << r.err;
    EXPECT_EQ(sql(kSelect, database_), kRowA + "192.168.1.10\t203.0.113.9\tin\t6\t443\t2\t240\n" + kRowA +
                                           "192.168.1.10\t8.8.8.8\tout\t17\t53\t1\t48\n" + kRowA +
                                           "192.168.1.20\t192.168.1.10\tlan\t1\t0\t1\t28\n" + kRowB +
                                           "192.168.1.10\t203.0.113.9\tin\t6\t443\t1\t40\n" + kRowB +
                                           "192.168.1.10\t8.8.8.8\tout\t17\t53\t1\t48\n");
    EXPECT_EQ(day_rows(database_), traffic_per_day(database_));
}

// The server goes away after the first interval's rows and comes back while
// the capture goes on: the second interval's rows wait in the queues, and in
// the end every packet is counted once. Each interval holds 100 keys of 3
// packets each (UDP from 192.168.1.1..100 to one resolver): every one of the
// 4 writers has 25 rows of it.
TEST_F(Pktacct, ServerStoppedMidStreamCountsEveryPacketOnce) {
    REQUIRE_WORLD("a private MariaDB server");
    constexpr int kHosts = 100;
    const auto interval = [](int i, int from, int to) {
        std::vector<Record> records;
        for (int p = from; p < to; ++p) {
            const int host = p % kHosts + 1;
            records.push_back(ether(frames::ipv4({.source = "192.168.1." + std::to_string(host),
                                                  .destination = "8.8.8.8",
                                                  .protocol = 17,
                                                  .source_port = 5000,
                                                  .destination_port = 53,
                                                  .payload = static_cast<std::size_t>(host)}),
                                    kA + 60 * i + p / kHosts));
        }
        return records;
    };
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    TempDir dir;
    frames::CaptureFeed feed(dir.file("feed"));
    RunOptions o;
    o.env = {"HOME=" + server.home()};
    testsupport::Child pktacct(replay_argv(dir.file("feed"), "pkttest", {"--drain-seconds", "60"}), o);
    const auto rows = [&] { return sql("SELECT COUNT(*) FROM Traffic1", "pkttest", server.root_cnf()); };
    const auto wait_for_rows = [&](const std::string& n) {
        return testsupport::eventually([&] { return rows() == n + "\n"; });
    };
    const int packets = 3 * kHosts;
    feed.send(interval(0, 0, packets));
    feed.send(interval(1, 0, 1));  // the first interval ends
    ASSERT_TRUE(wait_for_rows("100")) << rows() << pktacct.err_so_far();
    server.stop();
    feed.send(interval(1, 1, packets));
    feed.send(interval(2, 0, 1));  // the second interval ends while the server is away
    ASSERT_TRUE(pktacct.wait_for_error("database connection lost")) << pktacct.err_so_far();
    ASSERT_TRUE(server.start());
    feed.send(interval(2, 1, packets));
    feed.end();
    const auto r = pktacct.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pktacct: 900 packets seen, 900 accounted, 0 not IP, 0 transit (not stored)\n"
                         "pktacct: 300 rows written\n"),
              std::string::npos)
        << r.err;
    // 3 intervals of 100 keys, each 3 packets of 28 + host bytes.
    const std::string sums = "\t100\t300\t3\t3\t" + std::to_string(3 * (kHosts * 28 + 5050)) + "\n";
    EXPECT_EQ(sql("SELECT T1,COUNT(*),SUM(PACKETS),MIN(PACKETS),MAX(PACKETS),SUM(BYTES) FROM Traffic1 GROUP BY T1",
                  "pkttest", server.root_cnf()),
              kRowA + sums.substr(1) + "2026-12-30 10:01:00" + sums + "2026-12-30 10:02:00" + sums);
    EXPECT_NE(r.err.find("pktacct: day sums (TrafficDay1): 300 rows written, 0 lost"), std::string::npos) << r.err;
    EXPECT_EQ(day_rows("pkttest", server.root_cnf()), traffic_per_day("pkttest", server.root_cnf()));
}

// The server is away at the end: the last interval's rows are still queued
// at the drain limit, and standard error says how many packets and bytes
// they held; the exit status is 1. An interval has 100 rows, 25 for each of
// the 4 writers.
TEST_F(Pktacct, RowsLostAtTheDrainLimitAreCountedWithTheirPackets) {
    REQUIRE_WORLD("a private MariaDB server");
    std::vector<Record> first, second;
    for (int host = 1; host <= 100; ++host) {
        const Ipv4 upload = {.source = "192.168.1." + std::to_string(host),
                             .destination = "8.8.8.8",
                             .protocol = 17,
                             .source_port = 5000,
                             .destination_port = 53,
                             .payload = static_cast<std::size_t>(host)};
        first.push_back(ether(frames::ipv4(upload), kA));
        second.push_back(ether(frames::ipv4(upload), kB));
        second.push_back(ether(frames::ipv4(upload), kB));
    }
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    TempDir dir;
    frames::CaptureFeed feed(dir.file("feed"));
    RunOptions o;
    o.env = {"HOME=" + server.home()};
    testsupport::Child pktacct(replay_argv(dir.file("feed"), "pkttest", {"--drain-seconds", "1"}), o);
    feed.send(first);
    feed.send({second.front()});  // the first interval ends
    ASSERT_TRUE(testsupport::eventually(
        [&] { return sql("SELECT COUNT(*) FROM Traffic1", "pkttest", server.root_cnf()) == "100\n"; }));
    server.stop();
    feed.send({second.begin() + 1, second.end()});
    feed.end();
    const auto r = pktacct.wait();
    EXPECT_EQ(r.status, 1);
    // 100 rows of 2 packets, 28 + host bytes each.
    const std::string bytes = std::to_string(2 * (100 * 28 + 5050));
    EXPECT_NE(r.err.find("pktacct: 100 rows written\npktacct: 0 statements refused by the server\n"
                         "pktacct: 100 rows lost (0 with the queue full, 100 still queued at the drain limit"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": 200 packets, " + bytes + " bytes\n"), std::string::npos) << r.err;
    // The day sums of the second interval are lost with it, and counted the same way.
    EXPECT_NE(r.err.find("pktacct: day sums (TrafficDay1): 100 rows written, 100 lost (0 with the queue full, 100 "
                         "still queued at the drain limit): 200 packets, " +
                         bytes + " bytes\n"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(sql("SELECT COUNT(*),SUM(PACKETS) FROM Traffic1", "pkttest", server.root_cnf()), "100\t100\n");
    EXPECT_EQ(day_rows("pkttest", server.root_cnf()), traffic_per_day("pkttest", server.root_cnf()));
}

// ---- the same fixture through pmacctd ----

// The default local network, as pktacct's --lan has it.
bool local(const std::string& address) {
    const struct {
        int family;
        const char* network;
        int length;
    } kLan[] = {{AF_INET, "10.0.0.0", 8},
                {AF_INET, "172.16.0.0", 12},
                {AF_INET, "192.168.0.0", 16},
                {AF_INET6, "fc00::", 7},
                {AF_INET6, "fe80::", 10}};
    for (const auto& l : kLan) {
        unsigned char a[16] = {}, n[16] = {};
        if (inet_pton(l.family, address.c_str(), a) != 1 || inet_pton(l.family, l.network, n) != 1) continue;
        int bit = 0;
        while (bit < l.length && ((a[bit / 8] ^ n[bit / 8]) & (0x80 >> bit % 8)) == 0) ++bit;
        if (bit == l.length) return true;
    }
    return false;
}

// Packets and bytes per local address and direction ("LOCAL\tDIR\tPACKETS\tBYTES\n", in order),
// from the CSV of pmacct's print plugin (SRC_IP,DST_IP,...,PACKETS,BYTES), as pktacct directs them.
std::string totals_of_pmacct(const std::string& csv, std::map<std::string, std::pair<long, long>>& totals) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        if (f.size() < 7) return "bad line: " + line;
        const bool from = local(f[0]), to = local(f[1]);
        if (!from && !to) continue;  // transit
        const std::string key = (from && !to ? f[0] + "\tout" : f[1] + (from ? "\tlan" : "\tin"));
        totals[key].first += std::stol(f[f.size() - 2]);
        totals[key].second += std::stol(f[f.size() - 1]);
    }
    return {};
}

TEST_F(Pktacct, TotalsEqualPmacctPerLocalAddressAndDirection) {
    REQUIRE_WORLD("pmacctd and a MariaDB server");
    TempDir dir;
    std::map<std::string, std::pair<long, long>> totals;
    for (const CaptureFile& f : fixture()) {
        const std::string path = dir.file(std::to_string(f.link_type) + ".pcap");
        const std::string out = dir.file(std::to_string(f.link_type) + ".csv");
        frames::write_capture(path, f.records, f.link_type);
        // pmacctd reads no Linux cooked v2 file: it gets the same packets as
        // cooked v1 frames. It does not walk an 802.1ad tag: it gets 802.1Q.
        std::string pmacct_path = dir.file("pmacct.pcap");
        if (f.link_type == DLT_EN10MB) {
            std::vector<Record> q = f.records;
            for (Record& r : q)
                if (r.bytes[12] == 0x88 && r.bytes[13] == 0xa8) r.bytes[12] = 0x81, r.bytes[13] = 0x00;
            frames::write_capture(pmacct_path, q, DLT_EN10MB);
        } else if (f.link_type != DLT_LINUX_SLL2) {
            pmacct_path = path;
        } else {
            std::vector<Record> v1;
            for (const Record& r : f.records) {
                const frames::Bytes packet(r.bytes.begin() + 20, r.bytes.end());
                v1.push_back(
                    {frames::frame(packet, DLT_LINUX_SLL, static_cast<std::uint16_t>(r.bytes[0] << 8 | r.bytes[1])),
                     r.seconds});
            }
            frames::write_capture(pmacct_path, v1, DLT_LINUX_SLL);
        }
        testsupport::write_file(dir.file("pmacctd.conf"),
                                "daemonize: false\npcap_savefile: " + pmacct_path +
                                    "\nplugins: print\naggregate: src_host,dst_host,proto,src_port,dst_port\n"
                                    "print_output: csv\nprint_output_file: " +
                                    out + "\nprint_refresh_time: 3600\n");
        const auto r = testsupport::run({"pmacctd", "-f", dir.file("pmacctd.conf")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(testsupport::file_exists(out)) << "link type " << f.link_type << "\n" << r.err;
        EXPECT_EQ(totals_of_pmacct(testsupport::read_file(out), totals), "");
        // pktacct on the same file, into a table of its own.
        const auto a = testsupport::run(replay_argv(path, database_, {"--name", "pm"}));
        EXPECT_EQ(a.status, 0) << a.err;
    }
    std::string expected;
    for (const auto& [key, counts] : totals)
        expected += key + "\t" + std::to_string(counts.first) + "\t" + std::to_string(counts.second) + "\n";
    EXPECT_EQ(sql("SELECT LOCAL,DIR,SUM(PACKETS),SUM(BYTES) FROM Traffic1 WHERE GATEWAY='pm' "
                  "GROUP BY LOCAL,DIR ORDER BY LOCAL,DIR",
                  database_),
              expected);
}

// Wrong values end before anything is opened, with the reason and status 1.
TEST(PktacctOptions, WrongValuesAreRefused) {
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--interval", "9"}, "invalid --interval '9'"},
        {{"--interval", "86401"}, "invalid --interval '86401'"},
        {{"--lan", "10.1.0.0/8"}, "invalid --lan '10.1.0.0/8'"},
        {{"--lan", "fd00::/129"}, "invalid --lan 'fd00::/129'"},
        {{"--aggregate", "local,remote,"}, "invalid --aggregate 'local,remote,'"},
        {{"--max-keys", "0"}, "invalid --max-keys '0'"},
        {{"--name", "gw'; DROP TABLE Traffic1; --"}, "invalid --name 'gw'; DROP TABLE Traffic1; --'"},
        {{"--queue", "12X"}, "invalid --queue '12X'"},
        {{"--writers", "0"}, "invalid --writers '0'"},
        {{"--writers", "17"}, "invalid --writers '17'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {bin("pktacct")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-r", "/nonexistent.pcap", "db"});
        const auto r = testsupport::run(argv);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind(std::string("pktacct: ") + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Without the schema pktacct creates Traffic1 itself, as sql/schema.sql defines it.
TEST(PktacctTable, CreatedWhenMissingAsTheSchemaHasIt) {
    REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf");
    testsupport::fresh_database("pktacct_bare", false);
    testsupport::fresh_database("pktacct_schema", true);
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), fixture().front().records);
    const auto r = testsupport::run(replay_argv(dir.file("in.pcap"), "pktacct_bare", {}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sql("SHOW CREATE TABLE Traffic1", "pktacct_bare"), sql("SHOW CREATE TABLE Traffic1", "pktacct_schema"));
    EXPECT_EQ(sql("SHOW CREATE TABLE TrafficDay1", "pktacct_bare"),
              sql("SHOW CREATE TABLE TrafficDay1", "pktacct_schema"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Traffic1", "pktacct_bare"), "5\n");
    // A database from before the day table: pktacct fills it from Traffic1
    // once, then adds to it; the rows of both runs are in it once each.
    sql("DROP TABLE TrafficDay1", "pktacct_bare");
    const auto again = testsupport::run(replay_argv(dir.file("in.pcap"), "pktacct_bare", {}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("pktacct: table TrafficDay1 created, filled from Traffic1\n"), std::string::npos)
        << again.err;
    EXPECT_EQ(day_rows("pktacct_bare"), traffic_per_day("pktacct_bare"));
    EXPECT_EQ(sql("SELECT SUM(PACKETS) FROM TrafficDay1", "pktacct_bare"), "12\n");
    sql("DROP DATABASE pktacct_bare; DROP DATABASE pktacct_schema");
}

}  // namespace
