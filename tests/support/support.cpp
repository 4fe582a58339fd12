#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace testsupport {
namespace {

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

std::vector<char*> c_vector(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pkttest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Spawns argv with standard input from dir/in and output into dir/out, dir/err.
pid_t spawn(const std::vector<std::string>& argv, const RunOptions& o, const std::string& dir) {
    write_file(dir + "/in", o.input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (dir + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    std::vector<std::string> args = argv, env = merged_env(o.env);
    auto cargs = c_vector(args);
    auto cenv = c_vector(env);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int reap(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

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

Child::~Child() {
    if (!done_) {
        kill(pid_, SIGKILL);
        reap(pid_);
    }
    std::filesystem::remove_all(dir_);
}

std::string Child::out_so_far() const {
    return read_file(dir_ + "/out");
}

std::string Child::err_so_far() const {
    return read_file(dir_ + "/err");
}

namespace {

// Polls a file until it contains text, up to seconds.
bool wait_for_text(const std::string& path, const std::string& text, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(path).find(text) != std::string::npos;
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
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string root_cnf() {
    const char* cnf = std::getenv("TEST_DB_ROOT_CNF");
    return cnf ? cnf : "";
}

std::string sql(const std::string& statements, const std::string& database, const std::string& cnf) {
    std::vector<std::string> argv = {"mariadb", "--defaults-file=" + cnf, "-N", "-B"};
    if (!database.empty()) argv.push_back(database);
    RunOptions o;
    o.input = statements;
    const Result r = run(argv, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

void fresh_database(const std::string& name, bool with_schema) {
    sql("DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name + ";");
    if (with_schema) sql(read_file(source_dir() + "/sql/schema.sql"), name);
}

void DatabaseTest::SetUp() {
    REQUIRE_WORLD("MariaDB and HOME/.my.cnf");
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    database_ = name + "_" + std::to_string(getpid());
    fresh_database(database_);
}

void DatabaseTest::TearDown() {
    if (!database_.empty()) sql("DROP DATABASE IF EXISTS " + database_);
}

void DatabaseTest::users(const std::string& values) const {
    sql("INSERT INTO User1 (IP, NAME) VALUES " + values, database_);
}

bool in_world() {
    const char* w = std::getenv("TEST_WORLD");
    return w && *w;
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace testsupport
