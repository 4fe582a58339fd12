// Test support: run the project's programs as separate processes, temporary
// directories, whole-file reads and writes, and the test-world guard.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// How long a test waits for an event before it gives up: generous, as
// sanitizer builds on a loaded machine are slow. A wait ends at the event.
constexpr double kPatience = 20.0;
// Looks at done() every few milliseconds until it holds; false when it
// still does not after seconds.
bool eventually(const std::function<bool()>& done, double seconds = kPatience);

// Exit status of a finished process: its exit code, or 128 + signal number.
struct Result {
    int status = -1;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

struct RunOptions {
    std::string input;             // standard input
    std::vector<std::string> env;  // extra or replaced "NAME=value" entries
    std::string cwd;               // working directory; empty keeps the current one
};

// Adds to o what runs a program with its clock frozen at time ("YYYY-MM-DD
// hh:mm:ss"): libfaketime preloaded directly. The faketime wrapper is not
// used: it keeps shared memory named by its process id, which a wrapper that
// was killed leaves behind, and a later wrapper with that id then fails.
RunOptions frozen_clock(const std::string& time, RunOptions o = {});

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it.
// The program starts with descriptors 0-2 only.
Result run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A process running in the background; its output goes to files that can be
// read while it runs. The destructor kills and reaps it if still running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    std::string out_so_far() const;
    std::string err_so_far() const;
    // Polls standard output (standard error) until it contains text; false on timeout.
    bool wait_for_output(const std::string& text, double seconds = kPatience) const;
    bool wait_for_error(const std::string& text, double seconds = kPatience) const;
    void signal(int sig);
    Result wait();

private:
    pid_t pid_ = -1;
    std::string dir_;
    bool done_ = false;
};

// Path of a program built into build/bin.
std::string bin(const std::string& program);
// Source tree root (for fixtures under tests/).
std::string source_dir();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Seconds since the epoch of a UTC date and time.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// Occurrences of part in text, overlapping ones too.
std::size_t count(const std::string& text, const std::string& part);

// The test world's database server. sql() runs statements through the mariadb
// client with an option file (root's by default) and returns the rows,
// tab-separated, without column names; a failing client fails the test.
std::string root_cnf();
// HOME/.my.cnf: the test account's option file in the world (a failure of
// the test when HOME is unset).
std::string home_cnf();
// The value of the first "key=" line of an option file; empty when none.
std::string setting(const std::string& cnf, const std::string& key);
std::string sql(const std::string& statements, const std::string& database = "", const std::string& cnf = root_cnf());
// A database of the test's own, emptied first, with or without sql/schema.sql.
void fresh_database(const std::string& name, bool with_schema = true);
// Waits until table Pack1 of database holds at least n rows; true when it
// then holds exactly n.
bool wait_for_rows(int n, const std::string& database, const std::string& cnf = root_cnf(), double seconds = kPatience);

// A MariaDB server of the test's own (tests/world/mariadb in a temporary
// folder, socket only, schema loaded), stopped when the object goes.
// home() holds a .my.cnf of its test account (mode 0600).
class PrivateServer {
public:
    PrivateServer();  // starts it
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool start();  // again after stop(): the same data
    void stop();   // SIGTERM, then waits for the server to end
    bool started() const { return started_; }
    std::string client_cnf() const { return dir_.file("db/client.cnf"); }
    std::string root_cnf() const { return dir_.file("db/root.cnf"); }
    std::string socket() const { return dir_.file("db/mysqld.sock"); }
    std::string home() const { return dir_.path(); }

private:
    std::string script_;
    TempDir dir_;
    bool started_ = false;
};

// A TCP relay on 127.0.0.1 (inside the test world) to a server's socket
// that cuts one connection at a chosen moment of the client/server
// protocol, around the next query whose text holds a given word:
//   before_query  the query never reaches the server
//   after_answer  the server answers it in full (up to the final OK or
//                 error packet), but the client never sees that answer
//   client_only   the query reaches the server, the client's side is
//                 closed at once; the server's side stays open (its answers
//                 swallowed), so the server goes on as if nothing happened
//   stall         the query never reaches the server and nothing more goes
//                 either way, but both sides stay open: a silent peer
class CuttingRelay {
public:
    enum class Cut { before_query, after_answer, client_only, stall };
    explicit CuttingRelay(std::string server_socket);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    std::uint16_t port() const { return port_; }
    void arm(Cut when, std::string word = "COMMIT");
    // Waits until the armed cut has happened; false on timeout.
    bool wait_for_cut(double seconds) const;

private:
    void accept_loop();
    void relay(int client);
    std::string server_socket_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    bool armed_ = false;
    Cut cut_ = Cut::before_query;
    std::string word_;
    int cuts_ = 0;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Points HOME at a folder whose .my.cnf (mode 0600) holds the given text,
// while the object lives.
class OptionFileHome {
public:
    explicit OptionFileHome(const std::string& cnf);
    ~OptionFileHome();
    std::string path() const { return dir_.path(); }

private:
    std::optional<std::string> saved_;  // none: HOME was unset
    TempDir dir_;
};

// A fixture for tests against the world's server: database_ is a fresh
// database of this test (its suite's name and the process id) with
// sql/schema.sql, dropped at the end; outside the world the test is skipped
// and database_ stays empty.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds rows to User1: values is "('10.0.0.1', 'ann'), ...".
    void users(const std::string& values) const;

    std::string database_;
};

// True inside the world that scripts/test builds (private network namespace,
// DNS and database servers); the variable names what is there.
bool in_world();
bool under_ci();

}  // namespace testsupport

// Skips a test that needs the test world when run outside it; under CI=true a
// missing world is a failure, never a skip.
#define REQUIRE_WORLD(what)                                                            \
    do {                                                                               \
        if (!::testsupport::in_world()) {                                              \
            if (::testsupport::under_ci()) FAIL() << "needs the test world: " << what; \
            GTEST_SKIP() << "needs the test world (run scripts/test): " << what;       \
        }                                                                              \
    } while (0)
