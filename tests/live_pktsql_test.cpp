// pktsql capturing live on the test namespace's loopback interface: traffic
// to 127.0.0.1 gives no row; LAN-bound UDP (to an address of the LAN put on
// that lo) gives one row per datagram while the server is stopped and
// started, idles past wait_timeout or has Pack1 locked.
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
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

using std::chrono::milliseconds;
using testsupport::bin;
using testsupport::count;
using testsupport::sql;
using testsupport::wait_for_rows;

TEST(LivePktsql, LoopbackTrafficGivesNoRow) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    testsupport::fresh_database("pktsql_live");

    testsupport::Child pktsql({bin("pktsql"), "lo", "pktsql_live"});
    ASSERT_TRUE(pktsql.wait_for_output("Main!\n")) << pktsql.out_so_far();
    frames::send_udp(100, 3);
    frames::tcp_exchange(10);
    std::this_thread::sleep_for(milliseconds(300));
    pktsql.signal(SIGTERM);
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.out.rfind("Yes!Connect!\nYES! Select!\nMain!\n1\n  \n2\n  \n3\n  \n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nNumber of packets = "), std::string::npos);
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("pktsql: 0 rows inserted\npktsql: 0 rows refused by the server\n"
                          "pktsql: 0 rows lost: 0 with the queue full, 0 still queued at the drain limit\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("\npktsql: 0 packets dropped by kernel\n"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::sql("SELECT COUNT(*) FROM Pack1", "pktsql_live"), "0\n");
}

// The number of a counter line of standard error, "pktsql: 12 rows
// inserted", for what = "inserted", "lost:" or "dropped by kernel".
long counter(const std::string& err, const std::string& what) {
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("pktsql: ", 0) == 0 && line.size() > 8 && std::isdigit(static_cast<unsigned char>(line[8])) &&
            line.find(" " + what) != std::string::npos)
            return std::stol(line.substr(8));
    return -1;
}

// What Pack1 holds of datagrams first .. first + n - 1 (frames::send_lan_udp):
// their rows grouped by value, with the count of each.
std::string rows_of_datagrams(int first, int n) {
    std::map<int, int> lengths;
    for (int i = first; i < first + n; ++i) ++lengths[28 + static_cast<int>(frames::lan_payload(i))];
    std::string rows;
    for (const auto& [length, times] : lengths)
        rows += std::to_string(length) + "\t192.168.77.1\t192.168.77.1\t17\tUDP\t\t\t" + std::to_string(times) + "\n";
    return rows;
}
const char* const kGroupedRows =
    "SELECT N1,IPS,IPD,N2,S1,PS,PD,COUNT(*) FROM Pack1 GROUP BY N1,IPS,IPD,N2,S1,PS,PD ORDER BY N1";

// pktsql live on lo, the LAN address in place, against the server that
// options' HOME names (root's option file: cnf).
class LiveLan : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
        frames::add_lan_address();
    }

    std::unique_ptr<testsupport::Child> start(const std::string& database, std::vector<std::string> options = {},
                                              const std::string& home = {}) {
        testsupport::RunOptions o;
        if (!home.empty()) o.env = {"HOME=" + home};
        std::vector<std::string> argv = {bin("pktsql")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"lo", database});
        auto child = std::make_unique<testsupport::Child>(argv, o);
        EXPECT_TRUE(child->wait_for_output("Main!\n")) << child->out_so_far();
        return child;
    }

    static int rows(const std::string& database, const std::string& cnf) {
        const std::string n = sql("SELECT COUNT(*) FROM Pack1", database, cnf);
        return n.empty() ? -1 : std::stoi(n);
    }
};

// 1,000 datagrams a second, the server stopped for two seconds: no row lost,
// one line when the connection is lost and one when it is back, exit status
// 0. With -Z the new connection cannot read the option file any more (root's,
// mode 0600): it is made with the settings read at the start.
TEST_F(LiveLan, ServerStoppedAndStartedAgain) {
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    // nobody reaches the server's socket, not the option file beside it.
    ASSERT_EQ(chmod(server.home().c_str(), 0755), 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-Z", "nobody"}}) {
        SCOPED_TRACE(options.empty() ? "as root" : "-Z nobody");
        sql("TRUNCATE TABLE Pack1", "pkttest", server.root_cnf());
        auto pktsql = start("pkttest", options, server.home());
        std::thread sender([] { frames::send_lan_udp(4000, 1000); });
        std::this_thread::sleep_for(milliseconds(1000));
        server.stop();
        std::this_thread::sleep_for(milliseconds(1500));
        const bool restarted = server.start();
        sender.join();
        ASSERT_TRUE(restarted);
        EXPECT_TRUE(wait_for_rows(4000, "pkttest", server.root_cnf(), 20.0));
        pktsql->signal(SIGTERM);
        const auto r = pktsql->wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.err, "pktsql: database connection lost ("), 1u) << r.err;
        EXPECT_EQ(count(r.err, "pktsql: database connection back after "), 1u) << r.err;
        EXPECT_EQ(counter(r.err, "inserted"), 4000) << r.err;
        EXPECT_EQ(counter(r.err, "dropped by kernel"), 0) << r.err;
        EXPECT_EQ(sql(kGroupedRows, "pkttest", server.root_cnf()), rows_of_datagrams(0, 4000));
    }
}

TEST_F(LiveLan, IdlePastWaitTimeout) {
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    sql("SET GLOBAL wait_timeout = 2", "", server.root_cnf());
    auto pktsql = start("pkttest", {}, server.home());
    frames::send_lan_udp(10);
    ASSERT_TRUE(wait_for_rows(10, "pkttest", server.root_cnf(), 5.0));
    std::this_thread::sleep_for(milliseconds(3000));
    frames::send_lan_udp(10, 0, 10);
    EXPECT_TRUE(wait_for_rows(20, "pkttest", server.root_cnf(), 10.0));
    pktsql->signal(SIGTERM);
    const auto r = pktsql->wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counter(r.err, "inserted"), 20) << r.err;
    EXPECT_EQ(sql(kGroupedRows, "pkttest", server.root_cnf()), rows_of_datagrams(0, 20));
}

// SIGUSR1 prints the writer's counters beside the kernel's, and the
// capture goes on.
TEST_F(LiveLan, SigusrOneReportsTheWriter) {
    testsupport::fresh_database("pktsql_report");
    auto pktsql = start("pktsql_report");
    frames::send_lan_udp(10);
    ASSERT_TRUE(wait_for_rows(10, "pktsql_report"));
    pktsql->signal(SIGUSR1);
    EXPECT_TRUE(pktsql->wait_for_error("pktsql: writer: 0 rows waiting, 10 inserted, 0 refused, 0 lost\n"))
        << pktsql->err_so_far();
    frames::send_lan_udp(5, 0, 10);
    ASSERT_TRUE(wait_for_rows(15, "pktsql_report"));
    pktsql->signal(SIGTERM);
    const auto r = pktsql->wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counter(r.err, "inserted"), 15) << r.err;
}

// Pack1 locked for five seconds at 1,000 datagrams a second: the capture
// goes on, the kernel drops nothing, and every row arrives after the lock.
TEST_F(LiveLan, TableLockedFiveSeconds) {
    testsupport::fresh_database("pktsql_locked");
    auto pktsql = start("pktsql_locked");
    std::thread sender([] { frames::send_lan_udp(7000, 1000); });
    std::this_thread::sleep_for(milliseconds(1000));
    const int before = rows("pktsql_locked", testsupport::root_cnf());
    sql("LOCK TABLES Pack1 WRITE; DO SLEEP(5); UNLOCK TABLES;", "pktsql_locked");
    sender.join();
    EXPECT_TRUE(wait_for_rows(7000, "pktsql_locked", testsupport::root_cnf(), 20.0));
    pktsql->signal(SIGTERM);
    const auto r = pktsql->wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(before, 0) << "rows arrive while the capture runs";
    EXPECT_EQ(counter(r.err, "inserted"), 7000) << r.err;
    EXPECT_EQ(counter(r.err, "dropped by kernel"), 0) << r.err;
    EXPECT_EQ(r.err.find("connection lost"), std::string::npos) << r.err;
    EXPECT_EQ(sql(kGroupedRows, "pktsql_locked"), rows_of_datagrams(0, 7000));
}

// A queue too small for a lock of two seconds: the rows that find no room
// are lost and counted, the capture never waits, and what was sent is
// accounted for: rows + kernel drops + queue losses.
TEST_F(LiveLan, FullQueueLosesCountedRows) {
    testsupport::fresh_database("pktsql_full");
    for (const char* mode : {"", "--bulk"}) {
        SCOPED_TRACE(*mode ? mode : "default");
        sql("TRUNCATE TABLE Pack1", "pktsql_full");
        std::vector<std::string> options = {"--queue", "300"};
        if (*mode) options.push_back(mode);
        auto pktsql = start("pktsql_full", options);
        // The lock holds until the test ends the sleep under it (KILL QUERY
        // makes SLEEP return, and UNLOCK TABLES follows).
        std::thread locker([] { sql("LOCK TABLES Pack1 WRITE; DO SLEEP(600); UNLOCK TABLES;", "pktsql_full"); });
        const auto sleeper = [] {
            return sql("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'DO SLEEP(600)'");
        };
        ASSERT_TRUE(testsupport::eventually([&] { return !sleeper().empty(); }));
        frames::send_lan_udp(1000, 1000);
        sql("KILL QUERY " + sleeper());
        locker.join();
        pktsql->signal(SIGTERM);
        const auto r = pktsql->wait();
        EXPECT_EQ(r.status, 1) << r.err;
        const long inserted = counter(r.err, "inserted"), lost = counter(r.err, "lost:"),
                   dropped = counter(r.err, "dropped by kernel");
        EXPECT_GE(lost, 500) << r.err;
        EXPECT_EQ(inserted + lost + dropped, 1000) << r.err;
        EXPECT_EQ(rows("pktsql_full", testsupport::root_cnf()), inserted);
        EXPECT_NE(r.err.find(" lost: " + std::to_string(lost) + " with the queue full, 0 still queued"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
