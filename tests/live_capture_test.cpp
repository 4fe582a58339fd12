// The log recorders capturing live on the test namespace's loopback
// interface: prompt delivery, the stop signals' closing sequence, the date
// and time columns under a frozen clock, a capture filter with the kernel's
// counters, and the local network's ranges on addresses of that interface.
// Other tests' DNS queries cross the same interface, so the assertions look
// for this test's own packets.
#include <signal.h>

#include <chrono>
#include <cstdlib>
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

// prefix: the wrapper (faketime, stdbuf) that runs the program, if any.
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

// How long a test waits for packets it sent before it gives up (prompt
// delivery has its own, tighter limit).
using testsupport::kPatience;

// Polls until done() holds; the seconds that took, or -1 after limit seconds.
template <typename Done>
double wait_until(Done done, double limit) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done()) return waited;
        if (waited > limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double wait_for_file(const std::string& path, const std::string& text, double limit) {
    return wait_until([&] { return testsupport::read_file(path).find(text) != std::string::npos; }, limit);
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

// The process that faketime started (faketime runs its program as a child and
// does not pass signals on).
pid_t child_of(pid_t parent) {
    const std::string list =
        testsupport::read_file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    return static_cast<pid_t>(std::atoi(list.c_str()));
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
    const double udp_delay = wait_for_file(log, kUdpColumns, 1.0);
    EXPECT_GE(udp_delay, 0) << "the UDP packet did not reach the log within one second";

    const std::uint16_t port = frames::tcp_exchange(100);
    const std::string to_listener = "  " + std::to_string(port) + "  \n";
    const double tcp_delay = wait_for_file(log, to_listener, 1.0);
    EXPECT_GE(tcp_delay, 0) << "the TCP packets did not reach the log within one second";
    // Stop only once the whole exchange is logged (checked below, after the stop).
    wait_until([&] { return tcp_lines(testsupport::read_file(log), port) >= kTcpPackets; }, kPatience);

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
    ASSERT_GE(wait_until([&] { return testsupport::file_exists(log); }, kPatience), 0) << b.out_so_far();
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
    Child a({"faketime", "-f", "2003-03-07 09:05:03", bin("pktlogA"), "lo", log}, live_options("faketime"));
    ASSERT_TRUE(a.wait_for_output("Main!\n")) << a.out_so_far();
    frames::send_udp(kPayload);
    EXPECT_GE(wait_for_file(log, kUdpColumns, kPatience), 0);
    const pid_t program = child_of(a.pid());
    ASSERT_GT(program, 0);
    kill(program, SIGTERM);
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
    ASSERT_TRUE(wait_for_lines(log, 3, 2.0));
    a.signal(SIGUSR1);
    EXPECT_TRUE(a.wait_for_error(counters("pktlogA", 3), 2.0)) << a.err_so_far();
    frames::send_udp(kPayload, 2);
    ASSERT_TRUE(wait_for_lines(log, 5, 2.0)) << "the capture goes on after SIGUSR1";
    a.signal(SIGTERM);
    const auto r = a.wait();
    EXPECT_EQ(r.status, 0);
    expect_console(r.out, 5);
    EXPECT_EQ(r.err, counters("pktlogA", 3) + counters("pktlogA", 5));
    for (const std::string& line : lines_of(testsupport::read_file(log)))
        EXPECT_EQ(line.substr(20) + "\n", kUdpColumns) << line;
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
    ASSERT_TRUE(wait_for_lines(dir.file("10.log"), 2, 2.0));
    ASSERT_TRUE(wait_for_lines(dir.file("192.log"), 1, 2.0));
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

}  // namespace
