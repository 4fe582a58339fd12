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
    std::vector<char> data(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    const long per_step = rate > 0 ? (rate + 999) / 1000 : count;
    for (long sent = 0, step = 0; sent < count; ++step) {
        if (rate > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(step * 1000000 * per_step / rate));
        for (long i = 0; i < per_step && sent < count; ++i, ++sent) {
            const sockaddr_in& to = sent % 2 == 0 ? lan : outside;
            if (sendto(sender, data.data(), 10 + sent % 90, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
                std::perror("sendto");
                return 1;
            }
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
