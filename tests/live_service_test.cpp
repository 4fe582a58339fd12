// The recorders as a service runs them, live on the test namespace's loopback
// interface: a rotation by the real logrotate with the shipped settings, and
// what a running recorder keeps of root's privileges, with and without -Z.
// Other tests' packets cross the same interface, so the assertions look for
// this test's own datagrams, each told by its size.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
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
using testsupport::count;
using testsupport::eventually;
using testsupport::read_file;
using testsupport::TempDir;

constexpr uid_t kNobody = 65534;
constexpr std::size_t kProbe = 1400;  // the size of datagrams that only wait for a reopening

testsupport::RunOptions utc() {
    testsupport::RunOptions o;
    o.env = {"TZ=UTC"};
    return o;
}

// The end of the line of a datagram of payload bytes from and to 127.0.0.1.
std::string udp(std::size_t payload) {
    return "  " + std::to_string(28 + payload) + "  127.0.0.1  127.0.0.1  17  UDP  \n";
}

// The standard error of a live recorder that lost nothing: the kernel's
// counters of its closing sequence and no other line.
bool only_counters(const std::string& err) {
    std::size_t lines = 0;
    for (const char* words : {"received by filter\n", "dropped by kernel\n", "dropped by interface\n"}) {
        if (err.find(words) == std::string::npos) return false;
        ++lines;
    }
    return static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')) == lines;
}

// Sends datagrams of the sizes, and waits until the log holds each one's line.
bool record(const std::string& log, std::initializer_list<std::size_t> sizes) {
    for (const std::size_t size : sizes) frames::send_udp(size);
    return eventually([&] {
        const std::string text = read_file(log);
        for (const std::size_t size : sizes)
            if (text.find(udp(size)) == std::string::npos) return false;
        return true;
    });
}

// A reopening happens before the next packet is recorded: probes are sent
// until the log exists again, and every packet sent after that goes to it.
bool reopened(const std::string& log) {
    return eventually([&] {
        frames::send_udp(kProbe);
        return testsupport::file_exists(log);
    });
}

// A field of /proc/PID/status, without the blanks around it.
std::string status_of(pid_t pid, const std::string& field) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) {
            const std::size_t from = line.find_first_not_of(" \t", field.size() + 1);
            const std::size_t to = line.find_last_not_of(" \t");
            return from == std::string::npos ? "" : line.substr(from, to - from + 1);
        }
    return "(no " + field + ")";
}

std::string four_times(unsigned id) {
    const std::string s = std::to_string(id);
    return s + "\t" + s + "\t" + s + "\t" + s;
}

// The groups that initgroups gives nobody, as /proc/PID/status lists them.
std::string groups_of_nobody() {
    gid_t groups[64];
    int n = 64;
    if (getgrouplist("nobody", kNobody, groups, &n) < 0) return "(too many groups)";
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " " : "") + std::to_string(groups[i]);
    return text;
}

void expect_no_capability(pid_t pid) {
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(status_of(pid, set), "0000000000000000") << set;
    EXPECT_EQ(status_of(pid, "NoNewPrivs"), "1");
}

TEST(LogRotation, LogrotateSplitsTheLogAtTheSignal) {
    REQUIRE_WORLD("the test namespace's loopback interface");
    TempDir dir;
    const std::string log = dir.file("pktlogA-lo.log");
    Child pktlog({bin("pktlogA"), "lo", log}, utc());
    ASSERT_TRUE(pktlog.wait_for_output("Main!\n")) << pktlog.err_so_far();
    ASSERT_TRUE(record(log, {1200, 1201, 1202, 1203, 1204}));

    // The shipped settings, for the test's folder, and signalling this recorder alone.
    std::string config = read_file(testsupport::source_dir() + "/contrib/logrotate/pkttools");
    for (std::size_t at; (at = config.find("/var/log/pkttools")) != std::string::npos;)
        config.replace(at, 17, dir.path());
    const std::size_t script = config.find("\tpostrotate\n") + 12, end = config.find("\tendscript");
    ASSERT_LT(script, end);
    config.replace(script, end - script, "\t\tkill -HUP " + std::to_string(pktlog.pid()) + "\n");
    testsupport::write_file(dir.file("logrotate.conf"), config);
    const auto rotation =
        testsupport::run({"logrotate", "--force", "--state", dir.file("state"), dir.file("logrotate.conf")});
    ASSERT_EQ(rotation.status, 0) << rotation.err;
    EXPECT_EQ(rotation.err, "");
    ASSERT_TRUE(reopened(log));
    ASSERT_TRUE(record(log, {1210, 1211, 1212, 1213, 1214}));

    pktlog.signal(SIGTERM);
    const auto r = pktlog.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(only_counters(r.err)) << r.err;
    const std::string before = read_file(log + ".1"), after = read_file(log);
    for (const std::size_t size : {1200, 1201, 1202, 1203, 1204}) {
        EXPECT_EQ(count(before, udp(size)), 1u) << size;
        EXPECT_EQ(count(after, udp(size)), 0u) << size;
    }
    for (const std::size_t size : {1210, 1211, 1212, 1213, 1214}) {
        EXPECT_EQ(count(before, udp(size)), 0u) << size;
        EXPECT_EQ(count(after, udp(size)), 1u) << size;
    }
}

TEST(LeastPrivilege, RunningRecorderHoldsNoCapability) {
    REQUIRE_WORLD("root and the test namespace's loopback interface");
    const struct {
        std::vector<std::string> options;
        uid_t uid;  // the account the recorder runs as, and its group
    } cases[] = {{{"-Z", "nobody"}, kNobody}, {{}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid ? "-Z nobody" : "root without -Z");
        TempDir dir;
        ASSERT_EQ(chown(dir.path().c_str(), c.uid, c.uid), 0) << "a folder the user may write";
        const std::string log = dir.file("log");
        std::vector<std::string> argv = {bin("pktlogA")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"lo", log});
        Child pktlog(argv, utc());
        ASSERT_TRUE(pktlog.wait_for_output("Main!\n")) << pktlog.err_so_far();
        EXPECT_EQ(status_of(pktlog.pid(), "Uid"), four_times(c.uid));
        EXPECT_EQ(status_of(pktlog.pid(), "Gid"), four_times(c.uid));
        if (c.uid) {
            EXPECT_EQ(status_of(pktlog.pid(), "Groups"), groups_of_nobody());
        }
        expect_no_capability(pktlog.pid());

        // Capture goes on, and so does reopening, as the user.
        ASSERT_TRUE(record(log, {1300}));
        ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
        pktlog.signal(SIGHUP);
        ASSERT_TRUE(reopened(log));
        ASSERT_TRUE(record(log, {1301}));
        struct stat st {};
        ASSERT_EQ(stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(count(read_file(log + ".1"), udp(1301)), 0u);
        EXPECT_EQ(count(read_file(log), udp(1300)), 0u);

        pktlog.signal(SIGTERM);
        const auto r = pktlog.wait();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(only_counters(r.err)) << r.err;
    }
}

TEST(LeastPrivilege, UserThatCannotBeTakenEndsTheStart) {
    REQUIRE_WORLD("root, to start a recorder without privileges");
    TempDir dir;
    frames::write_capture(dir.file("in.pcap"), {});
    const std::string log = dir.file("log");
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    const struct {
        std::vector<std::string> prefix;  // how the recorder is started
        const char* user;
        std::string message;  // the start of standard error
    } cases[] = {
        {{}, "no-such-user", "pktlogA: -Z no-such-user: no such user\nUsage: pktlogA "},
        {{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
         "root",
         "pktlogA: cannot switch to user root: that needs CAP_SETUID and CAP_SETGID (run as root)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {bin("pktlogA"), "-Z", c.user, "-r", dir.file("in.pcap"), log});
        const auto r = testsupport::run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_FALSE(testsupport::file_exists(log));
    }
}

TEST(LeastPrivilege, PktsqlSwitchesUserOnceConnected) {
    REQUIRE_WORLD("root and a MariaDB server");
    testsupport::fresh_database("pktsql_privilege");
    TempDir dir;
    frames::CaptureFeed feed(dir.file("feed"));
    Child pktsql({bin("pktsql"), "-Z", "nobody", "-r", dir.file("feed"), "pktsql_privilege"}, utc());
    ASSERT_TRUE(pktsql.wait_for_output("Main!\n")) << pktsql.err_so_far();
    // Every thread, the database writer's too, runs as nobody with no capability.
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pktsql.pid()) + "/task")) {
        const pid_t thread = std::stoi(task.path().filename().string());
        EXPECT_EQ(status_of(thread, "Uid"), four_times(kNobody));
        expect_no_capability(thread);
        ++threads;
    }
    EXPECT_EQ(threads, 2) << "the capture and the database writer";

    const frames::Record row{frames::frame(frames::ipv4({.payload = 20})), frames::utc(2003, 3, 7, 9, 5, 3)};
    feed.send({row, row});
    EXPECT_TRUE(eventually([] { return testsupport::sql("SELECT COUNT(*) FROM Pack1", "pktsql_privilege") == "2\n"; }));
    feed.end();
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "pktsql: 2 rows inserted\npktsql: 0 rows refused by the server\n"
              "pktsql: 0 rows lost: 0 with the queue full, 0 still queued at the drain limit\n");
    EXPECT_EQ(testsupport::sql("SELECT D1, N1, IPS, IPD, PS, PD FROM Pack1 LIMIT 1", "pktsql_privilege"),
              "2003-03-07\t60\t10.0.0.1\t192.168.0.5\t4096\t80\n");
}

}  // namespace
