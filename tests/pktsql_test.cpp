// pktsql replaying capture files into the test world's MariaDB server (and
// into a private one that is stopped halfway): rows read back with SELECT,
// console compared byte for byte, in the default mode and with --bulk.
#include <fcntl.h>
#include <signal.h>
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
using testsupport::count;
using testsupport::fresh_database;
using testsupport::RunOptions;
using testsupport::setting;
using testsupport::sql;
using testsupport::TempDir;
using testsupport::wait_for_rows;

const std::int64_t kMarch7 = frames::utc(2003, 3, 7, 9, 5, 3);

Record ip(const Ipv4& packet, std::int64_t when = kMarch7) {
    return Record{frames::frame(frames::ipv4(packet)), when};
}

std::string ordinal(int i) {
    return std::to_string(i) + "\n  \n";
}

testsupport::Result replay(const std::vector<Record>& records, const std::string& database, RunOptions o = {},
                           const std::vector<std::string>& options = {}) {
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), records);
    o.env.push_back("TZ=UTC");
    std::vector<std::string> argv = {bin("pktsql")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-r", dir.file("in.pcap"), database});
    return testsupport::run(argv, o);
}

// The counters pktsql prints on standard error at the end (a replay has no
// kernel counters after them).
std::string rows(int n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}
std::string counters(int inserted, int refused, int full = 0, int left = 0) {
    return "pktsql: " + rows(inserted) + " inserted\npktsql: " + rows(refused) +
           " refused by the server\npktsql: " + rows(full + left) + " lost: " + std::to_string(full) +
           " with the queue full, " + std::to_string(left) + " still queued at the drain limit\n";
}

// The console without its "Cannot make query..." reports (each: that line
// and one line of the server's text), which the writer prints as it learns
// of them, between the ordinals.
std::string without_refusals(const std::string& out, const std::string& report) {
    std::string rest = out;
    for (std::size_t at; (at = rest.find(report)) != std::string::npos;) rest.erase(at, report.size());
    return rest;
}

// Both modes: the default one and --bulk.
const std::vector<std::vector<std::string>> kModes = {{}, {"--bulk"}};

// UDP datagrams to the LAN whose rows differ in N1: 28 + payload, payload
// from first to first + n - 1.
std::vector<Record> numbered(int first, int n) {
    std::vector<Record> records;
    for (int i = first; i < first + n; ++i)
        records.push_back(ip({.destination = "192.168.1.7", .protocol = 17, .payload = static_cast<std::size_t>(i)}));
    return records;
}
std::string numbered_rows(int first, int n) {
    std::string rows;
    for (int i = first; i < first + n; ++i)
        rows += "2003-03-07\t" + std::to_string(28 + i) + "\t10.0.0.1\t192.168.1.7\t17\tUDP\t\t\n";
    return rows;
}

// A capture file fed to pktsql through a FIFO, one part at a time: the
// replay waits for each part as a live capture waits for packets.
class FifoFeed {
public:
    explicit FifoFeed(const std::vector<Record>& records) {
        frames::write_capture(dir_.file("in.pcap"), records);
        bytes_ = testsupport::read_file(dir_.file("in.pcap"));
        for (const Record& r : records) ends_.push_back((ends_.empty() ? 24 : ends_.back()) + 16 + r.bytes.size());
        EXPECT_EQ(mkfifo(path().c_str(), 0600), 0);
    }
    ~FifoFeed() { end(); }
    std::string path() const { return dir_.file("fifo"); }
    // Writes the file up to the end of record `upto` (counted from 1); the
    // first call opens the FIFO, which waits for pktsql to open it.
    void feed(std::size_t upto) {
        if (fd_ < 0) fd_ = open(path().c_str(), O_WRONLY);
        ASSERT_GE(fd_, 0);
        const std::size_t end = upto == 0 ? 24 : ends_.at(upto - 1);
        ASSERT_EQ(write(fd_, bytes_.data() + written_, end - written_), static_cast<ssize_t>(end - written_));
        written_ = end;
    }
    void end() {  // the end of the file
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    TempDir dir_;
    std::string bytes_;
    std::vector<std::size_t> ends_;
    std::size_t written_ = 0;
    int fd_ = -1;
};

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
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
        fresh_database("pktsql_rows", true);
        const auto r = replay(examples(), "pktsql_rows", {}, mode);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
        for (int i = 1; i <= 8; ++i) console += ordinal(i);
        EXPECT_EQ(r.out, console + "Number of packets = 8\n");
        EXPECT_EQ(r.err, counters(4, 0));
        EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY D1", "pktsql_rows"),
                  "2003-03-07\t60\t10.0.0.1\t192.168.0.5\t6\tTCP\t4096\t80\n"
                  "2003-03-07\t76\t192.168.0.9\t192.168.0.1\t17\tUDP\t\t\n"
                  "2003-12-25\t84\t10.0.0.1\t192.168.255.255\t1\tOTHER\t\t\n"
                  "2004-01-01\t44\t10.0.0.1\t192.168.0.0\t6\tTCP\t65535\t1\n");
    }
}

// A replay waits for room in the queue instead of losing rows: a queue of
// 10 rows takes a file of 2,500.
TEST_F(Pktsql, ReplayWaitsForRoomInTheQueue) {
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
        fresh_database("pktsql_room", true);
        auto options = mode;
        options.insert(options.end(), {"--queue", "10"});
        const auto r = replay(numbered(0, 2500), "pktsql_room", {}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, counters(2500, 0));
        EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY N1", "pktsql_room"),
                  numbered_rows(0, 2500));
    }
}

TEST_F(Pktsql, QueueAndDrainOptions) {
    const struct {
        std::vector<std::string> options;
        const char* refused;  // null: accepted
    } cases[] = {
        {{"--queue", "64M"}, nullptr},
        {{"--queue", "1K"}, nullptr},  // a few rows at a time: the replay waits for room
        {{"--queue=1"}, nullptr},
        {{"--bulk", "--queue", "2G", "--drain-seconds", "86400"}, nullptr},
        {{"--queue", "0"}, "invalid --queue '0'"},
        {{"--queue", "x"}, "invalid --queue 'x'"},
        {{"--queue", "12Q"}, "invalid --queue '12Q'"},
        {{"--queue", "M"}, "invalid --queue 'M'"},
        {{"--queue", "-5"}, "invalid --queue '-5'"},
        {{"--queue", "0K"}, "invalid --queue '0K'"},
        {{"--drain-seconds", "-1"}, "invalid --drain-seconds '-1'"},
        {{"--drain-seconds", "86401"}, "invalid --drain-seconds '86401'"},
        {{"--drain-seconds", "1.5"}, "invalid --drain-seconds '1.5'"},
        {{"--bulk=yes"}, "--bulk"},
        {{"--db-timeout", "1"}, nullptr},
        {{"--db-timeout", "0"}, "invalid --db-timeout '0'"},
        {{"--db-timeout", "ten"}, "invalid --db-timeout 'ten'"},
    };
    fresh_database("pktsql_queue", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        sql("TRUNCATE TABLE Pack1", "pktsql_queue");
        const auto r = replay(examples(), "pktsql_queue", {}, c.options);
        if (!c.refused) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, counters(4, 0));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: pktsql "), std::string::npos) << r.err;
        EXPECT_EQ(sql("SELECT COUNT(*) FROM Pack1", "pktsql_queue"), "0\n");
    }
}

// The capture options reach pktsql: the local network's ranges, a filter and
// a quiet console.
TEST_F(Pktsql, OptionsDecideTheRows) {
    fresh_database("pktsql_options", true);
    const auto r = replay(examples(), "pktsql_options", {}, {"--lan", "10.0.0.0/8", "-f", "tcp", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Yes!Connect!\nYES! Select!\nMain!\nNumber of packets = 3\n");
    EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1", "pktsql_options"),
              "2003-03-07\t40\t192.168.0.9\t10.0.0.1\t6\tTCP\t4096\t80\n");
}

TEST_F(Pktsql, UnknownDatabaseEndsBeforeCapture) {
    sql("DROP DATABASE IF EXISTS pktsql_nosuch;");
    const auto r = replay(examples(), "pktsql_nosuch");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Yes!Connect!\nCannot select...\nUnknown database 'pktsql_nosuch'\n");
    EXPECT_EQ(r.err, "pktsql: Unknown database 'pktsql_nosuch'\n");
}

TEST_F(Pktsql, WrongPasswordIsNeverShown) {
    const std::string home_cnf = testsupport::home_cnf();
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

// Every LAN-bound packet is reported refused, the capture goes on, the
// counters say so and the exit status is 1.
TEST_F(Pktsql, MissingTableRefusesEveryRow) {
    const std::string report = "Cannot make query...\nTable 'pktsql_notable.Pack1' doesn't exist\n";
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
        fresh_database("pktsql_notable", false);
        const auto r = replay(examples(), "pktsql_notable", {}, mode);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.out, report), 4u) << r.out;
        std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
        for (int i = 1; i <= 8; ++i) console += ordinal(i);
        EXPECT_EQ(without_refusals(r.out, report), console + "Number of packets = 8\n");
        EXPECT_EQ(r.err, "pktsql: table Pack1 cannot take the rows (Table 'pktsql_notable.Pack1' doesn't exist); make "
                         "the tables with: pktdb pktsql_notable init\n"
                         "pktsql: a row refused by the server: Table 'pktsql_notable.Pack1' doesn't exist (each "
                         "refused row is shown on the console)\n" +
                             counters(0, 4))
            << "one warning at the start, naming the command that makes the tables";
    }
}

// Pack1 is dropped while pktsql replays, then made again: the rows in
// between are refused, reported and counted; those after it are recorded.
TEST_F(Pktsql, TableDroppedMidStream) {
    const std::string report = "Cannot make query...\nTable 'pktsql_dropped.Pack1' doesn't exist\n";
    const std::string schema = testsupport::read_file(testsupport::source_dir() + "/sql/schema.sql");
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
        fresh_database("pktsql_dropped", true);
        FifoFeed fifo(numbered(0, 100));
        std::vector<std::string> argv = {bin("pktsql")};
        argv.insert(argv.end(), mode.begin(), mode.end());
        argv.insert(argv.end(), {"-r", fifo.path(), "pktsql_dropped"});
        RunOptions o;
        o.env = {"TZ=UTC"};
        testsupport::Child pktsql(argv, o);
        fifo.feed(50);
        ASSERT_TRUE(wait_for_rows(50, "pktsql_dropped"));
        sql("DROP TABLE Pack1", "pktsql_dropped");
        fifo.feed(80);
        ASSERT_TRUE(pktsql.wait_for_output(report)) << "no row refused while the table is missing";
        sql(schema, "pktsql_dropped");
        fifo.feed(100);
        fifo.end();
        const auto r = pktsql.wait();
        EXPECT_EQ(r.status, 1);
        // The rows the writer sent while the table was missing are refused;
        // the table may come back before it has sent all of them.
        const std::size_t refused = count(r.out, report);
        EXPECT_GE(refused, 1u) << r.out;
        EXPECT_LE(refused, 30u) << r.out;
        EXPECT_EQ(r.err,
                  "pktsql: a row refused by the server: Table 'pktsql_dropped.Pack1' doesn't exist (each refused row "
                  "is shown on the console)\n" +
                      counters(100 - static_cast<int>(refused), static_cast<int>(refused)))
            << "the first refusal said once on standard error";
        std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
        for (int i = 1; i <= 100; ++i) console += ordinal(i);
        EXPECT_EQ(without_refusals(r.out, report), console + "Number of packets = 100\n");
        EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY N1", "pktsql_dropped"),
                  numbered_rows(80 - (30 - static_cast<int>(refused)), 20 + 30 - static_cast<int>(refused)));
    }
}

// The main thread of process pid waits on a futex (the writer's queue has
// no room), not for input: the replay reads a FIFO that holds every record.
bool waits_for_room(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    return testsupport::read_file(task + "/wchan").find("futex") != std::string::npos;
}

// The server is away when the replay ends: pktsql prints the count, waits
// for the drain limit (or until a second stop signal), counts the rows still
// queued as lost and ends with status 1; only the rows before the stop are
// in the table. With a queue of 10 rows the replay waits for room until a
// stop signal, which ends it there.
TEST_F(Pktsql, DrainLimitWithTheServerAway) {
    enum Signal { none, after_count, while_waiting };
    const struct {
        const char* what;
        std::vector<std::string> options;
        Signal signal;
        int packets;
        std::string counters;
    } cases[] = {
        {"drain limit", {"--drain-seconds", "1"}, none, 50, counters(20, 0, 0, 30)},
        {"signal during the drain", {"--drain-seconds", "600"}, after_count, 50, counters(20, 0, 0, 30)},
        {"signal while the replay waits for room",
         {"--drain-seconds", "1", "--queue", "10"},
         while_waiting,
         31,
         counters(20, 0, 1, 10)},
    };
    testsupport::PrivateServer server;  // started again at the end of each case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.started());
        sql("TRUNCATE TABLE Pack1", "pkttest", server.root_cnf());
        FifoFeed fifo(numbered(0, 50));
        RunOptions o;
        o.env = {"TZ=UTC", "HOME=" + server.home()};
        std::vector<std::string> argv = {bin("pktsql")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-r", fifo.path(), "pkttest"});
        testsupport::Child pktsql(argv, o);
        fifo.feed(20);
        ASSERT_TRUE(wait_for_rows(20, "pkttest", server.root_cnf()));
        server.stop();
        fifo.feed(50);
        fifo.end();
        const auto begin = std::chrono::steady_clock::now();
        if (c.signal == after_count) {
            ASSERT_TRUE(pktsql.wait_for_output("Number of packets = 50\n")) << pktsql.out_so_far();
        }
        if (c.signal == while_waiting) {
            ASSERT_TRUE(testsupport::eventually([&] { return waits_for_room(pktsql.pid()); }));
        }
        if (c.signal != none) pktsql.signal(SIGTERM);
        const auto r = pktsql.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60)) << "the drain is not bounded";
        EXPECT_EQ(r.status, 1);
        std::string console = "Yes!Connect!\nYES! Select!\nMain!\n";
        for (int i = 1; i <= c.packets; ++i) console += ordinal(i);
        EXPECT_EQ(r.out, console + "Number of packets = " + std::to_string(c.packets) + "\n");
        EXPECT_EQ(count(r.err, "pktsql: database connection lost ("), 1u) << r.err;
        EXPECT_EQ(count(r.err, "database connection back"), 0u) << r.err;
        // The lost line may add how many of them were in a batch whose commit could not be confirmed.
        EXPECT_NE(r.err.find(c.counters.substr(0, c.counters.size() - 1)), std::string::npos) << r.err;
        ASSERT_TRUE(server.start());
        EXPECT_EQ(sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY N1", "pkttest", server.root_cnf()),
                  numbered_rows(0, 20));
    }
}

}  // namespace
