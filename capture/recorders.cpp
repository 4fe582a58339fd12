// The log recorder.
#include <cerrno>
#include <cstring>
#include <utility>

#include "capture/recorders.h"

namespace capture {

// ---- log recorder ----

LogRecorder::LogRecorder(const LogVariant& variant, const char* path, common::UniqueFile file)
    : variant_(variant), path_(path), file_(std::move(file)) {}

std::unique_ptr<LogRecorder> LogRecorder::open(const LogVariant& variant, const char* path) {
    common::UniqueFile file(std::fopen(path, "ab"));
    if (!file) return nullptr;
    return std::unique_ptr<LogRecorder>(new LogRecorder(variant, path, std::move(file)));
}

void LogRecorder::record(int ordinal, const Summary* summary, const ClockText& clock) {
    char line[kLineSize];
    const std::size_t length = log_line(variant_.format, summary, clock, line);
    std::FILE* f = file_.get();
    if (std::fwrite(line, 1, length, f) == length && std::fflush(f) == 0) return;
    const int error = errno;
    std::clearerr(f);
    lost_ = true;
    std::fprintf(stderr, "%s: %s: line of packet %d not written: %s\n", variant_.program, path_, ordinal,
                 std::strerror(error));
}

bool LogRecorder::close() {
    if (!file_) return !lost_;
    if (std::fclose(file_.release()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", variant_.program, path_, std::strerror(errno));
        return false;
    }
    return !lost_;
}

}  // namespace capture
