// The database programs mark themselves not dumpable once they have read the
// settings: no core file, and no other process of the same user can read
// their memory or environment (the password, MYSQL_PWD). The kernel then
// gives their /proc files to root, which is what this test looks at, with
// the programs run as an ordinary user and held at a FIFO after connecting.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr uid_t kNobody = 65534;

// The owner of /proc/PID/environ once pid runs program (-1: not in time).
long proc_owner_once_running(pid_t pid, const std::string& program) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
        struct stat st {};
        // Not dumpable shows at once; a dumpable one is given the time to connect.
        if (!ec && exe.filename() == program && stat((proc + "/environ").c_str(), &st) == 0 &&
            (st.st_uid == 0 || i > 100))
            return st.st_uid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(NotDumpable, DatabaseProgramsOnceConnected) {
    REQUIRE_WORLD("a MariaDB server, HOME/.my.cnf and root to change users");
    const struct {
        std::string program;
        // DB: the test database; FIFO: the FIFO the program waits at; other
        // words but options: files in the program's folder.
        std::vector<std::string> arguments;
        bool dumpable;
    } cases[] = {
        {"pktsql", {"-r", "FIFO", "DB"}, false},
        {"ipowner", {"DB", "FIFO", "out"}, false},
        {"ipownerdom", {"DB", "FIFO", "out", "temp"}, false},
        {"pktlogA", {"-r", "FIFO", "log"}, true},  // holds no password: stays as it was
    };
    const std::string settings = testsupport::read_file(testsupport::home_cnf());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        testsupport::TempDir dir;
        ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
        testsupport::write_file(dir.file(".my.cnf"), settings);
        ASSERT_EQ(chmod(dir.file(".my.cnf").c_str(), 0600), 0);
        ASSERT_EQ(chown(dir.file(".my.cnf").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        ASSERT_EQ(chown(dir.file("fifo").c_str(), kNobody, kNobody), 0);

        std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         testsupport::bin(c.program)};
        for (const std::string& a : c.arguments)
            argv.push_back(a == "DB" ? std::getenv("TEST_DB") : a[0] == '-' ? a : dir.file(a == "FIFO" ? "fifo" : a));
        testsupport::RunOptions o;
        o.env = {"HOME=" + dir.path()};
        o.cwd = dir.path();
        testsupport::Child child(argv, o);
        const long owner = proc_owner_once_running(child.pid(), c.program);
        EXPECT_EQ(owner, c.dumpable ? static_cast<long>(kNobody) : 0L);
        // The program goes on, to the end of its input, once it waits at the FIFO.
        int fd = -1;
        testsupport::eventually([&] { return (fd = open(dir.file("fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (fd < 0) {
            child.signal(SIGKILL);
            const auto r = child.wait();
            FAIL() << "the program does not read the FIFO: " << r.out << r.err;
        }
        close(fd);
        child.wait();
    }
}

}  // namespace
