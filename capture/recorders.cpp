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

#include "append_file.h"
#include "capture/recorders.h"

namespace capture {

namespace {

using common::UniqueFd;

// The check for a renamed or deleted log runs at most this often.
constexpr auto kCheckInterval = std::chrono::seconds(1);

using common::open_for_append;
using common::Opened;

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
