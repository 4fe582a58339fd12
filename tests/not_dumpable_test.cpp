// The database programs mark themselves not dumpable once they have read the
// settings: no core file, and no other process of the same user can read
// their memory or environment (the password, MYSQL_PWD). The kernel then
// gives their /proc files to root, which is what this test looks at, with
// the programs run as an ordinary user and held at a FIFO after connecting.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr uid_t kNobody = 65534;

// The owner of /proc/PID/environ; -1 when there is none.
long proc_owner(pid_t pid) {
    struct stat st {};
    return stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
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
        // A writer's end opens without waiting only once the program has
        // opened the reader's: it has connected, and now waits for input.
        int fd = -1;
        testsupport::eventually([&] { return (fd = open(dir.file("fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (fd < 0) {
            child.signal(SIGKILL);
            const auto r = child.wait();
            FAIL() << "the program does not read the FIFO: " << r.out << r.err;
        }
        EXPECT_EQ(proc_owner(child.pid()), c.dumpable ? static_cast<long>(kNobody) : 0L);
        // The program goes on, to the end of its input.
        close(fd);
        child.wait();
    }
}

}  // namespace
