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
// Lines lost again after some were written are said at most this often.
constexpr auto kLossNotice = std::chrono::minutes(1);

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
    if (kBatchBytes - pending_size_ < kLineSize) flush();
    pending_size_ += log_line(variant_.format, summary, clock, pending_.get() + pending_size_);
    lines_.push_back({pending_size_, ordinal});
}

void LogRecorder::flush() {
    if (lines_.empty()) return;
    const auto now = Clock::now();
    check_name(now);
    write_pending(now);
    pending_size_ = 0;
    lines_.clear();
}

// At most once a second: a log renamed or deleted is reopened by its name.
void LogRecorder::check_name(Clock::time_point now) {
    if (now - checked_ < kCheckInterval) return;
    checked_ = now;
    const bool failing = failing_;
    if (!names_open_file() && reopen("renamed or deleted, and cannot be reopened") && !failing)
        std::fprintf(stderr, "%s: %s: renamed or deleted; reopened by its name\n", variant_.program, path_);
}

// One write for the gathered lines while they all fit. After a failure the
// line that did not fit is lost (its part written cut back) and the writing
// goes on with the next line.
void LogRecorder::write_pending(Clock::time_point now) {
    const char* data = pending_.get();
    std::size_t done = 0;  // bytes written or given up
    std::size_t line = 0;  // the first line not wholly written
    while (done < pending_size_) {
        const ssize_t n = ::write(file_.get(), data + done, pending_size_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (losing_ && done >= lines_[line].end) losing_ = false;
            while (line < lines_.size() && lines_[line].end <= done) ++line;
            continue;
        }
        const int error = n < 0 ? errno : EIO;
        const std::size_t start = line == 0 ? 0 : lines_[line - 1].end;
        if (done > start) cut_back(done - start);
        lose(lines_[line], error, now);
        done = lines_[line++].end;
    }
}

void LogRecorder::cut_back(std::size_t bytes) {
    // Appending left the offset at the end of the part written.
    const off_t end = lseek(file_.get(), 0, SEEK_CUR);
    if (end < 0 || ftruncate(file_.get(), end - static_cast<off_t>(bytes)) != 0)
        std::fprintf(stderr, "%s: %s: the part of a line written could not be cut off: %s\n", variant_.program, path_,
                     std::strerror(errno));
}

// Said when lines start to be lost, again at most once a minute; the total at close().
void LogRecorder::lose(const Pending& line, int error, Clock::time_point now) {
    failed_ = true;
    ++lost_lines_;
    if (!losing_ && (!told_ || now - *told_ >= kLossNotice)) {
        told_ = now;
        std::fprintf(stderr, "%s: %s: lines not written from packet %" PRIu64 " on: %s\n", variant_.program, path_,
                     line.ordinal, std::strerror(error));
    }
    losing_ = true;
}

void LogRecorder::reopen() {
    flush();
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

bool LogRecorder::close() {
    flush();
    if (lost_lines_ > 0)
        std::fprintf(stderr, "%s: %s: %" PRIu64 " line%s not written\n", variant_.program, path_, lost_lines_,
                     lost_lines_ == 1 ? "" : "s");
    if (file_ && ::close(file_.release()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", variant_.program, path_, std::strerror(errno));
        return false;
    }
    return !failed_;
}

}  // namespace capture
