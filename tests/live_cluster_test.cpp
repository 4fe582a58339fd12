// pktsql capturing live on the test namespace's loopback interface into a
// three-node Galera cluster (tests/world/cluster), directly through a host
// list or through haproxy, while nodes die, freeze, lose the quorum or hold
// a lock; and two pktsql into one table while the server (single or the
// cluster's node) is killed and started again. Every datagram is
// distinguishable in Pack1, and the table is compared row by row with what
// was sent: no row lost, none written twice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using std::chrono::milliseconds;
using testsupport::bin;
using testsupport::count;
using testsupport::run;
using Clock = std::chrono::steady_clock;

// ---- numbered datagrams ----
// Datagram i of a network ("192.168.77") goes from NET.(1 + i / 1000) to
// NET.1 with i % 1000 bytes of payload, so its row (IPS, IPD, N1) names it.

std::string source_of(const std::string& net, int i) {
    return net + "." + std::to_string(1 + i / 1000);
}

// The whole NET.0/24 local on the namespace's lo: datagrams between its
// addresses are captured there as bound for the LAN and never leave.
void add_network(const std::string& net) {
    const auto r = run({"ip", "route", "replace", "local", net + ".0/24", "dev", "lo", "table", "local"});
    if (r.status != 0) throw std::runtime_error("cannot make " + net + ".0/24 local: " + r.err);
}

struct Fd {
    int fd = -1;
    Fd() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        if (fd < 0) throw std::runtime_error("socket failed");
    }
    ~Fd() { close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

sockaddr_in address(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

void bind_to(const Fd& s, const std::string& ip) {
    const sockaddr_in a = address(ip, 0);
    if (bind(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind to " + ip);
}

// Sends datagrams 0 .. count - 1 of net at per_second, in steps of a
// millisecond, or fewer once stop is set; the number sent. The receiver (so
// that no ICMP error follows) is kept until the process ends: a datagram
// still on its way must find it.
int send_numbered(const std::string& net, int count, int per_second, const std::atomic<bool>& stop) {
    static std::map<std::string, std::pair<std::unique_ptr<Fd>, std::uint16_t>> receivers;
    static std::mutex mutex;
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& r = receivers[net];
        if (!r.first) {
            r.first = std::make_unique<Fd>();
            bind_to(*r.first, net + ".1");
            sockaddr_in a{};
            socklen_t n = sizeof a;
            getsockname(r.first->fd, reinterpret_cast<sockaddr*>(&a), &n);
            r.second = ntohs(a.sin_port);
        }
        port = r.second;
    }
    std::vector<std::unique_ptr<Fd>> senders;
    const sockaddr_in to = address(net + ".1", port);
    const std::vector<char> data(1000, 'x');
    const auto start = Clock::now();
    int i = 0;
    for (int step = 0; i < count && !stop; ++step) {
        const int due = static_cast<int>(std::min<long long>(count, (step + 1LL) * per_second / 1000));
        for (; i < due; ++i) {
            const std::size_t s = static_cast<std::size_t>(i / 1000);
            if (s == senders.size()) {
                senders.push_back(std::make_unique<Fd>());
                bind_to(*senders.back(), source_of(net, i));
            }
            if (sendto(senders[s]->fd, data.data(), static_cast<std::size_t>(i % 1000), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                throw std::runtime_error("sendto failed");
        }
        std::this_thread::sleep_until(start + milliseconds(step + 1));
    }
    return i;
}

// Numbered datagrams of a network sent in a thread of its own.
class Sender {
public:
    Sender(const std::string& net, int per_second, int most)
        : thread_([this, net, per_second, most] { sent_ = send_numbered(net, most, per_second, stop_); }) {}
    ~Sender() { stop(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    int join() {  // all of them
        if (thread_.joinable()) thread_.join();
        return sent_;
    }
    int stop() {  // no more
        stop_ = true;
        return join();
    }

private:
    std::atomic<bool> stop_{false};
    int sent_ = 0;
    std::thread thread_;
};

// ---- the rows ----

// What Pack1 holds of the count datagrams of net.
struct Tally {
    long rows = 0, lost = 0, doubled = 0, foreign = 0;
};
std::ostream& operator<<(std::ostream& o, const Tally& t) {
    return o << t.rows << " rows: " << t.lost << " lost, " << t.doubled << " doubled, " << t.foreign << " foreign";
}

// grouped: "IPS\tN1\tCOUNT" lines of the rows bound for net.1.
Tally tally(const std::string& grouped, const std::string& net, int count) {
    std::vector<int> seen(static_cast<std::size_t>(count), 0);
    Tally t;
    std::istringstream in(grouped);
    std::string ips;
    long n1 = 0, times = 0;
    while (in >> ips >> n1 >> times) {
        t.rows += times;
        const std::string prefix = net + ".";
        const long host = ips.rfind(prefix, 0) == 0 ? std::stol(ips.substr(prefix.size())) : 0;
        const long i = (host - 1) * 1000 + n1 - 28;
        if (host < 1 || n1 < 28 || n1 >= 1028 || i >= count) {
            t.foreign += times;
            continue;
        }
        seen[static_cast<std::size_t>(i)] += static_cast<int>(times);
    }
    for (const int s : seen) {
        if (s == 0) ++t.lost;
        if (s > 1) t.doubled += s - 1;
    }
    return t;
}

// Runs statements with an option file; the output, or nullopt when the client fails.
std::optional<std::string> try_sql(const std::string& statements, const std::string& cnf,
                                   const std::string& database = "") {
    std::vector<std::string> argv = {"mariadb", "--defaults-file=" + cnf, "-N", "-B", "--connect-timeout=2"};
    if (!database.empty()) argv.push_back(database);
    testsupport::RunOptions o;
    o.input = statements;
    const auto r = run(argv, o);
    if (r.status != 0) return std::nullopt;
    return r.out;
}

// Polls until done() holds; false after seconds.
bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
}

// ---- the cluster ----

class Cluster {
public:
    Cluster() {
        chmod(top_.path().c_str(), 0755);  // the nodes run as the mysql user
        started_ = ctl("start");
        if (!started_) return;
        for (const char* kind : {"client", "proxy"}) {
            const std::string home = top_.file(std::string("home-") + kind);
            mkdir(home.c_str(), 0700);
            testsupport::write_file(home + "/.my.cnf", testsupport::read_file(dir_ + "/" + kind + ".cnf"));
            chmod((home + "/.my.cnf").c_str(), 0600);
        }
    }
    ~Cluster() { ctl("stop"); }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    bool started() const { return started_; }
    // tests/world/cluster COMMAND DIR [ARGUMENT]; a failure fails the test.
    bool ctl(const std::string& command, const std::string& argument = {}) const {
        std::vector<std::string> argv = {script_, command, dir_};
        if (!argument.empty()) argv.push_back(argument);
        const auto r = run(argv);
        EXPECT_EQ(r.status, 0) << "cluster " << command << " " << argument << ": " << r.err << r.out;
        return r.status == 0;
    }
    bool kill(int node) const { return ctl("kill", std::to_string(node)); }
    bool start(int node) const { return ctl("node-start", std::to_string(node)); }
    bool haproxy(const std::string& command) const { return ctl("haproxy", command); }

    std::string root_cnf(int node) const { return dir_ + "/root" + std::to_string(node) + ".cnf"; }
    // HOME for pktsql: the host list of the three nodes, or haproxy.
    std::string list_home() const { return top_.file("home-client"); }
    std::string proxy_home() const { return top_.file("home-proxy"); }

private:
    std::string script_ = testsupport::source_dir() + "/tests/world/cluster";
    testsupport::TempDir top_;
    std::string dir_ = top_.file("cluster");
    bool started_ = false;
};

// A database's Pack1 on a server reached through an option file.
struct Table {
    std::string cnf, database;

    // Reads on a cluster node wait until the node has applied what the
    // cluster committed before (wsrep_sync_wait), or, dirty, do not wait
    // (a node outside the primary component).
    std::optional<std::string> query(const std::string& select, bool dirty = false) const {
        const std::string wait = dirty ? "SET SESSION wsrep_dirty_reads = ON;" : "SET SESSION wsrep_sync_wait = 1;";
        return try_sql(wait + select, cnf, database);
    }
    long rows(bool dirty = false) const {
        const auto n = query("SELECT COUNT(*) FROM Pack1", dirty);
        return n && !n->empty() ? std::stol(*n) : -1;
    }
    bool wait_for_rows(long n, double seconds, bool dirty = false) const {
        return wait_until([&] { return rows(dirty) >= n; }, seconds);
    }
    Tally tally(const std::string& net, int count) const {
        const auto grouped = query("SELECT IPS, N1, COUNT(*) FROM Pack1 WHERE IPD = '" + net + ".1' GROUP BY IPS, N1");
        EXPECT_TRUE(grouped) << "cannot read Pack1 through " << cnf;
        return ::tally(grouped.value_or(""), net, count);
    }
    // Every row with its key, for comparing nodes.
    std::string digest() const {
        return query(
                   "SELECT COUNT(*), SUM(ID), SUM(CRC32(CONCAT_WS(',', ID, D1, N1, IPS, IPD, N2, S1, PS, PD)))"
                   " FROM Pack1")
            .value_or("unreadable");
    }
};

std::unique_ptr<testsupport::Child> start_pktsql(const std::string& home, const std::string& database,
                                                 std::vector<std::string> options = {}) {
    testsupport::RunOptions o;
    o.env = {"HOME=" + home};
    std::vector<std::string> argv = {bin("pktsql"), "-q", "--drain-seconds", "30"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"lo", database});
    auto child = std::make_unique<testsupport::Child>(argv, o);
    EXPECT_TRUE(child->wait_for_output("Main!\n", 60.0)) << child->out_so_far() << child->err_so_far();
    return child;
}

const std::string kNet = "192.168.77";
const std::string kDatabase = "pktcluster";

// A cluster of this test alone (each test runs in a process of its own), a
// database with the schema on it, the LAN range local on lo.
class LiveCluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testsupport::in_world()) cluster_ = new Cluster;
    }
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_WORLD("the test namespace's loopback interface, Galera and haproxy");
        ASSERT_TRUE(cluster_ && cluster_->started());
        // Every node up and haproxy seeing node 1 (when the tests of this
        // process share the cluster), a fresh database.
        for (int n = 1; n <= 3; ++n) ASSERT_TRUE(cluster_->start(n));
        ASSERT_TRUE(cluster_->ctl("haproxy-stop"));
        ASSERT_TRUE(cluster_->ctl("haproxy-start"));
        add_network(kNet);
        ASSERT_TRUE(
            try_sql("DROP DATABASE IF EXISTS " + kDatabase + "; CREATE DATABASE " + kDatabase, cluster_->root_cnf(1)));
        ASSERT_TRUE(try_sql(testsupport::read_file(testsupport::source_dir() + "/sql/schema.sql"),
                            cluster_->root_cnf(1), kDatabase));
    }
    Table node(int n) const { return {cluster_->root_cnf(n), kDatabase}; }

    // Stops pktsql once on (a node of the cluster) holds count rows or
    // after a bounded wait; its result.
    static testsupport::Result finish(testsupport::Child& pktsql, const Table& on, long count, double seconds = 60) {
        EXPECT_TRUE(on.wait_for_rows(count, seconds)) << on.rows() << " of " << count << " rows";
        pktsql.signal(SIGTERM);
        return pktsql.wait();
    }

    // After the sessions moved from node 1 to node 2: pktsql ends well, and
    // every datagram sent is one row, on both nodes.
    void expect_each_datagram_once_after_the_move(testsupport::Child& pktsql, int sent) const {
        const auto r = finish(pktsql, node(2), sent);
        const Tally t = node(2).tally(kNet, sent);
        EXPECT_EQ(t.doubled, 0) << t;
        EXPECT_EQ(t.lost + t.foreign, 0) << t;
        EXPECT_EQ(node(1).digest(), node(2).digest());
        EXPECT_EQ(r.status, 0) << r.err;
    }

    static Cluster* cluster_;
};
Cluster* LiveCluster::cluster_ = nullptr;

// Node 1, which pktsql writes to, killed mid-stream: pktsql moves to node 2,
// through the host list of its option file or through haproxy. Every
// datagram is one row, on both nodes that are left; one line tells of the
// lost connection, one of its return.
TEST_F(LiveCluster, NodeKilledMidStream) {
    for (const bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "through haproxy" : "host list");
        if (proxy) {
            // Node 1 back, and haproxy started again until it sees node 1.
            ASSERT_TRUE(cluster_->start(1));
            ASSERT_TRUE(cluster_->ctl("haproxy-stop"));
            ASSERT_TRUE(cluster_->ctl("haproxy-start"));
            ASSERT_TRUE(try_sql("TRUNCATE TABLE Pack1", cluster_->root_cnf(1), kDatabase));
        }
        auto pktsql = start_pktsql(proxy ? cluster_->proxy_home() : cluster_->list_home(), kDatabase);
        Sender traffic(kNet, 5000, 15000);
        EXPECT_TRUE(node(1).wait_for_rows(2000, 30));
        cluster_->kill(1);
        const int sent = traffic.join();
        const auto r = finish(*pktsql, node(2), sent);
        const Tally t = node(2).tally(kNet, sent);
        EXPECT_EQ(t.lost + t.doubled + t.foreign, 0) << t;
        EXPECT_EQ(t.rows, sent) << t;
        EXPECT_EQ(node(3).digest(), node(2).digest());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.err, "pktsql: database connection lost ("), 1u) << r.err;
        EXPECT_EQ(count(r.err, "pktsql: database connection back after "), 1u) << r.err;
    }
}

// Runs statements on a node in a thread of its own and waits until the
// statement that holds `marker` runs (for what is held until then).
std::thread hold(const std::string& cnf, const std::string& database, const std::string& statements,
                 const std::string& marker) {
    std::thread t([=] { try_sql(statements, cnf, database); });
    EXPECT_TRUE(wait_until(
        [&] {
            const auto n = try_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%" + marker +
                                       "%'"
                                       " AND INFO NOT LIKE '%PROCESSLIST%'",
                                   cnf);
            return n && *n == "1\n";
        },
        30))
        << statements;
    return t;
}

// Freezes node 2 for seconds: FLUSH TABLES WITH READ LOCK, under which it
// applies nothing of what the other nodes commit.
std::thread freeze(const Cluster& cluster, int node, int seconds) {
    const std::string sleep = "DO SLEEP(" + std::to_string(seconds) + ")";
    return hold(cluster.root_cnf(node), "", "FLUSH TABLES WITH READ LOCK; " + sleep + "; UNLOCK TABLES;", sleep);
}

// Moves pktsql's sessions from node 1 to node 2: haproxy sends new
// connections to the backup and cuts the ones it has to node 1, which keeps
// running: a query it had received goes on there.
void move_sessions(const Cluster& cluster) {
    cluster.haproxy("disable server galera/n1");
    cluster.haproxy("shutdown sessions server galera/n1");
}

// Node 2 frozen while node 1 commits on, then pktsql's sessions moved to
// node 2 while a batch is in flight on node 1 (pktsql catches up on rows
// that waited for a table lock on node 1: its batches go back to back).
// What node 2 reads of pktsql's commit mark is older than what node 1
// committed and must not make pktsql send a committed batch again.
TEST_F(LiveCluster, FrozenNodeThenSessionsMoved) {
    auto pktsql = start_pktsql(cluster_->proxy_home(), kDatabase);
    Sender traffic(kNet, 5000, 200000);
    EXPECT_TRUE(node(1).wait_for_rows(2000, 30));
    auto frozen = freeze(*cluster_, 2, 8);
    const long before = node(1).rows();
    auto locked =
        hold(cluster_->root_cnf(1), kDatabase, "LOCK TABLES Pack1 WRITE; DO SLEEP(2); UNLOCK TABLES;", "DO SLEEP(2)");
    locked.join();
    EXPECT_TRUE(node(1).wait_for_rows(before + 2000, 30)) << "node 1 commits while node 2 is frozen";
    move_sessions(*cluster_);
    frozen.join();
    expect_each_datagram_once_after_the_move(*pktsql, traffic.stop());
}

// pktsql's commit waits on node 1 for its mark row, which another session
// holds for six seconds; node 2 is frozen; then the sessions move. The
// cut session's transaction goes on on node 1 and commits once the lock is
// free, while pktsql already talks to node 2: the batch is in the table once.
TEST_F(LiveCluster, MarkRowLockedThenSessionsMoved) {
    auto pktsql = start_pktsql(cluster_->proxy_home(), kDatabase);
    Sender traffic(kNet, 5000, 200000);
    EXPECT_TRUE(node(1).wait_for_rows(2000, 30));
    auto frozen = freeze(*cluster_, 2, 15);
    const std::string cnf1 = cluster_->root_cnf(1);
    // A loaded machine may let a lock pass without a batch: held again.
    std::thread locked;
    bool waits = false;
    for (int attempt = 0; attempt < 2 && !waits; ++attempt) {
        if (locked.joinable()) locked.join();
        locked = hold(cnf1, kDatabase, "BEGIN; SELECT COUNT(*) FROM PktsqlCommit FOR UPDATE; DO SLEEP(6); ROLLBACK;",
                      "DO SLEEP(6)");
        // InnoDB lists a waiting transaction late at times; the session's
        // statement on the mark table, running for a while, tells it too.
        waits = wait_until(
            [&] {
                const auto n = try_sql(
                    "SELECT (SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT') +"
                    " (SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'pkttest'"
                    " AND INFO LIKE '%PktsqlCommit%' AND TIME_MS > 300)",
                    cnf1);
                return n && *n != "0\n";
            },
            5);
    }
    EXPECT_TRUE(waits) << "pktsql's commit waits for the mark row";
    move_sessions(*cluster_);
    locked.join();
    frozen.join();
    expect_each_datagram_once_after_the_move(*pktsql, traffic.stop());
}

// Nodes 1 and 2 killed: node 3 alone is no primary component and refuses
// pktsql's batches, which wait in the queue (said once). Node 3 is made the primary
// component again (pc.bootstrap): every row arrives, once; then the killed
// nodes rejoin with the same rows.
TEST_F(LiveCluster, QuorumLostAndGivenBack) {
    auto pktsql = start_pktsql(cluster_->list_home(), kDatabase);
    Sender traffic(kNet, 3000, 200000);
    EXPECT_TRUE(node(1).wait_for_rows(2000, 30));
    cluster_->kill(2);
    cluster_->kill(1);
    const std::string cnf3 = cluster_->root_cnf(3);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto s = try_sql("SHOW STATUS LIKE 'wsrep_cluster_status'", cnf3);
            return s && s->find("non-Primary") != std::string::npos;
        },
        30));
    EXPECT_TRUE(pktsql->wait_for_error("pktsql: database connection lost (", 30)) << pktsql->err_so_far();
    const int sent = traffic.stop();
    EXPECT_LT(node(3).rows(true), sent) << "rows wait while there is no quorum";
    EXPECT_TRUE(try_sql("SET GLOBAL wsrep_provider_options = 'pc.bootstrap=YES'", cnf3));
    const auto r = finish(*pktsql, node(3), sent);
    const Tally t = node(3).tally(kNet, sent);
    EXPECT_EQ(t.lost + t.doubled + t.foreign, 0) << t;
    // Told once each (the lost connection, a failed attempt, its return,
    // the batches that the lone node refused): no kind of line repeats.
    std::map<std::string, int> told;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string program, a, b, c;
        words >> program >> a >> b >> c;
        if (program == "pktsql:" && !std::isdigit(static_cast<unsigned char>(a[0]))) {
            EXPECT_EQ(++told[a + " " + b + " " + c], 1) << r.err;
        }
    }
    EXPECT_EQ(count(r.err, "pktsql: database connection lost ("), 1u) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(cluster_->start(1));
    EXPECT_TRUE(cluster_->start(2));
    EXPECT_EQ(node(1).digest(), node(3).digest());
    EXPECT_EQ(node(2).digest(), node(3).digest());
}

// ---- two recorders into one table ----

// Two pktsql, each with a LAN range of its own at 10,000 datagrams a
// second, into one Pack1; kill_and_start kills the server they write to and
// starts it again mid-stream. Every datagram of each is one row.
void two_recorders(const std::string& home, const Table& table, const std::function<void()>& kill_and_start) {
    const std::string nets[] = {"192.168.77", "192.168.78"};
    std::unique_ptr<testsupport::Child> pktsql[2];
    for (int k = 0; k < 2; ++k) {
        add_network(nets[k]);
        pktsql[k] = start_pktsql(home, table.database, {"--lan", nets[k] + ".0/24"});
    }
    int sent[2];
    {
        Sender a(nets[0], 10000, 25000), b(nets[1], 10000, 25000);
        EXPECT_TRUE(table.wait_for_rows(5000, 30));
        kill_and_start();
        sent[0] = a.join();
        sent[1] = b.join();
    }
    EXPECT_TRUE(table.wait_for_rows(sent[0] + sent[1], 60)) << table.rows();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(nets[k]);
        pktsql[k]->signal(SIGTERM);
        const auto r = pktsql[k]->wait();
        EXPECT_EQ(r.status, 0) << r.err;
        const Tally t = table.tally(nets[k], sent[k]);
        EXPECT_EQ(t.lost + t.doubled + t.foreign, 0) << t;
    }
}

TEST_F(LiveCluster, TwoRecordersNodeKilledAndStarted) {
    two_recorders(cluster_->list_home(), node(2), [&] {
        cluster_->kill(1);
        EXPECT_TRUE(cluster_->start(1));
    });
    EXPECT_EQ(node(1).digest(), node(2).digest());
}

TEST(LiveSingleServer, TwoRecordersServerKilledAndStarted) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.started());
    const Table table{server.root_cnf(), "pkttest"};
    two_recorders(server.home(), table, [&] {
        const pid_t pid = std::stoi(testsupport::read_file(server.home() + "/db/pid"));
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; }, 30));
        EXPECT_TRUE(server.start());
    });
}

}  // namespace
