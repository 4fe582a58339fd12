// Traffic for the live pktacct comparison, inside the test world:
//   bench_acct_send COUNT RATE
// COUNT UDP datagrams on the namespace's lo, RATE a second (0: as fast as
// they go), sent in steps of a millisecond: one of two LAN-bound (from and
// to 192.168.77.1), the other outgoing (from 192.168.77.1 to 198.51.100.77).
// lo must hold both addresses; sockets bound there receive the datagrams, so
// no ICMP error follows. Prints the seconds the sending took.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

sockaddr_in address(const char* text, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// A UDP socket bound to text (port chosen by the kernel); its address.
int bound(const char* text, sockaddr_in& a) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    a = address(text, 0);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::perror(text);
        std::exit(1);
    }
    const int big = 64 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT RATE\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[1]), rate = std::atol(argv[2]);
    sockaddr_in lan{}, outside{}, sender_address{};
    const int lan_receiver = bound("192.168.77.1", lan);
    const int outside_receiver = bound("198.51.100.77", outside);
    const int sender = bound("192.168.77.1", sender_address);
    // Datagrams go 64 at a time (sendmmsg), so that one sender reaches the
    // rates the capture programs are measured at.
    constexpr long kBatch = 64;
    static char data[100] = {};
    mmsghdr messages[kBatch] = {};
    iovec vectors[kBatch] = {};
    const auto start = std::chrono::steady_clock::now();
    const long per_step = rate > 0 ? (rate + 999) / 1000 : kBatch;
    for (long sent = 0, step = 0; sent < count; ++step) {
        if (rate > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(step * 1000000 * per_step / rate));
        for (long in_step = 0; in_step < per_step && sent < count;) {
            const long n = std::min({kBatch, per_step - in_step, count - sent});
            for (long i = 0; i < n; ++i) {
                const long number = sent + i;
                vectors[i] = {data, static_cast<std::size_t>(10 + number % 90)};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(number % 2 == 0 ? &lan : &outside);
                messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            }
            const int done = sendmmsg(sender, messages, static_cast<unsigned>(n), 0);
            if (done <= 0) {
                std::perror("sendmmsg");
                return 1;
            }
            sent += done;
            in_step += done;
        }
        // Keep the receivers' queues from filling: read what has come.
        char sink[128];
        while (recv(lan_receiver, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        while (recv(outside_receiver, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    close(sender);
    close(lan_receiver);
    close(outside_receiver);
    return 0;
}
