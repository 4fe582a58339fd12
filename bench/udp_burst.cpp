// A burst of UDP datagrams to an address of this machine, as fast as one
// sender can (sendmmsg, 256 at a time), for the live capture benchmark.
//   bench_udp_burst ADDRESS COUNT [PAYLOAD-BYTES]
// A socket bound to ADDRESS receives them, so no ICMP error follows; the bind
// fails unless ADDRESS is one of the machine's own, so the datagrams never
// leave it (run it inside the test namespace, on an address of its lo).
// Prints the number of datagrams sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Socket {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

constexpr unsigned kBatch = 256;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s ADDRESS COUNT [PAYLOAD-BYTES]\n", argv[0]);
        return 1;
    }
    const long count = std::atol(argv[2]);
    const std::size_t payload = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 32;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (count < 0 || inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
        std::fprintf(stderr, "%s: bad address or count\n", argv[0]);
        return 1;
    }
    Socket receiver, sender;
    socklen_t size = sizeof to;
    if (receiver.fd < 0 || sender.fd < 0 || bind(receiver.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        getsockname(receiver.fd, reinterpret_cast<sockaddr*>(&to), &size) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> data(payload, 'x');
    iovec io{data.data(), data.size()};
    std::vector<mmsghdr> messages(kBatch);
    for (mmsghdr& m : messages) {
        m.msg_hdr = {};
        m.msg_hdr.msg_name = &to;
        m.msg_hdr.msg_namelen = sizeof to;
        m.msg_hdr.msg_iov = &io;
        m.msg_hdr.msg_iovlen = 1;
    }
    long sent = 0;
    while (sent < count) {
        const unsigned n = static_cast<unsigned>(count - sent < kBatch ? count - sent : kBatch);
        const int done = sendmmsg(sender.fd, messages.data(), n, 0);
        if (done < 0) {
            std::perror("sendmmsg");
            return 1;
        }
        sent += done;
    }
    std::printf("%ld\n", sent);
    return 0;
}
