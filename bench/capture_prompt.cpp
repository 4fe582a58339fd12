// Promptness of a live log recorder: the time from a lone datagram's sending
// to its line in the log, each after an idle pause.
//   bench_capture_prompt LOG ADDRESS COUNT IDLE-MS [DELAYS]
// A recorder captures ADDRESS's traffic into LOG (ADDRESS one of the test
// namespace's lo, as for bench_udp_burst). Each datagram waits IDLE-MS, is
// sent, and its line is awaited through inotify (at most 5 s). Prints the
// median and the maximum in microseconds, and how many lines did not come;
// with DELAYS, also appends every delay to that file, one a line (so that
// several rounds can be summed up together).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

off_t size_of(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s LOG ADDRESS COUNT IDLE-MS [DELAYS]\n", argv[0]);
        return 1;
    }
    const char* log = argv[1];
    const int count = std::atoi(argv[3]);
    const int idle_ms = std::atoi(argv[4]);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (count < 1 || idle_ms < 0 || inet_pton(AF_INET, argv[2], &to.sin_addr) != 1) {
        std::fprintf(stderr, "%s: bad address, count or pause\n", argv[0]);
        return 1;
    }
    const common::UniqueFd receiver(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        sender(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    socklen_t size = sizeof to;
    if (!receiver || !sender || !watch || bind(receiver.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&to), &size) != 0 ||
        inotify_add_watch(watch.get(), log, IN_MODIFY) < 0) {
        std::perror(argv[0]);
        return 1;
    }
    std::vector<double> delays;
    int missing = 0;
    char events[4096];
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        while (read(watch.get(), events, sizeof events) > 0) {
        }
        const off_t before = size_of(log);
        const char byte = 'x';
        const auto sent = Clock::now();
        if (sendto(sender.get(), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 1) {
            std::perror("sendto");
            return 1;
        }
        bool arrived = false;
        while (!arrived && Clock::now() - sent < std::chrono::seconds(5)) {
            pollfd p{watch.get(), POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
                while (read(watch.get(), events, sizeof events) > 0) {
                }
            arrived = size_of(log) > before;
        }
        if (arrived)
            delays.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        else
            ++missing;
    }
    if (argc == 6) {
        std::FILE* out = std::fopen(argv[5], "a");
        if (!out) {
            std::perror(argv[5]);
            return 1;
        }
        for (const double d : delays) std::fprintf(out, "%.0f\n", d);
        if (std::fclose(out) != 0) {
            std::perror(argv[5]);
            return 1;
        }
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays.empty() ? 0 : delays[delays.size() / 2];
    const double most = delays.empty() ? 0 : delays.back();
    std::printf("median %.0f us, max %.0f us, %d of %d lines missing\n", median, most, missing, count);
    return 0;
}
