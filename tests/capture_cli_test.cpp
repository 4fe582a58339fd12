// The capture programs' command line, start-up failures, appending, standard
// input, and what becomes of lines that cannot be written.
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

// A replay waiting for more input on a FIFO (as behind `tcpdump -w -`) ends
// on SIGTERM with the closing sequence, like a live capture.
TEST(CaptureCli, SigtermDuringReplayFromAFifo) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), udp_packets(2));
    const std::string bytes = testsupport::read_file(dir.file("in.pcap"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    testsupport::Child a({bin("pktlogA"), "-r", dir.file("fifo"), dir.file("log")}, utc());
    const int fd = open(dir.file("fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    for (int i = 0; i < 500 && testsupport::read_file(dir.file("log")) != kUdpLine + kUdpLine; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    a.signal(SIGTERM);
    const auto r = a.wait();
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Main!\n1\n  \n2\n  \nNumber of packets = 2\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::read_file(dir.file("log")), kUdpLine + kUdpLine);
}

}  // namespace
