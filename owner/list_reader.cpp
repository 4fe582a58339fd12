// Address-list reader: buffered reads, with waits that a signal ends.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "owner.h"

namespace owner {

ListReader::ListReader(int fd) : fd_(fd) {
    struct stat st;
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Reads what there is into the empty buffer. Without wait, only when that
// takes no waiting. False when nothing came (the end, an error, a signal, or
// no input yet).
bool ListReader::fill(bool wait) {
    if (at_end_ || error_) return false;
    if (!regular_) {
        // poll, unlike read, is never restarted after a signal handler.
        pollfd p{fd_, POLLIN, 0};
        const int n = poll(&p, 1, wait ? -1 : 0);
        if (n < 0 && errno != EINTR) error_ = errno;
        if (n <= 0) return false;
    }
    ssize_t n;
    while ((n = read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR && regular_) {
    }
    if (n < 0 && errno == EINTR) return false;
    if (n < 0) error_ = errno;
    if (n == 0) at_end_ = true;
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

bool ListReader::next(char& c) {
    if (begin_ == end_ && !fill(true)) return false;
    c = buffer_[begin_++];
    return true;
}

bool ListReader::ready() {
    return begin_ < end_ || at_end_ || error_ || regular_ || fill(false);
}

}  // namespace owner
