// The log file of a recorder that runs for weeks: whole lines after a full
// disk is freed again, a log renamed or deleted while recording, symbolic
// links as the log's path at start and at a reopening. pktlogA replays a
// capture that the test feeds through a pipe, so that each step falls between
// two known packets; packet n carries n bytes of UDP payload, so that every
// line differs.
#include <fcntl.h>
#include <glob.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using testsupport::bin;
using testsupport::Child;
using testsupport::eventually;
using testsupport::read_file;
using testsupport::TempDir;

constexpr uid_t kNobody = 65534;

std::vector<frames::Record> packets(int from, int to) {
    std::vector<frames::Record> records;
    for (int n = from; n <= to; ++n)
        records.push_back({frames::frame(frames::ipv4({.protocol = 17, .payload = static_cast<std::size_t>(n)})),
                           frames::utc(2003, 3, 7, 9, 5, 3)});
    return records;
}

std::string lines(int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n)
        text += "07.03.2003  09:05:03  " + std::to_string(28 + n) + "  10.0.0.1  192.168.0.5  17  UDP  \n";
    return text;
}

// A program's clock that stands still until the test sets it: libfaketime
// preloaded, reading the time from a file at every call (the monotonic clock
// too).
class StillClock {
public:
    explicit StillClock(std::string file) : file_(std::move(file)) { set(0); }
    // Seconds after the clock's start.
    void set(int seconds) const {
        const std::string next = file_ + ".next";
        testsupport::write_file(next, "2003-03-07 09:05:" + std::to_string(10 + seconds) + "\n");
        if (rename(next.c_str(), file_.c_str()) != 0) throw std::runtime_error("cannot set the clock: " + file_);
    }
    std::vector<std::string> env() const {
        glob_t found{};
        const bool there = glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0;
        const std::string library = there ? found.gl_pathv[0] : "";
        globfree(&found);
        if (!there) throw std::runtime_error("libfaketime not found (the faketime package)");
        return {"LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + file_, "FAKETIME_NO_CACHE=1"};
    }

private:
    std::string file_;
};

// pktlogA [OPTIONS] -r PIPE LOG, fed by the test.
struct FedRecorder {
    FedRecorder(const TempDir& dir, const std::string& log, std::vector<std::string> options = {},
                const std::vector<std::string>& env = {})
        : feed(dir.file("feed")) {
        // A line-buffered console shows the ordinals of each batch as soon
        // as its lines have been written.
        std::vector<std::string> argv = {"stdbuf", "-oL", bin("pktlogA")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-r", dir.file("feed"), log});
        testsupport::RunOptions o;
        // stdbuf preloads its library ahead of the sanitizer runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.env = {"TZ=UTC", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
        o.env.insert(o.env.end(), env.begin(), env.end());
        program = std::make_unique<Child>(argv, o);
    }
    // Until packet n has been handled, its line written or lost.
    bool handled(int n) const { return program->wait_for_output("\n" + std::to_string(n) + "\n  \n"); }
    testsupport::Result finish() {
        feed.end();
        return program->wait();
    }
    frames::CaptureFeed feed;
    std::unique_ptr<Child> program;
};

// A small tmpfs, mounted in a mount namespace of this test process alone.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mkdir(path.c_str(), 0755) != 0 || mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            throw std::runtime_error("cannot mount a tmpfs at " + path);
    }
    ~SmallDisk() { umount2(path_.c_str(), MNT_DETACH); }
    // Fills the disk with file, then frees bytes of it again.
    void fill_but(const std::string& file, off_t bytes) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        off_t size = 0;
        for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
        if (ftruncate(fd, size - bytes) != 0) throw std::runtime_error("ftruncate failed");
        close(fd);
    }

private:
    std::string path_;
};

TEST(LogFile, FullDiskLeavesNoTornLine) {
    REQUIRE_WORLD("root, to mount a small tmpfs in a private mount namespace");
    TempDir dir;
    SmallDisk disk(dir.file("disk"));
    const std::string log = dir.file("disk/log"), filler = dir.file("disk/filler");
    // One page free: about 68 lines, the last of them cut short by the disk.
    disk.fill_but(filler, 4096);
    FedRecorder pktlog(dir, log);
    pktlog.feed.send(packets(1, 100));
    ASSERT_TRUE(pktlog.handled(100)) << pktlog.program->err_so_far();
    ASSERT_EQ(unlink(filler.c_str()), 0);
    pktlog.feed.send(packets(101, 110));
    const auto r = pktlog.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind("Number")), "Number of packets = 110\n");

    // One message when lines start to be lost, the total at the end; the
    // lost lines are the last ones before the disk was freed.
    const std::string head = "pktlogA: " + log + ": lines not written from packet ";
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    const int kept = std::stoi(r.err.substr(head.size())) - 1;
    EXPECT_GT(kept, 1);
    EXPECT_EQ(r.err, head + std::to_string(kept + 1) + " on: No space left on device\n" + "pktlogA: " + log + ": " +
                         std::to_string(100 - kept) + " lines not written\n");
    EXPECT_EQ(read_file(log), lines(1, kept) + lines(101, 110));
}

// A line is written as soon as its packet is handled: the feed holds no
// further packet, so nothing but the line's own batch can bring it out.
TEST(LogFile, LonePacketsLineIsWrittenAtOnce) {
    TempDir dir;
    const std::string log = dir.file("log");
    FedRecorder pktlog(dir, log);
    for (int n = 1; n <= 3; ++n) {
        pktlog.feed.send(packets(n, n));
        EXPECT_TRUE(eventually([&] { return read_file(log) == lines(1, n); })) << read_file(log);
    }
    const auto r = pktlog.finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

// The name is checked at most once a second of the program's clock: while
// that clock stands still the lines go on to the file open; the first batch
// after it has moved on by a second goes to a new log under the name.
TEST(LogFile, RenamedOrDeletedLogIsReopenedByItsName) {
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted");
        TempDir dir;
        const std::string log = dir.file("log"), moved = dir.file("log.old");
        const StillClock clock(dir.file("clock"));
        FedRecorder pktlog(dir, log, {}, clock.env());
        pktlog.feed.send(packets(1, 1));
        ASSERT_TRUE(eventually([&] { return read_file(log) == lines(1, 1); }));
        ASSERT_EQ(renamed ? rename(log.c_str(), moved.c_str()) : unlink(log.c_str()), 0);

        for (int n = 2; n <= 3; ++n) {
            pktlog.feed.send(packets(n, n));
            ASSERT_TRUE(pktlog.handled(n)) << pktlog.program->err_so_far();
        }
        EXPECT_FALSE(testsupport::file_exists(log)) << "checked again within the same second";
        if (renamed) {
            EXPECT_EQ(read_file(moved), lines(1, 3));
        }

        clock.set(1);
        pktlog.feed.send(packets(4, 4));
        ASSERT_TRUE(pktlog.handled(4)) << pktlog.program->err_so_far();
        EXPECT_EQ(read_file(log), lines(4, 4)) << "not checked a second later";
        pktlog.feed.send(packets(5, 9));
        const auto r = pktlog.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "pktlogA: " + log + ": renamed or deleted; reopened by its name\n");
        EXPECT_EQ(read_file(log), lines(4, 9));
        if (renamed) {
            EXPECT_EQ(read_file(moved), lines(1, 3));
        }
    }
}

TEST(LogFile, SymbolicLinkFollowedOnlyWhenRootOrTheRunningUserOwnsIt) {
    REQUIRE_WORLD("root, to give symbolic links to other owners");
    const struct {
        uid_t owner;                   // of the link LOG -> target, or LOG -> link -> target
        int second;                    // owner of the link in between; -1: none
        const char* user;              // -Z; null: none, the recorder runs as root
        std::optional<uid_t> refused;  // the owner named as refused; nullopt: followed
    } cases[] = {
        {kNobody, -1, nullptr, kNobody},       {0, -1, nullptr, std::nullopt},  {0, kNobody, nullptr, kNobody},
        {kNobody, -1, "nobody", std::nullopt}, {0, -1, "nobody", std::nullopt}, {4242, -1, "nobody", 4242},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("link owner " + std::to_string(c.owner) + ", second " + std::to_string(c.second) + ", -Z " +
                     (c.user ? c.user : "none"));
        TempDir dir;
        ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
        const std::string log = dir.file("log"), middle = dir.file("middle"), target = dir.file("target");
        ASSERT_EQ(symlink(c.second < 0 ? "target" : "middle", log.c_str()), 0);
        ASSERT_EQ(lchown(log.c_str(), c.owner, c.owner), 0);
        if (c.second >= 0) {
            ASSERT_EQ(symlink("target", middle.c_str()), 0);
            ASSERT_EQ(lchown(middle.c_str(), c.second, c.second), 0);
        }
        frames::write_capture(dir.file("in.pcap"), packets(1, 2));
        std::vector<std::string> argv = {bin("pktlogA"), "-r", dir.file("in.pcap"), log};
        if (c.user) argv.insert(argv.begin() + 1, {"-Z", c.user});
        testsupport::RunOptions utc;
        utc.env = {"TZ=UTC"};
        const auto r = testsupport::run(argv, utc);
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "pktlogA: cannot open log file " + log + ": a symbolic link owned by uid " +
                                 std::to_string(*c.refused) + ", neither root nor the running user: not followed\n");
            EXPECT_FALSE(testsupport::file_exists(target));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(target), lines(1, 2));
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.user ? kNobody : 0) << "created by the user the recorder runs as";
        }
    }
}

TEST(LogFile, ReopeningRefusesAPlantedLink) {
    REQUIRE_WORLD("root, to give a symbolic link another owner");
    TempDir dir, elsewhere;
    const std::string log = dir.file("log"), rotated = dir.file("log.1"), victim = elsewhere.file("victim");
    testsupport::write_file(victim, "");
    FedRecorder pktlog(dir, log);
    pktlog.feed.send(packets(1, 1));
    ASSERT_TRUE(eventually([&] { return read_file(log) == lines(1, 1); }));
    ASSERT_EQ(rename(log.c_str(), rotated.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    ASSERT_EQ(lchown(log.c_str(), kNobody, kNobody), 0);
    pktlog.program->signal(SIGHUP);
    pktlog.feed.send(packets(2, 3));
    ASSERT_TRUE(eventually([&] { return read_file(rotated) == lines(1, 3); })) << read_file(rotated);
    const auto r = pktlog.finish();
    EXPECT_EQ(r.status, 1) << "a reopening that failed";
    EXPECT_EQ(r.err, "pktlogA: " + log + ": cannot be reopened: a symbolic link owned by uid 65534, neither root " +
                         "nor the running user: not followed; lines go on to the file open until now\n");
    EXPECT_EQ(read_file(victim), "");
}

}  // namespace
