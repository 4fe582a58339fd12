/*
 * Starts programs for the tests, gives them databases and servers to work with, and collects their
 * results. Programs run with their standard streams in files of a scratch directory: run waits for
 * the end, while Child lets a test watch and signal the program meanwhile. The database helpers
 * send SQL through the mariadb client by way of run, and a failed statement is recorded as a test
 * failure. CuttingRelay stands between a client and the server's Unix socket and breaks a
 * connection at a chosen query; its threads share the armed cut with the test under a mutex, and
 * arm has to come before the query. Waiting rests on eventually, which polls a condition until a
 * deadline.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testsupport {
namespace {

// The runner's environment with extra laid over it, keyed by the name before '='. The last entry
// for a name wins. "NAME=" sets an empty value; it does not remove the variable.
std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        vars[s.substr(0, s.find('='))] = s;
    }
    for (const auto& s : extra) vars[s.substr(0, s.find('='))] = s;
    std::vector<std::string> out;
    for (auto& [k, v] : vars) out.push_back(v);
    return out;
}

// The pointers lead into v's strings, so v must outlive the result and stay unchanged. The null
// pointer at the end is what posix_spawn needs to find the end of the list.
std::vector<char*> c_vector(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string make_temp_dir() {
    // mkdtemp writes the final name over the X's, so it needs a buffer of its own that can be
    // changed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pkttest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Spawns argv with standard input from dir/in and output into dir/out, dir/err.
pid_t spawn(const std::vector<std::string>& argv, const RunOptions& o, const std::string& dir) {
    // The file has to exist before the child opens it. With no input it is empty, and the program
    // meets the end of its input at once.
    write_file(dir + "/in", o.input);
    posix_spawn_file_actions_t fa;
    if (int rc = posix_spawn_file_actions_init(&fa); rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    // After the first failure rc stays set and the later steps are passed over, so one cleanup and
    // one throw at the end serve them all. The actions run in the child in the order they are
    // added here: files opened, directory changed, other descriptors closed.
    int rc = posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (rc == 0 && !o.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    // Nothing of the test runner reaches the program: what it holds beyond 0-2 is its own.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // Named copies, because c_vector points into them and they must live until the spawn call is
    // over.
    std::vector<std::string> args = argv, env = merged_env(o.env);
    auto cargs = c_vector(args);
    auto cenv = c_vector(env);
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for the process and folds both kinds of ending into one number, as a shell does: the exit
// status, or 128 plus the signal, so SIGKILL (9) gives 137. A wait broken off by a signal is begun
// again.
int reap(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

// The variables are appended to the caller's, and merged_env lets the last one win, so they also
// override entries of the same name already in o.
RunOptions frozen_clock(const std::string& time, RunOptions o) {
    o.env.push_back("LD_PRELOAD=" FAKETIME_LIBRARY);
    o.env.push_back("FAKETIME=" + time);
    // The library comes ahead of a sanitizer runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The added flag comes last, behind the options that were set already, since this entry
    // replaces the inherited one.
    o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    return o;
}

// Output goes to files and not through pipes, so a program can write any amount to both streams
// without waiting for a reader. The files are read after the program has ended and before dir is
// removed.
Result run(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir dir;
    pid_t pid = spawn(argv, options, dir.path());
    Result r;
    r.status = reap(pid);
    r.out = read_file(dir.file("out"));
    r.err = read_file(dir.file("err"));
    return r;
}

Child::Child(const std::vector<std::string>& argv, const RunOptions& options) : dir_(make_temp_dir()) {
    pid_ = spawn(argv, options, dir_);
}

// A program that is still running is killed and reaped before its directory goes, so that neither
// a process nor a zombie outlives the object.
Child::~Child() {
    if (!done_) {
        kill(pid_, SIGKILL);
        reap(pid_);
    }
    std::filesystem::remove_all(dir_);
}

// What the file holds at this moment; a program that buffers its output appears here only after it
// has flushed.
std::string Child::out_so_far() const {
    return read_file(dir_ + "/out");
}

std::string Child::err_so_far() const {
    return read_file(dir_ + "/err");
}

namespace {

// Polls a file until it contains text, up to seconds.
bool wait_for_text(const std::string& path, const std::string& text, double seconds) {
    // Searches the whole file each time, so text written before the call counts as well.
    return eventually([&] { return read_file(path).find(text) != std::string::npos; }, seconds);
}

}  // namespace

bool Child::wait_for_output(const std::string& text, double seconds) const {
    return wait_for_text(dir_ + "/out", text, seconds);
}

bool Child::wait_for_error(const std::string& text, double seconds) const {
    return wait_for_text(dir_ + "/err", text, seconds);
}

void Child::signal(int sig) {
    kill(pid_, sig);
}

// To be called once: it reaps the process. done_ then keeps the destructor from sending SIGKILL to
// a process number that the system may have given away again.
Result Child::wait() {
    Result r;
    r.status = reap(pid_);
    done_ = true;
    r.out = read_file(dir_ + "/out");
    r.err = read_file(dir_ + "/err");
    return r;
}

std::string bin(const std::string& program) {
    return std::string(TEST_BIN_DIR) + "/" + program;
}
std::string source_dir() {
    return TEST_SOURCE_DIR;
}

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
    // The form with an error code, since a destructor must not throw; what cannot be removed stays
    // behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// tm counts years from 1900 and months from 0, so January 2027 is 127 and 0. timegm reads the
// fields as UTC whatever TZ says.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// A file that cannot be opened reads as "", which lets callers poll for one that does not exist
// yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // A failed open shows here too, because it leaves the stream in a failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string root_cnf() {
    const char* cnf = std::getenv("TEST_DB_ROOT_CNF");
    return cnf ? cnf : "";
}

// The statements go in on standard input, so they need no shell quoting. -N and -B give bare rows
// without headings, columns separated by tabs. On an error the test is marked as failed, and the
// output so far is still returned.
std::string sql(const std::string& statements, const std::string& database, const std::string& cnf) {
    // The client accepts --defaults-file only as its first option.
    std::vector<std::string> argv = {"mariadb", "--defaults-file=" + cnf, "-N", "-B"};
    if (!database.empty()) argv.push_back(database);
    RunOptions o;
    o.input = statements;
    const Result r = run(argv, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The name goes into the statement unquoted and so has to be a plain identifier. Anything the
// database held before is lost.
void fresh_database(const std::string& name, bool with_schema) {
    sql("DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name + ";");
    if (with_schema) sql(read_file(source_dir() + "/sql/schema.sql"), name);
}

// ---- private server ----

PrivateServer::PrivateServer() : script_(source_dir() + "/tests/world/mariadb") {
    start();
}

PrivateServer::~PrivateServer() {
    stop();
}

// Can be called again after stop, and uses the same data directory. A failure is recorded with the
// server's logs and told by the result, not by an exception.
bool PrivateServer::start() {
    RunOptions o;
    o.env = {"MARIADB_PORT="};
    const Result r = run({script_, "start", dir_.file("db")}, o);
    started_ = r.status == 0;
    if (!started_)
        ADD_FAILURE() << "private server: " << r.err << read_file(dir_.file("db/install.log"))
                      << read_file(dir_.file("db/error.log"));
    // Written at the first successful start only; a restart keeps the file.
    if (started_ && !file_exists(dir_.file(".my.cnf"))) {
        write_file(dir_.file(".my.cnf"), read_file(client_cnf()));
        chmod(dir_.file(".my.cnf").c_str(), 0600);
    }
    return started_;
}

void PrivateServer::stop() {
    run({script_, "stop", dir_.file("db")});
    started_ = false;
}

// ---- cutting relay ----

namespace {

// The length of a length-encoded integer that starts with byte b.
std::size_t lenenc_size(unsigned char b) {
    // The size includes the first byte: below 0xfb that byte is the value itself, 0xfc has 2 bytes
    // after it, 0xfd 3 and 0xfe 8.
    return b < 0xfb ? 1 : b == 0xfc ? 3 : b == 0xfd ? 4 : 9;
}

// Complete protocol packets (4-byte header: 3-byte length, sequence) at the
// front of a buffer, one at a time.
std::size_t packet_size(const std::string& buffer) {
    // 0 means that the packet is not complete yet; the caller keeps the bytes and reads more.
    if (buffer.size() < 4) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    // The length has its low byte first and leaves out the header: 05 00 00 gives 4 + 5 = 9.
    const std::size_t size = 4 + (b[0] | b[1] << 8 | b[2] << 16);
    return buffer.size() >= size ? size : 0;
}

// An OK packet without "more results", or an error packet: the last packet
// of the answer to a query.
bool final_answer(const std::string& packet) {
    const auto* p = reinterpret_cast<const unsigned char*>(packet.data()) + 4;
    const std::size_t size = packet.size() - 4;
    if (size >= 1 && p[0] == 0xff) return true;
    // The shortest OK packet has 7 bytes: the marker, two integers of one byte, the status and the
    // warning count of two bytes each. In 00 01 00 02 00 00 00 the integers move at from 1 to 3,
    // the status there is 0x0002, and bit 0x0008 is clear: a final answer.
    if (size < 7 || p[0] != 0x00) return false;
    std::size_t at = 1;
    at += lenenc_size(p[at]);  // affected rows
    if (at >= size) return false;
    at += lenenc_size(p[at]);  // last insert id
    if (at + 2 > size) return false;
    const unsigned status = p[at] | p[at + 1] << 8;
    return (status & 0x0008) == 0;  // SERVER_MORE_RESULTS_EXIST
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result; otherwise SIGPIPE would end the whole test runner.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CuttingRelay::CuttingRelay(std::string server_socket) : server_socket_(std::move(server_socket)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname then reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    // Started last, when the listening socket and the port are set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The loops look at stop_ between short waits and so end soon. The acceptor is joined first
// because it alone adds to threads_; after that the list no longer changes and can be walked
// without the mutex.
CuttingRelay::~CuttingRelay() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : threads_) t.join();
    close(listener_);
}

// Each call allows one cut, as the cut itself clears armed_. Setting cuts_ to 0 makes wait_for_cut
// speak of this arming and not of an earlier one.
void CuttingRelay::arm(Cut when, std::string word) {
    std::lock_guard lock(mutex_);
    armed_ = true;
    cut_ = when;
    word_ = std::move(word);
    cuts_ = 0;
}

bool CuttingRelay::wait_for_cut(double seconds) const {
    return eventually(
        [&] {
            std::lock_guard lock(mutex_);
            return cuts_ > 0;
        },
        seconds);
}

void CuttingRelay::accept_loop() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The time limit of 50 ms brings the loop back to look at stop_ when nobody connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, client] { relay(client); });
    }
}

// Serves one connection on its own thread. Bytes are gathered for each direction and passed on in
// complete protocol packets, so that a query or an answer can be recognised before it goes
// further.
void CuttingRelay::relay(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", server_socket_.c_str());
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (server >= 0) close(server);
        close(client);
        return;
    }
    std::string upward, downward;  // bytes read but not yet passed on
    bool awaiting_answer = false;  // the armed query went up; its answer is to be withheld
    bool client_open = true, server_open = true;
    bool keep_server = false;  // after a client_only cut
    // Marks the armed cut as done.
    const auto done = [this] {
        std::lock_guard lock(mutex_);
        armed_ = false;
        ++cuts_;
    };
    char buffer[65536];
    bool stalled = false;      // after a stall: nothing more passes, until the relay ends
    // The loop ends when the server closes. A client that is gone ends it as well, except after a
    // client_only cut.
    while (!stop_ && server_open && (client_open || keep_server)) {
        // Nothing is read or closed in this state: both sides keep an open connection on which
        // nothing moves.
        if (stalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // poll ignores a descriptor of -1, so a client that is gone is no longer watched.
        pollfd p[2] = {{client_open ? client : -1, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            // A hang-up or an error is read as well: read then returns 0 or less once no data is
            // left, which marks that side as closed.
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(p[side].fd, buffer, sizeof buffer);
            if (n <= 0)
                (side == 0 ? client_open : server_open) = false;
            else
                (side == 0 ? upward : downward).append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t size; client_open && (size = packet_size(upward)) > 0; upward.erase(0, size)) {
            bool armed_query = false;
            Cut cut;
            {
                std::lock_guard lock(mutex_);
                // Byte 4 is the command and the SQL text begins at byte 5. A match must start
                // before size, so a later packet in the same buffer does not count.
                armed_query = armed_ && !awaiting_answer && size > 5 && upward[4] == 0x03 &&  // COM_QUERY
                              upward.find(word_, 5) < size;
                cut = cut_;
            }
            // The query never reaches the server, and both connections are closed.
            if (armed_query && cut == Cut::before_query) {
                done();
                client_open = server_open = false;
                break;
            }
            if (armed_query && cut == Cut::stall) {
                done();
                stalled = true;
                break;
            }
            // For the remaining kinds of cut the query is sent first, so the server receives it in
            // full although its client is about to be cut off.
            if (!send_all(server, upward.data(), size)) server_open = false;
            if (armed_query && cut == Cut::client_only) {
                done();
                client_open = false;
                keep_server = true;
            }
            if (armed_query && cut == Cut::after_answer) awaiting_answer = true;
        }
        for (std::size_t size; !stalled && (size = packet_size(downward)) > 0; downward.erase(0, size)) {
            // The server has finished the query by now, but the client loses the connection
            // without the last packet. Earlier packets of the answer have been passed on.
            if (awaiting_answer && final_answer(downward.substr(0, size))) {
                done();
                client_open = server_open = false;
                break;
            }
            // After a client_only cut the server's packets are still taken from the buffer and
            // dropped here.
            if (client_open && !send_all(client, downward.data(), size)) client_open = false;
        }
        // Closed at once, since the relay may go on with the server for some time. The -1 prevents
        // a second close after the loop.
        if (!client_open && client >= 0) {
            close(client);
            client = -1;
        }
    }
    if (client >= 0) close(client);
    close(server);
}

// ---- option file home ----

OptionFileHome::OptionFileHome(const std::string& cnf) {
    // Copied before setenv changes the variable. saved_ stays empty when HOME was unset, so the
    // destructor can tell that from an empty value.
    if (const char* home = std::getenv("HOME")) saved_ = home;
    write_file(dir_.file(".my.cnf"), cnf);
    chmod(dir_.file(".my.cnf").c_str(), 0600);
    // Holds for the whole process and for the programs it starts, as merged_env copies the
    // environment at each start.
    setenv("HOME", dir_.path().c_str(), 1);
}

OptionFileHome::~OptionFileHome() {
    if (saved_)
        setenv("HOME", saved_->c_str(), 1);
    else
        unsetenv("HOME");
    unsetenv("MYSQL_PWD");
}

// ---- database tests ----

void DatabaseTest::SetUp() {
    REQUIRE_WORLD("MariaDB and HOME/.my.cnf");
    // Suite name and process number, such as Suite_1234, keep test processes that run side by side
    // out of each other's databases.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    database_ = name + "_" + std::to_string(getpid());
    fresh_database(database_);
}

void DatabaseTest::TearDown() {
    // gtest calls TearDown even when SetUp has stopped early; the name is then still empty and
    // there is nothing to drop.
    if (!database_.empty()) sql("DROP DATABASE IF EXISTS " + database_);
}

void DatabaseTest::users(const std::string& values) const {
    // values is SQL text: one or more pairs in brackets, separated by commas.
    sql("INSERT INTO User1 (IP, NAME) VALUES " + values, database_);
}

std::string home_cnf() {
    const char* home = std::getenv("HOME");
    // The failure is recorded, and the path returned names a file that reads as empty.
    if (!home) ADD_FAILURE() << "HOME is unset: no option file of the test account";
    return std::string(home ? home : "/nonexistent") + "/.my.cnf";
}

std::string setting(const std::string& cnf, const std::string& key) {
    std::ifstream in(cnf);
    // The first line that starts with exactly "key=" wins. Sections are not regarded, and a
    // missing key gives "".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

bool wait_for_rows(int n, const std::string& database, const std::string& cnf, double seconds) {
    std::string rows;
    eventually(
        [&] {
            rows = sql("SELECT COUNT(*) FROM Pack1", database, cnf);
            // Polling stops at n rows or more, but the result is true for exactly n: with n = 3 a
            // count of 4 ends the wait at once and gives false.
            return !rows.empty() && std::stoll(rows) >= n;
        },
        seconds);
    return rows == std::to_string(n) + "\n";
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping places count: "aa" is found twice in
    // "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool eventually(const std::function<bool()>& done, double seconds) {
    // The steady clock does not jump when the system's time is set.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool in_world() {
    const char* w = std::getenv("TEST_WORLD");
    // A variable that is set but empty counts as no.
    return w && *w;
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace testsupport
