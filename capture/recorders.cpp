// The log recorder: safe opening, reopening by name, whole lines only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "capture/recorders.h"

namespace capture {

namespace {

using common::UniqueFd;

// The check for a renamed or deleted log runs at most this often.
constexpr auto kCheckInterval = std::chrono::seconds(1);

// A log opened, or why it is not.
struct Opened {
    UniqueFd file;
    std::string error;
};

Opened refused(std::string error) {
    return {UniqueFd(), std::move(error)};
}

// Opens name, relative to folder, for appending; created 0666 less the umask,
// as fopen's "ab" does. A symbolic link as the last component is opened as
// itself (O_PATH), its owner checked and its target read through that very
// descriptor, so that no link swapped in between is ever followed; the target
// is opened by the same rule (a link to a link is checked alike).
Opened open_for_append(int folder, std::string name, int links_left = 40) {
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    // The last component alone is opened below, relative to its own folder.
    UniqueFd own_folder;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
        const std::string folder_name = slash == 0 ? "/" : name.substr(0, slash);
        own_folder.reset(openat(folder, folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!own_folder) return refused(std::strerror(errno));
        folder = own_folder.get();
        name.erase(0, slash + 1);
    }
    UniqueFd file(openat(folder, name.c_str(), flags, 0666));
    if (file || errno != ELOOP) return file ? Opened{std::move(file), {}} : refused(std::strerror(errno));

    UniqueFd link(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!link || fstat(link.get(), &st) != 0) return refused(std::strerror(errno));
    if (!S_ISLNK(st.st_mode) || links_left == 0) return refused(std::strerror(ELOOP));
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return refused("a symbolic link owned by uid " + std::to_string(st.st_uid) +
                       ", neither root nor the running user: not followed");
    char target[PATH_MAX];
    const ssize_t length = readlinkat(link.get(), "", target, sizeof target);
    if (length < 0) return refused(std::strerror(errno));
    if (static_cast<std::size_t>(length) == sizeof target) return refused(std::strerror(ENAMETOOLONG));
    return open_for_append(folder, std::string(target, static_cast<std::size_t>(length)), links_left - 1);
}

}  // namespace

// ---- log recorder ----

LogRecorder::LogRecorder(const LogVariant& variant, const char* path, UniqueFd file)
    : variant_(variant), path_(path), checked_(Clock::now()) {
    adopt(std::move(file));
}

void LogRecorder::adopt(UniqueFd file) {
    file_ = std::move(file);
    struct stat st {};
    if (fstat(file_.get(), &st) == 0) device_ = st.st_dev, inode_ = st.st_ino;
}

std::unique_ptr<LogRecorder> LogRecorder::open(const LogVariant& variant, const char* path) {
    Opened opened = open_for_append(AT_FDCWD, path);
    if (!opened.file) {
        std::fprintf(stderr, "%s: cannot open log file %s: %s\n", variant.program, path, opened.error.c_str());
        return nullptr;
    }
    return std::unique_ptr<LogRecorder>(new LogRecorder(variant, path, std::move(opened.file)));
}

void LogRecorder::record(Ordinal ordinal, const Packet&, const Summary* summary, const ClockText& clock) {
    if (const auto now = Clock::now(); now - checked_ >= kCheckInterval) {
        checked_ = now;
        const bool failing = failing_;
        if (!names_open_file() && reopen("renamed or deleted, and cannot be reopened") && !failing)
            std::fprintf(stderr, "%s: %s: renamed or deleted; reopened by its name\n", variant_.program, path_);
    }
    char line[kLineSize];
    const std::size_t length = log_line(variant_.format, summary, clock, line);
    if (append(line, length)) return;
    failed_ = true;
    std::fprintf(stderr, "%s: %s: line of packet %" PRIu64 " not written: %s\n", variant_.program, path_, ordinal,
                 std::strerror(errno));
}

void LogRecorder::reopen() {
    checked_ = Clock::now();
    reopen("cannot be reopened");
}

bool LogRecorder::reopen(const char* failure) {
    Opened opened = open_for_append(AT_FDCWD, path_);
    if (!opened.file) {
        // Said once: later checks try again quietly until one succeeds.
        if (!failing_)
            std::fprintf(stderr, "%s: %s: %s: %s; lines go on to the file open until now\n", variant_.program, path_,
                         failure, opened.error.c_str());
        failing_ = failed_ = true;
        return false;
    }
    if (::close(file_.release()) != 0) {
        failed_ = true;
        std::fprintf(stderr, "%s: %s: closing the file open until now: %s\n", variant_.program, path_,
                     std::strerror(errno));
    }
    adopt(std::move(opened.file));
    if (std::exchange(failing_, false)) std::fprintf(stderr, "%s: %s: reopened\n", variant_.program, path_);
    return true;
}

bool LogRecorder::names_open_file() const {
    struct stat st {};
    return stat(path_, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool LogRecorder::append(const char* line, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(file_.get(), line + written, length - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : EIO;
        if (written > 0) {
            // Appending left the offset at the end of the part written.
            const off_t end = lseek(file_.get(), 0, SEEK_CUR);
            if (end < 0 || ftruncate(file_.get(), end - static_cast<off_t>(written)) != 0)
                std::fprintf(stderr, "%s: %s: the part of a line written could not be cut off: %s\n", variant_.program,
                             path_, std::strerror(errno));
        }
        errno = error;
        return false;
    }
    return true;
}

bool LogRecorder::close() {
    if (file_ && ::close(file_.release()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", variant_.program, path_, std::strerror(errno));
        return false;
    }
    return !failed_;
}

}  // namespace capture
