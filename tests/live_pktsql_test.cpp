// pktsql capturing live on the test namespace's loopback interface: traffic
// to 127.0.0.1 gives no row; LAN-bound UDP (to an address of the LAN put on
// that lo) gives one row per datagram while the server is stopped and
// started, idles past wait_timeout or has Pack1 locked.
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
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
using testsupport::count;
using testsupport::sql;
using testsupport::wait_for_rows;

// The number of the last counter line of standard error, "pktsql: 12 rows
// inserted", for what = "inserted", "lost:", "dropped by kernel" or
// "received by filter" (the closing one after SIGUSR1 reports); -1: none.
long counter(const std::string& err, const std::string& what) {
    std::istringstream in(err);
    long n = -1;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("pktsql: ", 0) == 0 && line.size() > 8 && std::isdigit(static_cast<unsigned char>(line[8])) &&
            line.find(" " + what) != std::string::npos)
            n = std::stol(line.substr(8));
    return n;
}

// Asks for a SIGUSR1 report and waits for it: the datagrams it accounts for
// (rows waiting, inserted, refused or lost, and the kernel's drops); -1 when
// no report comes.
long accounted_for(testsupport::Child& pktsql) {
    const std::size_t reports = count(pktsql.err_so_far(), "pktsql: writer: ");
    pktsql.signal(SIGUSR1);
    std::string err;
    if (!testsupport::eventually([&] {
            err = pktsql.err_so_far();
            return count(err, " lost\n") > reports && count(err, "pktsql: writer: ") > reports;
        }))
        return -1;
    const std::string line = err.substr(err.rfind("pktsql: writer: ") + 16);
    long waiting = 0, inserted = 0, refused = 0, lost = 0;
    if (std::sscanf(line.c_str(), "%ld rows waiting, %ld inserted, %ld refused, %ld lost", &waiting, &inserted,
                    &refused, &lost) != 4)
        return -1;
    return waiting + inserted + refused + lost + counter(err, "dropped by kernel");
}

// pktsql's command line with a line-buffered console, so that the ordinals
// of each batch show as soon as it has been handled.
std::vector<std::string> line_buffered(std::vector<std::string> argv, testsupport::RunOptions& options) {
    argv.insert(argv.begin(), {"stdbuf", "-oL"});
    // stdbuf preloads its library ahead of the sanitizer runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    return argv;
}

TEST(LivePktsql, LoopbackTrafficGivesNoRow) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    testsupport::fresh_database("pktsql_live");

    testsupport::RunOptions o;
    testsupport::Child pktsql(line_buffered({bin("pktsql"), "lo", "pktsql_live"}, o), o);
    // A line-buffered console shows "Main!" before the capture is open: the
    // first ordinal shows it open (and the signals taken).
    ASSERT_TRUE(testsupport::eventually([&] {
        frames::send_udp(100);
        return pktsql.out_so_far().find("Main!\n1\n") != std::string::npos;
    })) << pktsql.out_so_far();
    frames::send_udp(100, 3);
    frames::tcp_exchange(10);
    // Stopped once every packet that the filter took has been handled: the
    // SIGUSR1 report tells how many there are.
    pktsql.signal(SIGUSR1);
    ASSERT_TRUE(pktsql.wait_for_error(" lost\n")) << pktsql.err_so_far();
    const std::string report = pktsql.err_so_far();
    const long received = counter(report, "received by filter");
    ASSERT_GE(received, 4) << report;
    ASSERT_TRUE(pktsql.wait_for_output("\n" + std::to_string(received) + "\n  \n")) << pktsql.out_so_far();
    pktsql.signal(SIGTERM);
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.out.rfind("Yes!Connect!\nYES! Select!\nMain!\n1\n  \n2\n  \n3\n  \n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nNumber of packets = "), std::string::npos);
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    EXPECT_EQ(report, "pktsql: " + std::to_string(received) + " packets received by filter\n" +
                          "pktsql: 0 packets dropped by kernel\npktsql: 0 packets dropped by interface\n" +
                          "pktsql: writer: 0 rows waiting, 0 inserted, 0 refused, 0 lost\n");
    EXPECT_EQ(r.err.rfind(report +
                              "pktsql: 0 rows inserted\npktsql: 0 rows refused by the server\n"
                              "pktsql: 0 rows lost: 0 with the queue full, 0 still queued at the drain limit\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("\npktsql: 0 packets dropped by kernel\n"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::sql("SELECT COUNT(*) FROM Pack1", "pktsql_live"), "0\n");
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
        // Stopped once rows arrive, started again once pktsql has seen the
        // connection go, while the datagrams keep coming.
        const bool flowing = testsupport::eventually([&] { return rows("pkttest", server.root_cnf()) > 0; });
        server.stop();
        const bool noticed = pktsql->wait_for_error("pktsql: database connection lost (");
        const bool restarted = server.start();
        sender.join();
        ASSERT_TRUE(flowing) << "no row before the stop";
        ASSERT_TRUE(noticed) << pktsql->err_so_far();
        ASSERT_TRUE(restarted);
        EXPECT_TRUE(wait_for_rows(4000, "pkttest", server.root_cnf()));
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
    ASSERT_TRUE(wait_for_rows(10, "pkttest", server.root_cnf()));
    // The next rows go once the server has ended pktsql's idle session.
    const std::string sessions = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                                 testsupport::setting(server.client_cnf(), "user") + "'";
    EXPECT_NE(sql(sessions, "", server.root_cnf()), "0\n") << "no session of pktsql's own";
    ASSERT_TRUE(testsupport::eventually([&] { return sql(sessions, "", server.root_cnf()) == "0\n"; }))
        << "the idle session is still there";
    frames::send_lan_udp(10, 0, 10);
    EXPECT_TRUE(wait_for_rows(20, "pkttest", server.root_cnf()));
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
    const bool before = testsupport::eventually([] { return rows("pktsql_locked", testsupport::root_cnf()) > 0; });
    // The lock's length is the fault itself: a healthy server that makes the
    // writer wait five seconds, with datagrams still coming.
    sql("LOCK TABLES Pack1 WRITE; DO SLEEP(5); UNLOCK TABLES;", "pktsql_locked");
    sender.join();
    EXPECT_TRUE(wait_for_rows(7000, "pktsql_locked"));
    pktsql->signal(SIGTERM);
    const auto r = pktsql->wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(before) << "rows arrive while the capture runs";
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
        // Unlocked once pktsql has handled every datagram, so that the queue
        // overflows under the lock.
        EXPECT_TRUE(testsupport::eventually([&] { return accounted_for(*pktsql) >= 1000; }))
            << pktsql->err_so_far();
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
