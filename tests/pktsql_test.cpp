// pktsql replaying capture files into the test world's MariaDB server (and
// into a private one that is stopped halfway): rows read back with SELECT,
// console compared byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using frames::Ipv4;
using frames::Record;
using testsupport::bin;
using testsupport::fresh_database;
using testsupport::RunOptions;
using testsupport::sql;
using testsupport::TempDir;

const std::int64_t kMarch7 = frames::utc(2003, 3, 7, 9, 5, 3);

Record ip(const Ipv4& packet, std::int64_t when = kMarch7) {
    return Record{frames::frame(frames::ipv4(packet)), when};
}

std::string ordinal(int i) {
    return std::to_string(i) + "\n  \n";
}

// A value of the [client] group of an option file.
std::string setting(const std::string& cnf, const std::string& key) {
    std::ifstream in(cnf);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

testsupport::Result replay(const std::vector<Record>& records, const std::string& database, RunOptions o = {}) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), records);
    o.env.push_back("TZ=UTC");
    return testsupport::run({bin("pktsql"), "-r", dir.file("in.pcap"), database}, o);
}

// The Part's examples and their neighbours: LAN-bound packets become rows,
// the others are counted only.
const std::vector<Record>& examples() {
    static const std::vector<Record> records = {
        ip({.payload = 20}),
        ip({.source = "192.168.0.9", .destination = "192.168.0.1", .protocol = 17, .payload = 48}),
        ip({.source = "192.168.0.9", .destination = "10.0.0.1"}),
        Record{frames::frame(frames::arp(), DLT_EN10MB, 0x0806), kMarch7},
        Record{frames::frame(frames::ipv6_udp(), DLT_EN10MB, 0x86dd), kMarch7},
        ip({.destination = "192.169.0.1", .protocol = 17}),
        ip({.destination = "192.168.255.255", .protocol = 1, .payload = 64}, frames::utc(2003, 12, 25, 23, 59, 58)),
        ip({.destination = "192.168.0.0", .option_words = 1, .source_port = 65535, .destination_port = 1},
           frames::utc(2004, 1, 1, 0, 0, 0)),
    };
    return records;
}
const bool kLanBound[] = {true, true, false, false, false, false, true, true};

class Pktsql : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf"); }
};

TEST_F(Pktsql, LanBoundPacketsBecomeRows) {
    fresh_database("pktsql_rows", true);
    const auto r = replay(examples(), "pktsql_rows");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
    for (int i = 1; i <= 8; ++i) console += ordinal(i);
    EXPECT_EQ(r.out, console + "Number of packets = 8\n");
    EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY D1", "pktsql_rows"),
              "2003-03-07\t60\t10.0.0.1\t192.168.0.5\t6\tTCP\t4096\t80\n"
              "2003-03-07\t76\t192.168.0.9\t192.168.0.1\t17\tUDP\t\t\n"
              "2003-12-25\t84\t10.0.0.1\t192.168.255.255\t1\tOTHER\t\t\n"
              "2004-01-01\t44\t10.0.0.1\t192.168.0.0\t6\tTCP\t65535\t1\n");
}

TEST_F(Pktsql, UnknownDatabaseEndsBeforeCapture) {
    sql("DROP DATABASE IF EXISTS pktsql_nosuch;");
    const auto r = replay(examples(), "pktsql_nosuch");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Yes!Connect!\nCannot select...\nUnknown database 'pktsql_nosuch'\n");
}

TEST_F(Pktsql, WrongPasswordIsNeverShown) {
    const std::string home_cnf = std::string(std::getenv("HOME")) + "/.my.cnf";
    const std::string account =
        "[client]\nsocket=" + setting(home_cnf, "socket") + "\nuser=" + setting(home_cnf, "user") + "\n";
    const std::string wrong = "Wr0ngPassw0rdXyz";
    const struct {
        const char* how;
        std::string cnf;
        std::vector<std::string> env;
    } cases[] = {
        {"option file", account + "password=" + wrong + "\n", {}},
        {"MYSQL_PWD", account, {"MYSQL_PWD=" + wrong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir home;
        testsupport::write_file(home.file(".my.cnf"), c.cnf);
        chmod(home.file(".my.cnf").c_str(), 0600);
        RunOptions o;
        o.env = c.env;
        o.env.push_back("HOME=" + home.path());
        const auto r = replay(examples(), std::getenv("TEST_DB"), o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot connect...\n");
        EXPECT_EQ(r.err.find(wrong), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Access denied"), std::string::npos) << r.err;
    }
}

TEST_F(Pktsql, MissingTableIsReportedPerPacket) {
    fresh_database("pktsql_notable", false);
    const auto r = replay(examples(), "pktsql_notable");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
    for (int i = 1; i <= 8; ++i) {
        console += ordinal(i);
        if (kLanBound[i - 1]) console += "Cannot make query...\nTable 'pktsql_notable.Pack1' doesn't exist\n";
    }
    EXPECT_EQ(r.out, console + "Number of packets = 8\n");
}

// The server stops while pktsql replays from a FIFO: every later LAN-bound
// packet is reported, the replay goes on and ends with the closing sequence.
TEST_F(Pktsql, ServerStoppedDuringReplay) {
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());

    constexpr int kBefore = 50, kAfter = 200;
    TempDir dir;
    std::vector<Record> records(kBefore + kAfter, ip({.protocol = 17, .payload = 4}));
    frames::write_capture(dir.file("in.pcap"), records);
    const std::string bytes = testsupport::read_file(dir.file("in.pcap"));
    const std::size_t split = 24 + kBefore * (16 + records[0].bytes.size());  // file header, records

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunOptions o;
    o.env = {"TZ=UTC", "HOME=" + server.home()};
    testsupport::Child pktsql({bin("pktsql"), "-r", fifo, "pkttest"}, o);
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), split), static_cast<ssize_t>(split));

    // All rows of the first part are in before the server goes.
    std::string count;
    for (int i = 0; i < 500 && count != std::to_string(kBefore) + "\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = sql("SELECT COUNT(*) FROM Pack1", "pkttest", server.client_cnf());
    }
    ASSERT_EQ(count, std::to_string(kBefore) + "\n");
    server.stop();

    ASSERT_EQ(write(fd, bytes.data() + split, bytes.size() - split), static_cast<ssize_t>(bytes.size() - split));
    close(fd);
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 0) << r.err;

    std::string expected = "Yes!Connect!\nYES! Select!\nMain!\n";
    for (int i = 1; i <= kBefore; ++i) expected += ordinal(i);
    ASSERT_EQ(r.out.substr(0, expected.size()), expected);
    std::size_t at = expected.size();
    for (int i = kBefore + 1; i <= kBefore + kAfter; ++i) {
        const std::string head = ordinal(i) + "Cannot make query...\n";
        ASSERT_EQ(r.out.compare(at, head.size(), head), 0) << "packet " << i << ": " << r.out.substr(at, 200);
        at += head.size();
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_GT(end, at) << "the server's error text of packet " << i;
        at = end + 1;
    }
    EXPECT_EQ(r.out.substr(at), "Number of packets = " + std::to_string(kBefore + kAfter) + "\n");
}

}  // namespace
