// The capture programs' command line and its options, start-up failures,
// appending, standard input, the interface list, and what becomes of lines
// and console output that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using frames::Record;
using testsupport::bin;
using testsupport::RunOptions;
using testsupport::TempDir;

const char* const kPrograms[] = {"pktlogA", "pktlogB", "pktlogC", "pktlogD", "pktsql"};

RunOptions utc() {
    RunOptions o;
    o.env = {"TZ=UTC"};
    return o;
}

std::vector<Record> udp_packets(int n) {
    const frames::Bytes frame = frames::frame(frames::ipv4({.protocol = 17, .payload = 4}));
    return std::vector<Record>(static_cast<std::size_t>(n), Record{frame, frames::utc(2003, 3, 7, 9, 5, 3)});
}

const std::string kUdpLine = "07.03.2003  09:05:03  32  10.0.0.1  192.168.0.5  17  UDP  \n";

TEST(CaptureCli, HelpVersionAndUsage) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const auto help = testsupport::run({bin(program), "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program + " INTERFACE ", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        const auto version = testsupport::run({bin(program), "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind(std::string(program) + " (pkttools) 1.0.0\n", 0), 0u) << version.out;
        EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
        // Only the programs that keep LAN-bound packets have a local network.
        const bool lan = std::string(program) != "pktlogA";
        EXPECT_EQ(help.out.find("      --lan=CIDR") != std::string::npos, lan) << help.out;
        EXPECT_EQ(help.out.find("192.168.0.0 to 192.168.255.255"), std::string::npos) << help.out;

        const std::vector<std::vector<std::string>> wrong = {
            {},
            {"eth0"},
            {"eth0", "log", "extra"},
            {"-r", "file"},
            {"-r", "file", "log", "extra"},
            {"-x", "log"},
            {"--help", "extra"},
            {"-r"},
        };
        for (const auto& args : wrong) {
            std::vector<std::string> argv = {bin(program)};
            argv.insert(argv.end(), args.begin(), args.end());
            const auto r = testsupport::run(argv);
            EXPECT_EQ(r.status, 1) << args.size();
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(std::string("Usage: ") + program), std::string::npos) << r.err;
        }
    }
}

// Option values that cannot be used end the program at start with a message
// naming them, before anything is captured or opened.
TEST(CaptureCli, BadOptionValues) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(2));
    frames::write_capture(dir.file("raw.pcap"), {Record{frames::ipv4({}), 0}}, DLT_RAW);
    const std::string log = dir.file("log");
    const struct {
        const char* program;
        std::vector<std::string> options;
        std::string out;    // standard output
        std::string error;  // the first line on standard error
        const char* capture = "in.pcap";
    } cases[] = {
        {"pktlogA", {"-B", "0"}, "", "pktlogA: invalid buffer size '0': KiB from 1 to 2097151"},
        {"pktlogA", {"-B", "2097152"}, "", "pktlogA: invalid buffer size '2097152': KiB from 1 to 2097151"},
        {"pktlogC", {"--buffer-size=32M"}, "", "pktlogC: invalid buffer size '32M': KiB from 1 to 2097151"},
        {"pktlogB",
         {"--lan", "10.0.0.1/8"},
         "",
         "pktlogB: invalid network '10.0.0.1/8': ADDRESS/PREFIX with no host bit set, as 10.0.0.0/8"},
        {"pktsql",
         {"--lan=192.168.0.0/33"},
         "",
         "pktsql: invalid network '192.168.0.0/33': ADDRESS/PREFIX with no host bit set, as 10.0.0.0/8"},
        {"pktlogD",
         {"--lan", "192.168.0.0/16", "--lan", "lan"},
         "",
         "pktlogD: invalid network 'lan': ADDRESS/PREFIX with no host bit set, as 10.0.0.0/8"},
        {"pktlogA", {"--lan", "10.0.0.0/8"}, "", "pktlogA: unknown option --lan"},
        {"pktlogA",
         {"-f", "udp and"},
         "Main!\n",
         "pktlogA: filter 'udp and': can't parse filter expression: syntax error"},
        {"pktlogC",
         {"-f", "tcp port http-and-more"},
         "Main!\n",
         "pktlogC: filter 'tcp port http-and-more': unknown port 'http-and-more'"},
        // Compiled for the link type of the capture: raw IPv4 has no VLAN tags.
        {"pktlogD", {"-f", "vlan"}, "Main!\n", "pktlogD: filter 'vlan': no VLAN support for Raw IP", "raw.pcap"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {bin(c.program)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-r", dir.file(c.capture), log});
        SCOPED_TRACE(argv[1] + " " + argv[2]);
        const auto r = testsupport::run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.error) << r.err;
        EXPECT_FALSE(testsupport::file_exists(log));
    }
}

// -D lists what tcpdump -D lists, in its form; it stands alone.
TEST(CaptureCli, ListsInterfacesAsTcpdumpDoes) {
    const auto tcpdump = testsupport::run({"tcpdump", "-D"});
    ASSERT_EQ(tcpdump.status, 0) << tcpdump.err;
    ASSERT_NE(tcpdump.out.find(".lo [Up, Running, Loopback]\n"), std::string::npos) << tcpdump.out;
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const auto r = testsupport::run({bin(program), "-D"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, tcpdump.out);
        EXPECT_EQ(r.err, "");
    }
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"lo", "log"}, {"-r", "in.pcap", "log"}}) {
        std::vector<std::string> argv = {bin("pktlogB"), "--list-interfaces"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto r = testsupport::run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("pktlogB: -D stands alone\nUsage: pktlogB", 0), 0u) << r.err;
    }
}

TEST(CaptureCli, InterfaceThatCannotBeOpened) {
    for (const std::string& name : {std::string("nosuch0"), std::string(300, 'x')}) {
        TempDir dir;
        const auto r = testsupport::run({bin("pktlogA"), name, dir.file("log")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("Main!\nError - pcap_open_live\n", 0), 0u) << r.out;
        const std::string end = "\nEnd of error string\n";
        ASSERT_GT(r.out.size(), end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
        EXPECT_FALSE(testsupport::file_exists(dir.file("log")));
    }
    const auto r = testsupport::run({bin("pktlogC"), "-r", "/nonexistent/in.pcap", "/nonexistent/log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Main!\nError - pcap_open_offline\n/nonexistent/in.pcap: No such file or directory\n"
              "End of error string\n");
}

TEST(CaptureCli, LogThatCannotBeOpenedStopsBeforeCapture) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(2));
    const auto r = testsupport::run({bin("pktlogA"), "-r", dir.file("in.pcap"), dir.file("missing/log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Main!\n");
    EXPECT_EQ(r.err, "pktlogA: cannot open log file " + dir.file("missing/log") + ": No such file or directory\n");
}

TEST(CaptureCli, StartingTwiceAppends) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(2));
    // A long path: arguments have no length limit.
    const std::string sub = dir.path() + "/" + std::string(150, 'd');
    std::filesystem::create_directory(sub);
    const std::string log = sub + "/" + std::string(150, 'l');
    for (int run = 1; run <= 2; ++run) {
        const auto r = testsupport::run({bin("pktlogA"), "-r", dir.file("in.pcap"), log}, utc());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \nNumber of packets = 2\n");
    }
    EXPECT_EQ(testsupport::read_file(log), kUdpLine + kUdpLine + kUdpLine + kUdpLine);
}

TEST(CaptureCli, ReplayFromStandardInput) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(3));
    RunOptions o = utc();
    o.input = testsupport::read_file(dir.file("in.pcap"));
    const auto r = testsupport::run({bin("pktlogB"), "-r", "-", dir.file("log")}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \n3\n  \nNumber of packets = 3\n");
    const std::string line = "07.03.2003  32  10.0.0.1  192.168.0.5  17  UDP  \n";
    EXPECT_EQ(testsupport::read_file(dir.file("log")), line + line + line);
}

// A full disk: every lost line is reported, the capture goes on to the end,
// and the exit status says that lines were lost.
TEST(CaptureCli, FailedLogWritesAreReported) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(3));
    const auto r = testsupport::run({bin("pktlogC"), "-r", dir.file("in.pcap"), "/dev/full"}, utc());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \n3\n  \nNumber of packets = 3\n");
    std::string expected;
    for (int i = 1; i <= 3; ++i)
        expected +=
            "pktlogC: /dev/full: line of packet " + std::to_string(i) + " not written: No space left on device\n";
    EXPECT_EQ(r.err, expected);
}

// A capture file that breaks off inside a record: the packets before it are
// recorded, the failure is reported, and the closing sequence still runs.
TEST(CaptureCli, CaptureFileCutInsideARecord) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(3));
    std::string bytes = testsupport::read_file(dir.file("in.pcap"));
    bytes.resize(bytes.size() - 10);
    testsupport::write_file(dir.file("cut.pcap"), bytes);
    const auto r = testsupport::run({bin("pktlogA"), "-r", dir.file("cut.pcap"), dir.file("log")}, utc());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \nNumber of packets = 2\n");
    EXPECT_NE(r.err.find("pktlogA: " + dir.file("cut.pcap") + ": "), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file(dir.file("log")), kUdpLine + kUdpLine);
}

// A console whose reader has gone, or that is full: it is reported once, the
// log still gets every line, and the exit status says that the console was
// lost.
TEST(CaptureCli, ConsoleThatCannotBeWritten) {
    TempDir dir;
    constexpr int kPackets = 50000;  // far more console output than a pipe holds
    frames::write_capture(dir.file("in.pcap"), udp_packets(kPackets));
    const struct {
        const char* what;
        std::string console;  // the shell's redirection of standard output
        std::string out;      // what reached the shell's standard output
        std::string message;
    } cases[] = {
        {"reader gone", "| head -1", "Main!\n",
         "pktlogA: standard output: Broken pipe: packets are recorded but no longer shown\n"},
        {"full", ">/dev/full", "",
         "pktlogA: standard output: No space left on device: packets are recorded but no longer shown\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir.file(std::string("log-") + c.what);
        const std::string script = "set -o pipefail; \"$0\" -r \"$1\" \"$2\" " + c.console + "; echo \"status $?\" >&2";
        const auto r = testsupport::run({"bash", "-c", script, bin("pktlogA"), dir.file("in.pcap"), log}, utc());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.message + "status 1\n");
        EXPECT_EQ(r.out, c.out);
        const std::string lines = testsupport::read_file(log);
        EXPECT_EQ(lines.size(), kPackets * kUdpLine.size());
        EXPECT_EQ(lines.substr(0, kUdpLine.size()), kUdpLine);
    }
}

// A replay waiting for more input on a FIFO (as behind `tcpdump -w -`) ends
// on SIGTERM with the closing sequence, like a live capture; SIGUSR1 before
// it changes nothing (a replay has no kernel counters).
TEST(CaptureCli, SigtermDuringReplayFromAFifo) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(2));
    const std::string bytes = testsupport::read_file(dir.file("in.pcap"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    testsupport::Child a({bin("pktlogA"), "-r", dir.file("fifo"), dir.file("log")}, utc());
    const int fd = open(dir.file("fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(testsupport::eventually([&] { return testsupport::read_file(dir.file("log")) == kUdpLine + kUdpLine; }));
    a.signal(SIGUSR1);
    a.signal(SIGTERM);
    const auto r = a.wait();
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \nNumber of packets = 2\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::read_file(dir.file("log")), kUdpLine + kUdpLine);
}

}  // namespace
