// The floors for a log recorder: 85-byte lines appended to a file, nothing
// else; one write(2) per line, or, given BLOCK-BYTES, as many whole lines as
// fit in one write of at most that many bytes.
//   bench_capture_floor FILE COUNT [BLOCK-BYTES]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kLine = 85;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE COUNT [BLOCK-BYTES]\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    const std::size_t block = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : kLine;
    const long per_write = static_cast<long>(block < kLine ? 1 : block / kLine);
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> lines(static_cast<std::size_t>(per_write) * kLine, 'x');
    for (long i = 1; i <= per_write; ++i) lines[static_cast<std::size_t>(i) * kLine - 1] = '\n';
    for (long done = 0; done < count; done += per_write) {
        const long n = count - done < per_write ? count - done : per_write;
        if (!write_all(fd, lines.data(), static_cast<std::size_t>(n) * kLine)) {
            std::perror(argv[1]);
            return 1;
        }
    }
    close(fd);
    return 0;
}
