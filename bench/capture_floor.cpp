// The floor for a log recorder: one write(2) of an 85-byte line per packet to
// a file opened for appending, nothing else.
//   bench_capture_floor FILE COUNT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    char line[86];
    std::memset(line, 'x', sizeof line);
    line[84] = '\n';
    for (long i = 0; i < count; ++i)
        if (write(fd, line, 85) != 85) {
            std::perror(argv[1]);
            return 1;
        }
    close(fd);
    return 0;
}
