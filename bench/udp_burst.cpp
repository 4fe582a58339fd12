// UDP datagrams to an address of this machine for the live capture
// benchmarks: a burst as fast as the senders go, or a bounded rate.
//   bench_udp_burst ADDRESS COUNT [PAYLOAD-BYTES [RATE [THREADS]]]
// THREADS senders (default 1), each with a socket of its own, share COUNT
// and RATE (datagrams a second in all; 0 or none: as fast as they go), in
// steps of a millisecond, with sendmmsg 256 at a time. A socket bound to
// ADDRESS receives them, so no ICMP error follows; the bind fails unless
// ADDRESS is one of the machine's own, so the datagrams never leave it (run
// it inside the test namespace, on an address of its lo). Prints the number
// of datagrams sent and the rate reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace {

constexpr unsigned kBatch = 256;

// Sends count datagrams at per_second (0: unbounded); false when sendmmsg fails.
bool send_share(const sockaddr_in& to, long count, long per_second, std::size_t payload) {
    const common::UniqueFd sender(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sender) return false;
    std::vector<char> data(payload, 'x');
    iovec io{data.data(), data.size()};
    std::vector<mmsghdr> messages(kBatch);
    for (mmsghdr& m : messages) {
        m.msg_hdr = {};
        m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
        m.msg_hdr.msg_namelen = sizeof to;
        m.msg_hdr.msg_iov = &io;
        m.msg_hdr.msg_iovlen = 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    for (long step = 1; sent < count; ++step) {
        // Step k ends with k milliseconds' worth sent.
        const long due = per_second == 0 ? count : std::min(count, step * per_second / 1000);
        while (sent < due) {
            const unsigned n = static_cast<unsigned>(std::min<long>(due - sent, kBatch));
            const int done = sendmmsg(sender.get(), messages.data(), n, 0);
            if (done < 0) return false;
            sent += done;
        }
        if (per_second) std::this_thread::sleep_until(start + std::chrono::milliseconds(step));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: %s ADDRESS COUNT [PAYLOAD-BYTES [RATE [THREADS]]]\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    const std::size_t payload = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 32;
    const long rate = argc > 4 ? std::atol(argv[4]) : 0;
    const long threads = argc > 5 ? std::atol(argv[5]) : 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (count < 0 || rate < 0 || threads < 1 || inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
        std::fprintf(stderr, "%s: bad address, count, rate or number of threads\n", argv[0]);
        return 1;
    }
    const common::UniqueFd receiver(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    socklen_t size = sizeof to;
    if (!receiver || bind(receiver.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&to), &size) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> senders;
    const auto start = std::chrono::steady_clock::now();
    for (long t = 0; t < threads; ++t) {
        const long share = count / threads + (t < count % threads ? 1 : 0);
        const long share_rate = rate / threads + (t < rate % threads ? 1 : 0);
        senders.emplace_back([&, share, share_rate] {
            if (!send_share(to, share, share_rate, payload)) failed = true;
        });
    }
    for (std::thread& s : senders) s.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
        std::perror("sendmmsg");
        return 1;
    }
    std::printf("%ld %.0f\n", count, seconds > 0 ? count / seconds : 0.0);
    return 0;
}
