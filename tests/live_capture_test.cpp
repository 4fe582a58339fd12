// The log recorders capturing live on the test namespace's loopback
// interface: prompt delivery, the stop signals' closing sequence, the date
// and time columns under a frozen clock, a capture filter with the kernel's
// counters, and the local network's ranges on addresses of that interface.
// Other tests' DNS queries cross the same interface, so the assertions look
// for this test's own packets.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using testsupport::bin;
using testsupport::Child;
using testsupport::RunOptions;
using testsupport::TempDir;

// UDP payloads of this size make lines of total length 1262, far above what
// DNS queries on the loopback interface send.
constexpr std::size_t kPayload = 1234;
const std::string kUdpColumns = "  1262  127.0.0.1  127.0.0.1  17  UDP  \n";

// prefix: the wrapper (stdbuf) that runs the program, if any.
RunOptions live_options(const std::string& prefix = {}) {
    RunOptions o;
    o.env = {"TZ=UTC"};
    if (!prefix.empty()) {
        // The wrapper preloads its library ahead of the sanitizer runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    }
    return o;
}

// How long a test waits for packets it sent before it gives up. How soon a
// line comes is measured in bench/compare capture, not here.
using testsupport::kPatience;

bool wait_for_file(const std::string& path, const std::string& text, double limit) {
    return testsupport::eventually([&] { return testsupport::read_file(path).find(text) != std::string::npos; }, limit);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Polls a file until it has n lines; false after limit seconds.
bool wait_for_lines(const std::string& path, std::size_t n, double limit) {
    return testsupport::eventually([&] { return lines_of(testsupport::read_file(path)).size() >= n; }, limit);
}

// The kernel's counters as a recorder prints them, nothing dropped.
std::string counters(const std::string& program, int received) {
    return program + ": " + std::to_string(received) + " packets received by filter\n" + program +
           ": 0 packets dropped by kernel\n" + program + ": 0 packets dropped by interface\n";
}

// An address on the test namespace's loopback interface (as for a LAN).
void add_address(const std::string& address) {
    const auto r = testsupport::run({"ip", "addr", "replace", address + "/32", "dev", "lo"});
    ASSERT_EQ(r.status, 0) << r.err;
}

// Console of a run that handled n packets: "Main!", ordinals 1 .. n, count.
void expect_console(const std::string& out, std::size_t n) {
    std::string expected = "Main!\n";
    for (std::size_t i = 1; i <= n; ++i) expected += std::to_string(i) + "\n  \n";
    EXPECT_EQ(out, expected + "Number of packets = " + std::to_string(n) + "\n");
}

std::size_t ordinals_in(const std::string& out) {
    const auto lines = lines_of(out);
    return lines.size() < 2 ? 0 : (lines.size() - 2) / 2;
}

// Log lines of the TCP connection to or from port on the loopback address.
std::size_t tcp_lines(const std::string& log, std::uint16_t port) {
    std::size_t n = 0;
    for (const std::string& line : lines_of(log))
        if (line.find("  127.0.0.1  127.0.0.1  6  TCP  ") != std::string::npos &&
            line.find("  " + std::to_string(port) + "  ") != std::string::npos)
            ++n;
    return n;
}

// A TCP exchange on the loopback interface has at least this many packets:
// handshake, data and close in both directions.
constexpr std::size_t kTcpPackets = 6;

TEST(LiveCapture, PktlogAWritesEveryPacketPromptlyAndStopsOnSigterm) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("log");
    Child a({bin("pktlogA"), "lo", log}, live_options());
    ASSERT_TRUE(a.wait_for_output("Main!\n")) << a.out_so_far();

    frames::send_udp(kPayload);
    // A lone packet: nothing but its own batch can bring its line out.
    EXPECT_TRUE(wait_for_file(log, kUdpColumns, kPatience)) << "the UDP packet's line is not in the log while no other packet comes";

    const std::uint16_t port = frames::tcp_exchange(100);
    const std::string to_listener = "  " + std::to_string(port) + "  \n";
    EXPECT_TRUE(wait_for_file(log, to_listener, kPatience)) << "the TCP packets did not reach the log";
    // Stop only once the whole exchange is logged (checked below, after the stop).
    testsupport::eventually([&] { return tcp_lines(testsupport::read_file(log), port) >= kTcpPackets; }, kPatience);

    a.signal(SIGTERM);
    const auto r = a.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::read_file(log);
    // Every handled packet has its line, TCP lines with both ports.
    expect_console(r.out, lines_of(text).size());
    EXPECT_GE(tcp_lines(text, port), kTcpPackets) << text;
}

TEST(LiveCapture, PktlogBCountsLoopbackTrafficButRecordsNone) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("log");
    // The console is line-buffered here (into a file it is fully buffered), so
    // the test can watch the ordinals while the program runs. "Main!" then
    // shows before the interface is open; the log file is opened after it.
    Child b({"stdbuf", "-oL", bin("pktlogB"), "lo", log}, live_options("stdbuf"));
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::file_exists(log); }, kPatience)) << b.out_so_far();
    frames::send_udp(kPayload, 3);
    frames::tcp_exchange(10);
    // Stop only once every packet sent is counted (checked below, after the stop).
    const std::size_t sent = 3 + kTcpPackets;
    b.wait_for_output("\n" + std::to_string(sent) + "\n", kPatience);

    b.signal(SIGINT);
    const auto r = b.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t n = ordinals_in(r.out);
    EXPECT_GE(n, sent);
    expect_console(r.out, n);
    EXPECT_EQ(testsupport::read_file(log), "");
}

TEST(LiveCapture, FrozenClockGivesExactDateAndTime) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("log");
    Child a({bin("pktlogA"), "lo", log}, testsupport::frozen_clock("2003-03-07 09:05:03", live_options()));
    ASSERT_TRUE(a.wait_for_output("Main!\n")) << a.out_so_far();
    frames::send_udp(kPayload);
    EXPECT_TRUE(wait_for_file(log, kUdpColumns, kPatience));
    a.signal(SIGTERM);
    const auto r = a.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(testsupport::read_file(log));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("07.03.2003  09:05:03  ", 0), 0u) << line;
    EXPECT_NE(testsupport::read_file(log).find("07.03.2003  09:05:03" + kUdpColumns), std::string::npos);
}

// A capture filter on a live interface, and the kernel's counters: on SIGUSR1
// while the capture waits for packets, and at the end after the closing
// line. On the loopback interface each packet is counted once, not as the
// two copies the kernel sees.
TEST(LiveCapture, FilterAndKernelCounters) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("log");
    Child a({bin("pktlogA"), "-f", "udp and greater 1200", "-B", "1024", "lo", log}, live_options());
    ASSERT_TRUE(a.wait_for_output("Main!\n")) << a.out_so_far();
    frames::send_udp(kPayload, 3);
    ASSERT_TRUE(wait_for_lines(log, 3, kPatience));
    a.signal(SIGUSR1);
    EXPECT_TRUE(a.wait_for_error(counters("pktlogA", 3), kPatience)) << a.err_so_far();
    frames::send_udp(kPayload, 2);
    ASSERT_TRUE(wait_for_lines(log, 5, kPatience)) << "the capture goes on after SIGUSR1";
    a.signal(SIGTERM);
    const auto r = a.wait();
    EXPECT_EQ(r.status, 0);
    expect_console(r.out, 5);
    EXPECT_EQ(r.err, counters("pktlogA", 3) + counters("pktlogA", 5));
    for (const std::string& line : lines_of(testsupport::read_file(log)))
        EXPECT_EQ(line.substr(20) + "\n", kUdpColumns) << line;
}

// Traffic that is already flowing when the capture opens: the kernel's
// counters count only packets that are handed over (a leaving copy taken
// before the loopback's filter is in place was counted and never handed
// over, so "received" stayed above what was recorded).
TEST(LiveCapture, CountersOfACaptureOpenedIntoTrafficReachTheLog) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("log");
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) {
            frames::send_udp(100);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    Child a({bin("pktlogA"), "-q", "lo", log}, live_options());
    const bool flowed = wait_for_lines(log, 200, kPatience);
    sending = false;
    sender.join();
    ASSERT_TRUE(flowed) << a.err_so_far();
    a.signal(SIGUSR1);
    ASSERT_TRUE(a.wait_for_error("dropped by interface\n", kPatience)) << a.err_so_far();
    const std::string report = a.err_so_far();
    const std::size_t received = std::stoul(report.substr(report.find(": ") + 2));
    EXPECT_NE(report.find(": 0 packets dropped by kernel\n"), std::string::npos) << report;
    EXPECT_TRUE(wait_for_lines(log, received, kPatience))
        << received << " received, " << lines_of(testsupport::read_file(log)).size() << " lines";
    a.signal(SIGTERM);
    EXPECT_EQ(a.wait().status, 0);
}

// --lan decides what pktlogC keeps of live traffic: by default 192.168.0.0/16,
// with --lan 10.0.0.0/8 that range instead.
TEST(LiveCapture, LocalNetworkRanges) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    add_address("192.168.77.1");
    add_address("10.77.0.1");
    TempDir dir;
    Child lan192({bin("pktlogC"), "-q", "lo", dir.file("192.log")}, live_options());
    Child lan10({bin("pktlogC"), "--lan", "10.0.0.0/8", "-q", "lo", dir.file("10.log")}, live_options());
    ASSERT_TRUE(lan192.wait_for_output("Main!\n"));
    ASSERT_TRUE(lan10.wait_for_output("Main!\n"));
    frames::send_udp(kPayload, 1, "10.77.0.1");
    frames::send_udp(kPayload, 1, "192.168.77.1");
    frames::send_udp(1000, 1, "10.77.0.1");  // once recorded, the one before has been handled
    ASSERT_TRUE(wait_for_lines(dir.file("10.log"), 2, kPatience));
    ASSERT_TRUE(wait_for_lines(dir.file("192.log"), 1, kPatience));
    lan192.signal(SIGTERM);
    lan10.signal(SIGTERM);
    const auto r192 = lan192.wait(), r10 = lan10.wait();
    EXPECT_EQ(r192.status, 0);
    EXPECT_EQ(r10.status, 0);
    const auto columns = [](const std::string& log) {
        std::string text;
        for (const std::string& line : lines_of(testsupport::read_file(log))) text += line.substr(20) + "\n";
        return text;
    };
    EXPECT_EQ(columns(dir.file("192.log")), "  1262  192.168.77.1  192.168.77.1  17  UDP  \r\n");
    EXPECT_EQ(columns(dir.file("10.log")),
              "  1262  10.77.0.1  10.77.0.1  17  UDP  \r\n"
              "  1028  10.77.0.1  10.77.0.1  17  UDP  \r\n");
}

// The number before words in the last line of text that holds them
// ("pktlogC: 12 packets dropped by kernel"), or -1.
long last_counter(const std::string& text, const std::string& words) {
    long n = -1;
    for (const std::string& line : lines_of(text))
        if (const auto at = line.find(": "); at != std::string::npos && line.find(words) != std::string::npos)
            n = std::atol(line.c_str() + at + 2);
    return n;
}

// Each recorder under a stream of LAN-bound datagrams while it gets 1,000
// SIGUSR1 and 1,000 SIGHUP, each pair answered (its counters printed) before
// the next: every datagram sent is recorded or counted as dropped by the
// kernel, none twice. The datagrams' total lengths (frames::lan_payload)
// tell them apart.
struct SignalledRecorder {
    const char* program;
    const char* target;  // log file in the test's folder, or database
    // Total length of each recorded datagram to 192.168.77.1 and how many.
    std::map<int, long> (*recorded)(const std::string& target);
};

std::map<int, long> logged_lengths(const std::string& log) {
    std::map<int, long> lengths;
    for (const std::string& line : lines_of(testsupport::read_file(log)))
        if (line.find("  192.168.77.1  192.168.77.1  17  UDP  ") != std::string::npos)
            ++lengths[std::atoi(line.c_str() + 22)];
    return lengths;
}

std::map<int, long> row_lengths(const std::string& database) {
    std::map<int, long> lengths;
    const std::string rows = testsupport::sql(
        "SELECT N1, COUNT(*) FROM Pack1 WHERE IPD = '192.168.77.1' AND S1 = 'UDP' GROUP BY N1", database);
    for (const std::string& row : lines_of(rows))
        lengths[std::atoi(row.c_str())] = std::atol(row.c_str() + row.find('\t'));
    return lengths;
}

const SignalledRecorder kSignalled[] = {
    {"pktlogC", "signals.log", logged_lengths},
    {"pktsql", "capture_signals", row_lengths},
};

TEST(LiveCapture, NoDatagramLostToSignals) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    frames::add_lan_address();
    constexpr int kSignalPairs = 1000, kChunk = 200;
    for (const SignalledRecorder& recorder : kSignalled) {
        SCOPED_TRACE(recorder.program);
        TempDir dir;
        const bool to_log = std::string(recorder.program) != "pktsql";
        const std::string target = to_log ? dir.file(recorder.target) : recorder.target;
        if (!to_log) testsupport::fresh_database(target);
        Child child({bin(recorder.program), "-q", "lo", target}, live_options());
        ASSERT_TRUE(child.wait_for_output("Main!\n", kPatience)) << child.out_so_far() << child.err_so_far();

        // 20,000 datagrams a second, in chunks, until the signals are done.
        std::atomic<bool> signalled{false};
        int sent = 0;
        std::thread sender([&] {
            do {
                frames::send_lan_udp(kChunk, 20000, sent);
                sent += kChunk;
            } while (!signalled);
        });
        for (int i = 1; i <= kSignalPairs; ++i) {
            child.signal(SIGHUP);
            child.signal(SIGUSR1);
            const auto answered = [&] {
                return testsupport::count(child.err_so_far(), "received by filter\n") >= std::size_t(i);
            };
            ASSERT_TRUE(testsupport::eventually(answered, kPatience)) << "signal pair " << i << " not answered";
        }
        signalled = true;
        sender.join();
        // Once the last datagram's record is there, the stop cannot cut any off.
        const int last_length = 28 + static_cast<int>(frames::lan_payload(sent - 1));
        testsupport::eventually([&] { return recorder.recorded(target).count(last_length) > 0; }, kPatience);
        child.signal(SIGTERM);
        const auto r = child.wait();

        const long dropped = last_counter(r.err, "dropped by kernel");
        ASSERT_GE(dropped, 0) << r.err;
        EXPECT_EQ(r.status, dropped > 0 ? 1 : 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        const std::map<int, long> recorded = recorder.recorded(target);
        long total = 0;
        for (const auto& [length, n] : recorded) total += n;
        EXPECT_EQ(sent, total + dropped) << "recorded " << total << ", dropped by the kernel " << dropped;
        if (dropped == 0) {
            std::map<int, long> expected;
            for (int i = 0; i < sent; ++i) ++expected[28 + static_cast<int>(frames::lan_payload(i))];
            EXPECT_EQ(recorded, expected);
        }
    }
}

// The smallest rings (-B 1 and 2 KiB are raised to one page) open, and a
// burst that overflows them is accounted for: every datagram is recorded or
// counted as dropped by the kernel, and a drop makes the exit status 1. A
// marker datagram, sent again until its line is there, shows the burst handled.
TEST(LiveCapture, SmallestBuffersAndKernelDrops) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    frames::add_lan_address();
    constexpr int kBurst = 999, kMarker = 999;  // the marker's length, 28 + 999, is the burst's alone
    for (const char* kib : {"1", "2"}) {
        SCOPED_TRACE(std::string("-B ") + kib);
        TempDir dir;
        const std::string log = dir.file("log");
        Child c({bin("pktlogC"), "-q", "-B", kib, "lo", log}, live_options());
        ASSERT_TRUE(c.wait_for_output("Main!\n", kPatience)) << c.out_so_far() << c.err_so_far();
        frames::send_lan_udp(kBurst, 0);
        int sent = kBurst;
        const auto marked = [&] { return logged_lengths(log).count(28 + kMarker) > 0; };
        for (int tries = 0; !marked() && tries < 100; ++tries, ++sent) {
            frames::send_lan_udp(1, 0, kMarker);
            testsupport::eventually(marked, 0.2);
        }
        c.signal(SIGTERM);
        const auto r = c.wait();
        const long dropped = last_counter(r.err, "dropped by kernel");
        ASSERT_GE(dropped, 0) << r.out << r.err;
        long recorded = 0;
        for (const auto& [length, n] : logged_lengths(log)) recorded += n;
        EXPECT_EQ(sent, recorded + dropped);
        EXPECT_EQ(r.status, dropped > 0 ? 1 : 0) << r.err;
    }
}

// pktsql with rows waiting for a server that is away: two stop signals that
// come together end the capture and then the drain (whose limit is a day);
// the waiting rows are counted as lost.
TEST(LiveCapture, SecondStopSignalEndsTheDrain) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    frames::add_lan_address();
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    RunOptions o = live_options();
    o.env.push_back("HOME=" + server.home());
    Child pktsql({bin("pktsql"), "--drain-seconds", "86400", "lo", "pkttest"}, o);
    ASSERT_TRUE(pktsql.wait_for_output("Main!\n", kPatience)) << pktsql.out_so_far() << pktsql.err_so_far();
    server.stop();
    frames::send_lan_udp(20, 0);
    // Every datagram's row waits: SIGUSR1 reports the writer's queue.
    std::size_t reports = 0;
    ASSERT_TRUE(testsupport::eventually([&] {
        pktsql.signal(SIGUSR1);
        ++reports;
        const auto reported = [&] { return testsupport::count(pktsql.err_so_far(), "pktsql: writer: ") >= reports; };
        if (!testsupport::eventually(reported)) return false;
        const std::string err = pktsql.err_so_far();
        return err.find("pktsql: writer: 20 rows waiting, 0 inserted", err.rfind("pktsql: writer: ")) !=
               std::string::npos;
    })) << pktsql.err_so_far();
    pktsql.signal(SIGINT);
    pktsql.signal(SIGTERM);
    ASSERT_TRUE(pktsql.wait_for_output("Number of packets = ", kPatience));
    // Ended within the patience, not after the day's drain limit.
    ASSERT_TRUE(pktsql.wait_for_error(" rows lost: ", kPatience))
        << pktsql.err_so_far();
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("still queued at the drain limit"), std::string::npos) << r.err;
}

}  // namespace
