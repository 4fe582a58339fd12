// The writer against real servers (the test world's, private ones that are
// stopped and started, and the world's behind a relay that cuts the
// connection at chosen moments), in the default and the bulk mode.
#include "writer.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using std::chrono::milliseconds;
using testsupport::count;
using testsupport::setting;
using testsupport::sql;

// One row of Pack1; rows of a test differ in N1.
struct Values {
    // First member and without a default, so Values r{n} in rows() sets this one and leaves the
    // others at their defaults.
    int length;
    std::string date = "2003-03-07";
    std::string source = "10.0.0.1", destination = "192.168.0.5";
    int protocol = 6;
    std::string name = "TCP", source_port = "4096", destination_port = "80";

    // Values go between the quotes unescaped, so they must hold no quote or backslash. A semicolon
    // would also break the test that splits logged batches at ";".
    std::string statement() const {
        return "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES ('" + date + "'," + std::to_string(length) + ",'" +
               source + "','" + destination + "'," + std::to_string(protocol) + ",'" + name + "','" + source_port +
               "','" + destination_port + "')";
    }
    // The row as `mariadb -B` prints it.
    std::string printed() const {
        return date + "\t" + std::to_string(length) + "\t" + source + "\t" + destination + "\t" +
               std::to_string(protocol) + "\t" + name + "\t" + source_port + "\t" + destination_port + "\n";
    }
};

// Rows with N1 from `from` to `to`; every third one UDP, without ports.
std::vector<Values> rows(int from, int to) {
    std::vector<Values> v;
    for (int n = from; n <= to; ++n) {
        Values r{n};
        r.source = "10.0." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
        r.source_port = std::to_string(1024 + n % 60000);
        if (n % 3 == 0) {
            r.protocol = 17;
            r.name = "UDP";
            r.source_port = r.destination_port = "";
        }
        v.push_back(r);
    }
    return v;
}

std::string printed(const std::vector<Values>& v) {
    std::string s;
    for (const Values& r : v) s += r.printed();
    return s;
}

bool push(db::Writer& w, const Values& r) {
    // The row carries c_str() pointers into r, and they hold only during the call: push_all(*w,
    // rows(1, 3)) drops its rows right after, so the writer has to keep its own copy of what
    // waits.
    const std::string statement = r.statement();
    return w.push(db::Pack1Row{statement, r.date.c_str(), r.length, r.source.c_str(), r.destination.c_str(), r.protocol,
                               r.name.c_str(), r.source_port.c_str(), r.destination_port.c_str()});
}

int push_all(db::Writer& w, const std::vector<Values>& v) {
    int accepted = 0;
    // A true from push() adds 1. A row turned away is not tried again, so the sum can be compared
    // with the writer's counters.
    for (const Values& r : v) accepted += push(w, r);
    return accepted;
}

// A writer opened on connection and started, or null.
std::unique_ptr<db::Writer> started(db::Connection connection, const std::string& database,
                                    const db::WriterSettings& settings, std::FILE* console, std::FILE* log) {
    auto w = db::Writer::open(connection, "pktsql", database.c_str(), settings, console, log);
    if (w) w->start();
    return w;
}

// A FILE the writer prints into, read back as text.
class Capture {
public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() { std::fclose(file_); }
    std::FILE* file() const { return file_; }
    std::string text() const {
        // Flushed first so the last output is in the file. Reading to the end leaves the position
        // there, so later output is appended. The position is shared with the writer, so call this
        // when it is not printing.
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
        return s;
    }

private:
    std::FILE* file_;
};

// Each test runs in both modes: GetParam() is true for --bulk.
class Writer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf"); }
    // Runs before the members are destroyed, so a private server is still there to take the DROP.
    // A skipped test has no database_ and does nothing.
    void TearDown() override {
        if (!database_.empty()) sql("DROP DATABASE IF EXISTS " + database_, "", cnf_);
    }

    // A database of the test's own with the schema, on the server that
    // HOME's option file names (root's option file: cnf).
    void use_database(const std::string& cnf = testsupport::root_cnf()) {
        cnf_ = cnf;
        // The process number and the mode keep runs and modes apart. The DROP before the CREATE
        // clears what an earlier run with the same number left behind.
        database_ = "writer_" + std::to_string(getpid()) + (GetParam() ? "_bulk" : "_text");
        sql("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " + database_ + ";", "", cnf_);
        sql(testsupport::read_file(testsupport::source_dir() + "/sql/schema.sql"), database_, cnf_);
    }

    // A private server of the test, with HOME pointing at its account.
    testsupport::PrivateServer& private_server() {
        server_ = std::make_unique<testsupport::PrivateServer>();
        EXPECT_TRUE(server_->started());
        // HOME has to point at the private account before connect() is called, because a
        // connection takes its server from the option file there.
        home_ = std::make_unique<testsupport::OptionFileHome>(testsupport::read_file(server_->client_cnf()));
        use_database(server_->root_cnf());
        return *server_;
    }

    db::Connection connect() {
        db::Connection c("pktsql");
        EXPECT_TRUE(c.connect()) << c.error();
        EXPECT_TRUE(c.select(database_.c_str())) << c.error();
        return c;
    }

    std::unique_ptr<db::Writer> start(db::WriterSettings settings = {}) {
        settings.bulk = GetParam();
        auto w = started(connect(), database_, settings, console_.file(), log_.file());
        EXPECT_TRUE(w) << log_.text();
        return w;
    }

    std::string table() const {
        return sql("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY N1", database_, cnf_);
    }
    int rows_in_table() const { return std::stoi(sql("SELECT COUNT(*) FROM Pack1", database_, cnf_)); }
    bool wait_for_rows(int n, double seconds) const {
        return testsupport::eventually([&] { return rows_in_table() >= n; }, seconds);
    }

    // The id of the writer's session: the only one in the test's database.
    std::string writer_session() const {
        std::string id = sql("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + database_ + "'");
        EXPECT_EQ(std::count(id.begin(), id.end(), '\n'), 1) << id;
        return id.substr(0, id.find('\n'));
    }

    // HOME's option file pointing at 127.0.0.1 with the given host line,
    // the test account's user and password.
    std::unique_ptr<testsupport::OptionFileHome> tcp_home(const std::string& host_line) const {
        const std::string account = std::string(std::getenv("HOME")) + "/.my.cnf";
        return std::make_unique<testsupport::OptionFileHome>("[client]\nprotocol=TCP\n" + host_line +
                                                             "\nuser=" + setting(account, "user") +
                                                             "\npassword=" + setting(account, "password") + "\n");
    }

    std::unique_ptr<testsupport::PrivateServer> server_;
    std::unique_ptr<testsupport::OptionFileHome> home_;
    std::string database_, cnf_;
    Capture console_, log_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Writer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bulk" : "Default"; });

TEST_P(Writer, RowsArriveOnceInOrderOfTheirBatches) {
    use_database();
    const bool text = !GetParam();
    if (text) sql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1;");
    auto w = start();
    ASSERT_TRUE(w) << log_.text();
    const std::string thread = writer_session();

    const auto all = rows(1, 2500);
    EXPECT_EQ(push_all(*w, all), 2500);
    const auto counters = w->finish(milliseconds(20000));
    if (text) sql("SET GLOBAL general_log = 0;");
    EXPECT_EQ(counters.inserted, 2500u);
    EXPECT_EQ(counters.refused + counters.lost(), 0u);
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PktsqlCommit", database_), "0\n") << "the mark is deleted at the end";
    if (!text) return;

    // Every batch is one query: BEGIN, the statements as they came, the
    // commit mark's compare-and-set, the guard that stops the query unless
    // the mark moved, and COMMIT.
    const std::string guard =
        ";IF ROW_COUNT() <> 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'commit mark moved'; END IF;COMMIT";
    std::istringstream log(sql("SELECT argument FROM mysql.general_log WHERE thread_id = " + thread +
                               " AND command_type = 'Query' AND argument LIKE 'BEGIN;%' ORDER BY event_time"));
    std::size_t next = 0, batches = 0;
    for (std::string batch; std::getline(log, batch); ++batches) {
        ASSERT_GT(batch.size(), guard.size());
        ASSERT_EQ(batch.substr(batch.size() - guard.size()), guard) << batch.substr(0, 200);
        batch.erase(batch.size() - guard.size());
        std::vector<std::string> parts;
        std::istringstream in(batch);
        for (std::string part; std::getline(in, part, ';');) parts.push_back(part);
        ASSERT_GE(parts.size(), 3u) << batch.substr(0, 200);
        EXPECT_EQ(parts.front(), "BEGIN");
        EXPECT_EQ(parts.back().rfind("UPDATE PktsqlCommit SET BATCH=" + std::to_string(batches + 1) + " WHERE WRITER='", 0),
                  0u)
            << parts.back();
        EXPECT_LE(parts.size() - 2, 1000u);
        for (std::size_t i = 1; i + 1 < parts.size(); ++i, ++next)
            ASSERT_EQ(parts[i], all.at(next).statement()) << "statement " << next;
    }
    EXPECT_EQ(next, all.size());
    EXPECT_GE(batches, 3u);
}

// A row of any table is its statement alone (the default mode); the bulk
// mode, which binds Pack1's values, takes none.
TEST_P(Writer, StatementRowsOfAnyTable) {
    use_database();
    sql("CREATE TABLE Counts (N INT NOT NULL PRIMARY KEY, NAME VARCHAR(8) NOT NULL) ENGINE = InnoDB", database_);
    auto w = start();
    ASSERT_TRUE(w);
    std::string expected;
    int accepted = 0;
    for (int n = 1; n <= 1500; ++n) {
        accepted += w->push("INSERT INTO Counts (N,NAME) VALUES (" + std::to_string(n) + ",'n" + std::to_string(n) + "')");
        expected += std::to_string(n) + "\tn" + std::to_string(n) + "\n";
    }
    const auto counters = w->finish(milliseconds(20000));
    if (GetParam()) {
        EXPECT_EQ(accepted, 0);
        EXPECT_EQ(counters.inserted + counters.lost(), 0u);
        return;
    }
    EXPECT_EQ(accepted, 1500);
    EXPECT_EQ(counters.inserted, 1500u);
    EXPECT_EQ(sql("SELECT N,NAME FROM Counts ORDER BY N", database_), expected);
}

TEST_P(Writer, LightTrafficIsNotKeptForAFullBatch) {
    use_database();
    auto w = start();
    ASSERT_TRUE(w);
    push_all(*w, rows(1, 3));
    EXPECT_TRUE(wait_for_rows(3, testsupport::kPatience)) << "three rows are still waiting for a batch to fill";
    EXPECT_EQ(w->finish(milliseconds(5000)).inserted, 3u);
}

// A refused row is lost alone, wherever it is in its batch: first, last,
// next to another refused one, the very last row.
TEST_P(Writer, RefusedRowLosesOnlyItself) {
    use_database();
    db::WriterSettings settings;
    settings.batch_rows = 10;
    auto w = start(settings);
    ASSERT_TRUE(w);
    auto all = rows(1, 30);
    std::vector<Values> kept;
    const std::vector<int> bad = {0, 4, 5, 9, 19, 29};
    for (int i : bad) all[i].date = "2003-02-30";
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::find(bad.begin(), bad.end(), static_cast<int>(i)) == bad.end()) kept.push_back(all[i]);
    push_all(*w, all);
    const auto counters = w->finish(milliseconds(10000));
    EXPECT_EQ(counters.inserted, kept.size());
    EXPECT_EQ(counters.refused, bad.size());
    EXPECT_EQ(table(), printed(kept));

    const std::string console = console_.text();
    EXPECT_EQ(count(console, "Cannot make query...\n"), bad.size()) << console;
    EXPECT_EQ(count(console, "Incorrect date value: '2003-02-30'"), bad.size()) << console;
    EXPECT_EQ(count(console, "\n"), 2 * bad.size()) << "one line of the server's text each: " << console;
    // The last batch ends on a refused row alone: its transaction is rolled
    // back, so the clean-up after it is not swallowed by an open one.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PktsqlCommit", database_), "0\n") << "the mark is deleted at the end";
}

TEST_P(Writer, FullQueueLosesAndCountsWithoutWaiting) {
    use_database();
    // One limit is set in each case and the other is 0. Rows must still be accepted then, so a 0
    // may not act as a queue without room.
    const struct {
        const char* what;
        std::size_t rows, bytes;
    } cases[] = {
        {"row limit", 100, 0},
        {"byte limit", 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("TRUNCATE TABLE Pack1", database_);
        db::Connection locker = connect();
        // A second session holds the table, so the INSERTs of the writer block and the queue
        // cannot empty while the rows are pushed.
        ASSERT_TRUE(locker.query("LOCK TABLES Pack1 WRITE")) << locker.error();
        db::WriterSettings settings;
        settings.queue_rows = c.rows;
        settings.queue_bytes = c.bytes;
        auto w = start(settings);
        ASSERT_TRUE(w);
        const auto all = rows(1, 300);
        const auto begin = std::chrono::steady_clock::now();
        const int accepted = push_all(*w, all);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(1000)) << "push waited for the server";
        if (c.rows) {
            // Holds only if rows already being sent still count against the limit; if they left
            // the queue when sent, more than 100 could be taken.
            EXPECT_EQ(accepted, 100);
        }
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, 300);
        // Must come before finish(), or the writer would wait on the lock until the limit runs
        // out.
        ASSERT_TRUE(locker.query("UNLOCK TABLES")) << locker.error();
        const auto counters = w->finish(milliseconds(10000));
        EXPECT_EQ(counters.inserted, static_cast<std::uint64_t>(accepted));
        EXPECT_EQ(counters.queue_full, static_cast<std::uint64_t>(300 - accepted));
        EXPECT_EQ(rows_in_table(), accepted);
    }
}

// The private server stops, rows wait, the server starts again: every row
// arrives once; one line says the connection is lost, one that it is back.
TEST_P(Writer, ServerRestartLosesNoRow) {
    testsupport::PrivateServer& server = private_server();
    ASSERT_TRUE(server.started());
    auto w = start();
    ASSERT_TRUE(w);
    const auto all = rows(1, 300);
    push_all(*w, {all.begin(), all.begin() + 100});
    ASSERT_TRUE(wait_for_rows(100, testsupport::kPatience));
    server.stop();
    push_all(*w, {all.begin() + 100, all.begin() + 200});
    std::this_thread::sleep_for(milliseconds(700));
    ASSERT_TRUE(server.start());
    push_all(*w, {all.begin() + 200, all.end()});
    const auto counters = w->finish(milliseconds(20000));
    EXPECT_EQ(counters.inserted, 300u);
    EXPECT_EQ(counters.lost(), 0u);
    EXPECT_EQ(table(), printed(all));
    const std::string log = log_.text();
    EXPECT_EQ(count(log, "\n"), 3u) << log;
    EXPECT_EQ(count(log, "pktsql: database connection lost ("), 1u) << log;
    EXPECT_EQ(count(log, "pktsql: cannot connect to the database again (Can't connect"), 1u) << log;
    EXPECT_EQ(count(log, "pktsql: database connection back after "), 1u) << log;
    EXPECT_NE(log.find(" rows waiting\n"), std::string::npos) << log;
}

// The server ends the writer's idle session (as wait_timeout does): the
// next rows find the connection gone, and arrive once it is made again.
TEST_P(Writer, IdleSessionEndedByTheServerLosesNoRow) {
    use_database();
    auto w = start();
    ASSERT_TRUE(w);
    const auto all = rows(1, 20);
    push_all(*w, {all.begin(), all.begin() + 10});
    ASSERT_TRUE(wait_for_rows(10, testsupport::kPatience));
    sql("KILL CONNECTION " + writer_session());
    push_all(*w, {all.begin() + 10, all.end()});
    EXPECT_EQ(w->finish(milliseconds(20000)).inserted, 20u);
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(count(log_.text(), "database connection back"), 1u) << log_.text();
}

// The connection is cut around the batch's COMMIT: whether the commit
// reached the server or not, every row arrives exactly once.
TEST_P(Writer, CutAroundCommitNeitherLosesNorDoubles) {
    const std::string account = testsupport::home_cnf();
    testsupport::CuttingRelay relay(std::getenv("TEST_DB_SOCKET"));
    testsupport::OptionFileHome home("[client]\nhost=127.0.0.1\nprotocol=TCP\nport=" + std::to_string(relay.port()) +
                                     "\nuser=" + setting(account, "user") +
                                     "\npassword=" + setting(account, "password") + "\n");
    use_database();
    const struct {
        const char* what;
        testsupport::CuttingRelay::Cut cut;
        bool locked;  // Pack1 locked while the batch goes up, so the cut session is still at it (the
                      // bulk mode sends COMMIT only after its INSERT has returned)
    } cases[] = {
        {"query never arrives", testsupport::CuttingRelay::Cut::before_query, false},
        {"commit done, answer lost", testsupport::CuttingRelay::Cut::after_answer, false},
        {"client cut, server still at the batch", testsupport::CuttingRelay::Cut::client_only, true},
    };
    int next = 1;
    std::size_t cuts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool locked = c.locked && !GetParam();
        sql("TRUNCATE TABLE Pack1", database_);
        db::Connection locker = connect();
        if (locked) {
            ASSERT_TRUE(locker.query("LOCK TABLES Pack1 WRITE")) << locker.error();
        }
        relay.arm(c.cut, GetParam() ? "COMMIT" : "BEGIN;");
        auto w = start();
        ASSERT_TRUE(w);
        const auto all = rows(next, next + 49);
        next += 50;
        push_all(*w, all);
        ASSERT_TRUE(relay.wait_for_cut(testsupport::kPatience));
        if (locked) {
            std::this_thread::sleep_for(milliseconds(500));
            ASSERT_TRUE(locker.query("UNLOCK TABLES")) << locker.error();
        }
        const auto counters = w->finish(milliseconds(20000));
        EXPECT_EQ(counters.inserted, 50u);
        EXPECT_EQ(table(), printed(all));
        EXPECT_EQ(count(log_.text(), "database connection back"), ++cuts) << log_.text();
    }
}

// The server is away when the writer is told to finish: after the limit the
// rows still waiting are counted, and finish() does not wait for the server.
TEST_P(Writer, DrainLimitCountsWhatIsLeft) {
    testsupport::PrivateServer& server = private_server();
    ASSERT_TRUE(server.started());
    auto w = start();
    ASSERT_TRUE(w);
    const auto all = rows(1, 40);
    push_all(*w, {all.begin(), all.begin() + 10});
    ASSERT_TRUE(wait_for_rows(10, testsupport::kPatience));
    server.stop();
    push_all(*w, {all.begin() + 10, all.end()});
    const auto begin = std::chrono::steady_clock::now();
    const auto counters = w->finish(milliseconds(500));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(4000));
    EXPECT_EQ(counters.inserted, 10u);
    EXPECT_EQ(counters.left_queued, 30u);
    EXPECT_LE(counters.unconfirmed, 30u);
    EXPECT_EQ(counters.lost(), 30u);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(table(), printed({all.begin(), all.begin() + 10}));
}

// A server that stops answering (the connection stays open) is a lost
// connection after the time limit: the rows wait and arrive once. Stalled
// at the clean-up, finish() still returns at its limit, counters complete.
TEST_P(Writer, StalledServerIsALostConnection) {
    testsupport::CuttingRelay relay(std::getenv("TEST_DB_SOCKET"));
    const auto home = tcp_home("host=127.0.0.1\nport=" + std::to_string(relay.port()));
    use_database();
    db::WriterSettings settings;
    settings.timeout_seconds = 1;
    relay.arm(testsupport::CuttingRelay::Cut::stall, "COMMIT");
    auto w = start(settings);
    ASSERT_TRUE(w);
    const auto all = rows(1, 50);
    push_all(*w, all);
    ASSERT_TRUE(relay.wait_for_cut(testsupport::kPatience));
    ASSERT_TRUE(testsupport::eventually([&] { return w->counters().inserted == 50; })) << log_.text();
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(count(log_.text(), "database connection lost"), 1u) << log_.text();

    relay.arm(testsupport::CuttingRelay::Cut::stall, "DELETE FROM PktsqlCommit");
    settings.timeout_seconds = 3600;  // only finish() can end the wait now
    auto stuck = start(settings);
    ASSERT_TRUE(stuck);
    push_all(*stuck, rows(51, 60));
    ASSERT_TRUE(testsupport::eventually([&] { return stuck->counters().inserted == 10; }));
    std::atomic<bool> returned{false};
    db::WriterCounters counters;
    std::thread finisher([&] {
        counters = stuck->finish(milliseconds(300));
        returned = true;
    });
    ASSERT_TRUE(relay.wait_for_cut(testsupport::kPatience));
    EXPECT_TRUE(testsupport::eventually([&] { return returned.load(); })) << "finish() waits for a silent server";
    if (!returned) stuck.reset();  // unreachable unless the fault is back: let the thread go
    finisher.join();
    EXPECT_EQ(counters.inserted, 10u);
    EXPECT_EQ(counters.lost(), 0u);
    EXPECT_EQ(w->finish(milliseconds(20000)).inserted, 50u);
}

// Errors that say the server cannot take rows now keep them queued: the
// account may not write while the server is read-only, then may again.
TEST_P(Writer, ReadOnlyServerKeepsTheRows) {
    testsupport::PrivateServer& server = private_server();
    sql("CREATE USER 'plain'@'localhost' IDENTIFIED BY 'plainpw'; GRANT ALL ON " + database_ +
            ".* TO 'plain'@'localhost';",
        "", cnf_);
    testsupport::OptionFileHome home("[client]\nsocket=" + server.socket() + "\nuser=plain\npassword=plainpw\n");
    auto w = start();
    ASSERT_TRUE(w) << log_.text();
    sql("SET GLOBAL read_only = 1", "", cnf_);
    const auto all = rows(1, 30);
    push_all(*w, all);
    ASSERT_TRUE(testsupport::eventually([&] { return log_.text().find("sent again later") != std::string::npos; }));
    EXPECT_EQ(w->counters().refused, 0u);
    sql("SET GLOBAL read_only = 0", "", cnf_);
    const auto counters = w->finish(milliseconds(20000));
    EXPECT_EQ(counters.inserted, 30u);
    EXPECT_EQ(counters.refused + counters.lost(), 0u);
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(count(log_.text(), "pktsql: batch not written, sent again later: "), 1u) << log_.text();
}

// The threads of the process and the signals each one blocks.
std::set<std::string> tasks() {
    std::set<std::string> t;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') t.insert(e->d_name);
        closedir(d);
    }
    return t;
}

unsigned long long blocked(const std::string& task) {
    std::ifstream in("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

TEST_P(Writer, ThreadBlocksTheProgramsSignals) {
    use_database();
    // The caller takes these signals, as a program's main thread does.
    sigset_t taken, saved;
    sigemptyset(&taken);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE}) sigaddset(&taken, sig);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &taken, &saved), 0);
    const std::set<std::string> before = tasks();
    const unsigned long long main_mask = blocked(std::to_string(gettid()));
    auto w = start();
    ASSERT_TRUE(w);
    // A row through the thread: it runs its own code now (a thread being
    // started has every signal blocked for a moment).
    push_all(*w, rows(1, 1));
    ASSERT_TRUE(wait_for_rows(1, testsupport::kPatience));
    std::vector<std::string> added;
    for (const std::string& t : tasks())
        if (!before.count(t)) added.push_back(t);
    ASSERT_EQ(added.size(), 1u) << "the writer's thread";
    const unsigned long long mask = blocked(added[0]);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE})
        EXPECT_TRUE(mask & (1ULL << (sig - 1))) << "signal " << sig << " not blocked: " << std::hex << mask;
    EXPECT_EQ(blocked(std::to_string(gettid())), main_mask) << "the caller's mask is left as it was";
    w->finish(milliseconds(5000));
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Two writers into one table, one of them cut after its COMMIT was
// answered: each keeps its own mark, every row arrives once.
TEST_P(Writer, TwoWritersKeepTheirOwnMarks) {
    use_database();
    testsupport::CuttingRelay relay(std::getenv("TEST_DB_SOCKET"));
    auto other = start();
    ASSERT_TRUE(other);
    std::unique_ptr<db::Writer> cut;
    {
        const auto home = tcp_home("host=127.0.0.1\nport=" + std::to_string(relay.port()));
        cut = start();
    }
    ASSERT_TRUE(cut);
    relay.arm(testsupport::CuttingRelay::Cut::after_answer, "COMMIT");
    const auto first = rows(1, 1500), second = rows(1501, 3000);
    std::thread pusher([&] { push_all(*other, second); });
    push_all(*cut, first);
    pusher.join();
    ASSERT_TRUE(relay.wait_for_cut(testsupport::kPatience));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PktsqlCommit", database_), "2\n") << "one mark per writer";
    EXPECT_EQ(cut->finish(milliseconds(20000)).inserted, 1500u) << log_.text();
    EXPECT_EQ(other->finish(milliseconds(20000)).inserted, 1500u);
    auto all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PktsqlCommit", database_), "0\n");
}

// A host list as configured: the first host goes away for good, the
// connection is made again with the next one, never with the address the
// first connection reached.
TEST_P(Writer, ReconnectFollowsTheConfiguredHostList) {
    use_database();
    auto first = std::make_unique<testsupport::CuttingRelay>(std::getenv("TEST_DB_SOCKET"));
    testsupport::CuttingRelay second(std::getenv("TEST_DB_SOCKET"));
    std::unique_ptr<db::Writer> w;
    {
        const auto home = tcp_home("host=127.0.0.1:" + std::to_string(first->port()) + ",127.0.0.1:" +
                                   std::to_string(second.port()));
        w = start();
    }
    ASSERT_TRUE(w);
    const auto all = rows(1, 40);
    push_all(*w, {all.begin(), all.begin() + 20});
    ASSERT_TRUE(wait_for_rows(20, testsupport::kPatience));
    first.reset();  // its port closes, its connections go
    push_all(*w, {all.begin() + 20, all.end()});
    const auto counters = w->finish(milliseconds(20000));
    EXPECT_EQ(counters.inserted, 40u) << log_.text();
    EXPECT_EQ(table(), printed(all));
    EXPECT_EQ(count(log_.text(), "database connection back"), 1u) << log_.text();
}

}  // namespace
