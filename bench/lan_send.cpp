// LAN-bound traffic for the live pktsql comparison, inside the test world:
//   bench_lan_send COUNT RATE
// COUNT UDP datagrams to 192.168.77.1 on the namespace's lo (which must hold
// that address), RATE a second (0: as fast as they go), their sizes as
// frames::send_lan_udp gives them. Prints the seconds the sending took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "frames.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT RATE\n", argv[0]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    frames::send_lan_udp(std::atoi(argv[1]), std::atoi(argv[2]));
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
