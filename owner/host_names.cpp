// Host names: runs of the `host` utility into files of their own, and their
// "domain name pointer" lines read back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "owner.h"
#include "textkit.h"
#include "unique_file.h"

extern char** environ;

namespace owner {

namespace {

using common::UniqueFd;

// The actions for the child; the first failure is kept in error.
struct SpawnActions {
    SpawnActions() : error(posix_spawn_file_actions_init(&actions)), ready(error == 0) {}
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    void check(int rc) {
        if (error == 0) error = rc;
    }
    posix_spawn_file_actions_t actions;
    int error;
    const bool ready;
};

// A new file prefix + six random characters, made with O_EXCL (mkstemp), so
// an existing file or a symlink planted there is never written through.
int make_file(const std::string& prefix, std::string& path) {
    std::string name = prefix + "XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) path = std::move(name);
    return fd;
}

// Longest line of the utility's output that is examined. Any line that
// `host` prints for a valid name fits (a name has at most 253 characters,
// up to four bytes each when escaped), so a long host name is never lost.
constexpr int kMaxRecord = 2048;

}  // namespace

HostRun::File::~File() {
    if (!path.empty()) unlink(path.c_str());
}

HostRun::HostRun(const std::string& word, const std::string& prefix, std::chrono::seconds limit) {
    UniqueFd out(make_file(prefix, output_.path));
    UniqueFd err(out ? make_file(prefix, errors_.path) : -1);
    if (!err) {
        file_error_ = errno;
        return;
    }
    SpawnActions spawn;
    if (spawn.error == 0) {
        spawn.check(posix_spawn_file_actions_adddup2(&spawn.actions, out.get(), STDOUT_FILENO));
        spawn.check(posix_spawn_file_actions_adddup2(&spawn.actions, err.get(), STDERR_FILENO));
        // Nothing else of this program (database session, list, output) reaches host.
        spawn.check(posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1));
    }
    if (spawn.error != 0) {
        start_error_ = spawn.error;
        return;
    }
    // "--" ends the options, so a word beginning with "-" stays the name.
    std::string program = "host", end_of_options = "--", name = word;
    char* argv[] = {program.data(), end_of_options.data(), name.data(), nullptr};
    if (int rc = posix_spawnp(&pid_, "host", &spawn.actions, nullptr, argv, environ); rc != 0) {
        start_error_ = rc;  // the output file stays empty: no names
        pid_ = -1;
        return;
    }
    deadline_ = Clock::now() + limit;
    // Without a pidfd (an old kernel) the waits still end at the deadlines.
    pidfd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
}

HostRun::~HostRun() {
    if (!running()) return;
    kill(pid_, SIGKILL);  // the program's end: ListRun has given it its chance to end
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void HostRun::ended(int wait_status) {
    pid_ = -1;
    pidfd_.reset();
    if (WIFSIGNALED(wait_status)) end_signal_ = WTERMSIG(wait_status);
    timed_out_ = signals_sent_ > 0;
}

void HostRun::hurry(Clock::time_point at) {
    deadline_ = std::min(deadline_, at);
}

void HostRun::enforce(Clock::time_point now) {
    if (!running() || now < deadline_ || signals_sent_ == 2) return;
    kill(pid_, ++signals_sent_ == 1 ? SIGTERM : SIGKILL);
    deadline_ = signals_sent_ == 1 ? now + kGrace : Clock::time_point::max();
}

void HostRun::show_errors() const {
    common::UniqueFile errors(std::fopen(errors_.path.c_str(), "rbe"));
    if (!errors) return;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors.get())) > 0;)
        std::fwrite(buffer, 1, n, stderr);
}

bool HostRun::put_output(const char* path) {
    if (std::rename(output_.path.c_str(), path) != 0) return false;
    output_.path.clear();
    return true;
}

int append_host_names(const char* temp_path, std::string& line, std::FILE* console) {
    std::vector<char> record(kMaxRecord + 1), word2(kMaxRecord + 1), word3(kMaxRecord + 1), word5(kMaxRecord + 1);
    int names = 0;
    for (int n = 1;; ++n) {
        record[0] = word2[0] = word3[0] = word5[0] = '\0';
        // Stops at the end, at an unreadable file, or at a line too long to examine.
        if (FindStrN(temp_path, "\n", record.data(), kMaxRecord, n) < 0) break;
        CpWordN(record.data(), word3.data(), ' ', 3);
        CpWordN(record.data(), word2.data(), ' ', 2);
        if (console) std::fprintf(console, "\n%s\n%s\n", word3.data(), word2.data());
        if (COMPstr(word3.data(), "name") == 0 && COMPstr(word2.data(), "domain") == 0) {
            ++names;
            CpWordN(record.data(), word5.data(), ' ', 5);
            line += ' ';
            line += word5.data();
            if (console) {
                std::fwrite(line.data(), 1, line.size(), console);
                std::fputc('\n', console);
            }
        }
    }
    if (names == 0) line += " (Cannot find domain name)";
    if (names > 1) line += " (?)";
    return names;
}

}  // namespace owner
