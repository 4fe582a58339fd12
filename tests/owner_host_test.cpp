// ipownerdom with stand-ins for `host` (a script first in PATH, for the test
// only): what a run inherits, runs that hang, ignore SIGTERM or die of a
// signal, and a stop while a run hangs. Against the test world's MariaDB.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::Result;
using testsupport::write_file;

// $2 is the word (after "--"). Runs that stay write their process id to
// $HOST_STARTED first, so that the test can see them start and end.
const char kStandIn[] = R"(#!/bin/sh
case "$2" in
fds) ls -l /proc/$$/fd ;;
hang) echo $$ >> "$HOST_STARTED"; exec sleep 600 ;;
stubborn) trap '' TERM; echo $$ >> "$HOST_STARTED"; exec sleep 600 ;;
signal) kill -USR1 $$ ;;
*) echo "x.in-addr.arpa domain name pointer $2.test." ;;
esac
)";

class OwnerHost : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (database_.empty()) return;
        users("('10.0.0.1', 'ann')");
        ASSERT_EQ(mkdir(dir_.file("bin").c_str(), 0700), 0);
        write_file(host_, kStandIn);
        ASSERT_EQ(chmod(host_.c_str(), 0700), 0);
        const char* path = std::getenv("PATH");
        options_.env = {"PATH=" + dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin"), "HOST_STARTED=" + started_};
    }

    std::vector<std::string> command(const std::vector<std::string>& options) const {
        std::vector<std::string> argv = {bin("ipownerdom")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {database_, list_, out_, temp_});
        return argv;
    }
    Result run(const std::string& list, const std::vector<std::string>& options = {}) {
        write_file(list_, list);
        std::remove(out_.c_str());
        return testsupport::run(command(options), options_);
    }
    // The processes of the runs that stayed, by the ids they wrote.
    std::vector<pid_t> stayed() const {
        std::vector<pid_t> pids;
        std::istringstream in(read_file(started_));
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        return pids;
    }
    void expect_gone(const std::vector<pid_t>& pids) const {
        for (pid_t pid : pids) EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "host " << pid << " still there";
    }

    testsupport::TempDir dir_;
    std::string host_ = dir_.file("bin/host"), started_ = dir_.file("started");
    std::string list_ = dir_.file("list"), out_ = dir_.file("out"), temp_ = dir_.file("temp");
    testsupport::RunOptions options_;
};

// A host run holds descriptors 0 to 2 only: never the database session, the
// list, the output file or another run's files. (The shell's own descriptor
// of its script is left out.)
TEST_F(OwnerHost, RunsInheritOnlyTheStandardDescriptors) {
    for (const char* jobs : {"1", "8"}) {
        const Result r = run("10.0.0.1 ok a\n10.0.0.1 fds b\n", {"-j", jobs});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> open;
        std::istringstream in(read_file(temp_));
        for (std::string line; std::getline(in, line);) {
            const std::size_t arrow = line.find(" -> ");
            if (arrow == std::string::npos || line.substr(arrow + 4) == host_) continue;
            open.insert(line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1));
        }
        EXPECT_EQ(open, (std::set<std::string>{"0", "1", "2"})) << "-j " << jobs << "\n" << read_file(temp_);
    }
}

// A run that does not end by itself is reported on standard error with its
// record, makes the exit status 1, and leaves no process behind; its line
// is written all the same, and the list goes on.
TEST_F(OwnerHost, RunsThatHangOrDieAreEndedAndReported) {
    struct Case {
        const char* word;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {"hang", {"-w", "1"}, "ipownerdom: record 1: host still running after its time limit (1 s): ended by SIGTERM\n"},
        {"stubborn", {"-w", "1"}, "ipownerdom: record 1: host still running after its time limit (1 s): ended by SIGKILL\n"},
        {"signal", {}, "ipownerdom: record 1: host died of SIGUSR1\n"},
    };
    for (const auto& [word, options, err] : cases) {
        std::remove(started_.c_str());
        const std::string w = word;
        const Result r = run("10.0.0.1 " + w + " a\n10.0.0.1 ok b\n", options);
        EXPECT_EQ(r.status, 1) << w;
        EXPECT_EQ(r.err, err) << w;
        EXPECT_TRUE(r.out.ends_with("End of main!\n")) << w << ": " << r.out;
        EXPECT_EQ(read_file(out_), "ann 10.0.0.1 " + w + " a  (Cannot find domain name)\nann 10.0.0.1 ok b  ok.test.\n")
            << w;
        expect_gone(stayed());
    }
}

// A stop signal ends the program in bounded time even while a run hangs
// and ignores SIGTERM: no line for the record whose run did not end, no run
// left behind.
TEST_F(OwnerHost, StopWhileARunHangs) {
    write_file(list_, "10.0.0.1 stubborn a\n10.0.0.1 ok b\n");
    testsupport::Child child(command({}), options_);
    ASSERT_TRUE(testsupport::eventually([&] { return !stayed().empty(); })) << child.err_so_far();
    child.signal(SIGTERM);
    const Result r = child.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ipownerdom: stopped by SIGTERM; 0 records written\n");
    EXPECT_EQ(read_file(out_), "");
    expect_gone(stayed());
}

}  // namespace
