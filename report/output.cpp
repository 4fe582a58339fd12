// A file that appears only complete: written under a temporary name in the
// same folder, flushed to the disk, then renamed over the path (a symlink at
// the path is replaced, never written through).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report.h"
#include "unique_file.h"

namespace report {

bool write_file_whole(const std::string& path, std::string_view text, std::string* error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a report gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;

    common::UniqueFile file(fdopen(fd, "wb"));
    if (!file) close(fd);
    ok = ok && file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // On the disk before the rename, so that a crash leaves the old file or the whole new one.
    ok = ok && std::fflush(file.get()) == 0 && fsync(fd) == 0;
    if (file) ok = std::fclose(file.release()) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    *error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

}  // namespace report
