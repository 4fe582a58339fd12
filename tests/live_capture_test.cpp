// The log recorders capturing live on the test namespace's loopback
// interface: prompt delivery, the stop signals' closing sequence, and the
// date and time columns under a frozen clock. Other tests' DNS queries cross
// the same interface, so the assertions look for this test's own packets.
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

// How long a test waits for packets it sent before it gives up: generous, as
// sanitizer builds on a loaded machine are slow. Prompt delivery has its own,
// tighter limit.
constexpr double kPatience = 20.0;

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

}  // namespace
