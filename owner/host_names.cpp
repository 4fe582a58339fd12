// Host names: run the `host` utility into the temporary file and read its
// "domain name pointer" lines back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "owner.h"
#include "textkit.h"

extern char** environ;

namespace owner {

namespace {

struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

// Longest line of the utility's output that is examined. Any line that
// `host` prints for a valid name fits (a name has at most 253 characters,
// up to four bytes each when escaped), so a long host name is never lost.
constexpr int kMaxRecord = 2048;

}  // namespace

bool run_host(const std::string& word, const char* temp_path) {
    Descriptor out(open(temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0) return false;
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, out.fd, STDOUT_FILENO);
    // "--" ends the options, so a word beginning with "-" stays the name.
    std::string program = "host", end_of_options = "--", name = word;
    char* argv[] = {program.data(), end_of_options.data(), name.data(), nullptr};
    pid_t pid;
    std::fflush(stdout);
    if (int rc = posix_spawnp(&pid, "host", &spawn.actions, nullptr, argv, environ); rc != 0) {
        std::fprintf(stderr, "%s: cannot run host: %s\n", program_invocation_short_name, std::strerror(rc));
        return true;  // the file is empty: no names
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
        std::fprintf(console, "\n%s\n%s\n", word3.data(), word2.data());
        if (COMPstr(word3.data(), "name") == 0 && COMPstr(word2.data(), "domain") == 0) {
            ++names;
            CpWordN(record.data(), word5.data(), ' ', 5);
            line += ' ';
            line += word5.data();
            std::fwrite(line.data(), 1, line.size(), console);
            std::fputc('\n', console);
        }
    }
    if (names == 0) line += " (Cannot find domain name)";
    if (names > 1) line += " (?)";
    return names;
}

}  // namespace owner
