// Opening a file for appending without writing through a symbolic link that
// someone else planted: the one rule for logs and output files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "unique_fd.h"

namespace common {

// A file opened, or why it is not.
struct Opened {
    UniqueFd file;
    std::string error;
};

// Opens name, relative to folder, for appending (close-on-exec); created
// 0666 less the umask, as fopen's "ab" does. A symbolic link as the last
// component is opened as itself (O_PATH), its owner checked and its target
// read through that very descriptor, so that no link swapped in between is
// ever followed; a link owned by neither root nor the running user is
// refused. The target is opened by the same rule (a link to a link is
// checked alike).
inline Opened open_for_append(int folder, std::string name, int links_left = 40) {
    const auto refused = [](std::string error) { return Opened{UniqueFd(), std::move(error)}; };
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

}  // namespace common
