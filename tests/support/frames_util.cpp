// Frame builder, capture-file writer and loopback traffic for the capture tests.
#include "frames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace frames {

namespace {

// High byte first, as network headers want it: 0x1234 is appended as 0x12, 0x34.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// inet_pton already leaves the address in network order, so its four bytes are copied as they lie
// in memory, on any host. A bad address throws before b is touched.
void put_address(Bytes& b, const std::string& dotted) {
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) throw std::invalid_argument("not an IPv4 address: " + dotted);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
    b.insert(b.end(), p, p + 4);
}

// Internet checksum: the one's complement of the sum of big-endian 16-bit words. The carry is
// folded in a loop because one fold can carry again: 0x2fffe gives 0x10000, then 1, and the result
// is 0xfffe. An odd last byte would be left out, but IPv4 headers are multiples of four bytes.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// A socket that is closed with its owner.
struct Socket {
    // When this throws, the destructor does not run, so close() is never called on a negative
    // descriptor.
    explicit Socket(int type) : fd(socket(AF_INET, type, 0)) {
        if (fd < 0) throw std::runtime_error("socket failed");
    }
    ~Socket() { close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd;
};

sockaddr_in loopback(std::uint16_t port, const std::string& address = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::invalid_argument("not an address: " + address);
    return a;
}

// Binds to address (127.0.0.1) on a free port and returns it.
std::uint16_t bind_loopback(const Socket& s, const std::string& address = "127.0.0.1") {
    // Port 0 lets the kernel choose a free port; getsockname then overwrites a with the port it
    // chose.
    sockaddr_in a = loopback(0, address);
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
    socklen_t size = sizeof a;
    getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

}  // namespace

// ---- network-layer packets ----

Bytes ipv4(const Ipv4& p) {
    // The transport header is built first because the total length in the IP header needs its
    // size. Only a first fragment of TCP (6) or UDP (17) gets one; a later fragment or another
    // protocol carries nothing but payload bytes.
    Bytes transport;
    if (p.fragment_offset == 0 && (p.protocol == 6 || p.protocol == 17)) {
        put16(transport, p.source_port);
        put16(transport, p.destination_port);
        if (p.protocol == 6) {
            // After the ports: sequence number 1, acknowledgement 0, a header of five words
            // (0x50), the SYN flag, the largest window, then zero checksum and urgent pointer.
            // With the ports that makes 20 bytes.
            transport.insert(transport.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x02, 0xff, 0xff, 0, 0, 0, 0});
        } else {
            // The UDP length counts its own 8-byte header: a payload of 100 gives 108. The zero
            // checksum below means "not computed" in IPv4.
            put16(transport, static_cast<std::uint16_t>(8 + p.payload));
            put16(transport, 0);
        }
    }
    // The real header size follows option_words alone. A header_words or total_length of zero or
    // more is only written into its field, so a test can make a packet whose fields disagree with
    // its bytes. With two option words and no overrides the header has 28 bytes and starts with
    // 0x47.
    const std::size_t header = 20 + 4 * static_cast<std::size_t>(p.option_words);
    const std::size_t size = header + transport.size() + p.payload;
    Bytes b;
    const int header_words = p.header_words < 0 ? 5 + p.option_words : p.header_words;
    b.push_back(static_cast<std::uint8_t>(0x40 | (header_words & 0x0f)));
    b.push_back(0);
    put16(b, static_cast<std::uint16_t>(p.total_length < 0 ? size : static_cast<std::size_t>(p.total_length)));
    put16(b, 0x1234);                                         // identification
    // The offset goes in unscaled, so it counts units of eight bytes: 185 stands for byte 1480.
    // From 0x2000 on it would spill into the flag bits.
    put16(b, static_cast<std::uint16_t>(p.fragment_offset));  // flags 0, offset
    b.push_back(64);                                          // time to live
    b.push_back(p.protocol);
    put16(b, 0);  // checksum, set below
    put_address(b, p.source);
    put_address(b, p.destination);
    for (int i = 0; i < p.option_words; ++i) b.insert(b.end(), {1, 1, 1, 1});  // no-operation options
    // Has to come before the transport bytes are appended: b now holds exactly the header, with
    // its checksum field still zero, which is what the sum must cover.
    const std::uint16_t sum = checksum(b.data(), b.size());
    b[10] = static_cast<std::uint8_t>(sum >> 8);
    b[11] = static_cast<std::uint8_t>(sum);
    b.insert(b.end(), transport.begin(), transport.end());
    b.insert(b.end(), p.payload, 0xab);
    return b;
}

// An empty datagram from ::1 to ::1, source port 4096, destination port 53; its UDP length of 8 is
// the header alone.
Bytes ipv6_udp() {
    Bytes b = {0x60, 0, 0, 0, 0, 8, 17, 64};  // version 6, payload length 8, next header UDP
    for (int i = 0; i < 2; ++i) {
        b.insert(b.end(), 15, 0);
        b.push_back(1);  // ::1
    }
    b.insert(b.end(), {0x10, 0x00, 0x00, 0x35, 0, 8, 0, 0});
    return b;
}

Bytes arp() {
    Bytes b = {0, 1, 8, 0, 6, 4, 0, 1};  // Ethernet, IPv4, request
    b.insert(b.end(), {2, 0, 0, 0, 0, 1});
    put_address(b, "192.168.0.1");
    // The target's hardware address is zero, since it is what the request asks for. The packet
    // comes to 28 bytes.
    b.insert(b.end(), 6, 0);
    put_address(b, "192.168.0.2");
    return b;
}

// ---- link-layer frames ----

std::size_t link_header_size(int link_type) {
    // Each size has to equal what frame() puts before the packet for the same link type; change
    // the two together.
    switch (link_type) {
        case DLT_EN10MB:
            return 14;
        case DLT_LINUX_SLL:
            return 16;
        case DLT_LINUX_SLL2:
            return 20;
        case DLT_RAW:
            return 0;
        case DLT_NULL:
            return 4;
        default:
            throw std::invalid_argument("no frames for link type " + std::to_string(link_type));
    }
}

Bytes frame(const Bytes& packet, int link_type, std::uint16_t ethertype) {
    Bytes b;
    switch (link_type) {
        case DLT_EN10MB:
            b = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};  // destination, source
            put16(b, ethertype);
            break;
        case DLT_LINUX_SLL:
            b = {0, 0, 0, 1, 0, 6, 0x02, 0, 0, 0, 0, 0x01, 0, 0};  // incoming, Ethernet, 6-byte address
            put16(b, ethertype);
            break;
        case DLT_LINUX_SLL2:
            put16(b, ethertype);
            // After the protocol: two reserved bytes, interface index 2, hardware type 1
            // (Ethernet), packet type 0 (incoming), address length 6, and the address padded to
            // eight bytes.
            b.insert(b.end(), {0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 0x02, 0, 0, 0, 0, 0x01, 0, 0});
            break;
        case DLT_RAW:
            break;
        case DLT_NULL: {
            // 10 is AF_INET6 on Linux. Every other ethertype is given AF_INET, ARP included.
            const std::uint32_t family = ethertype == 0x86dd ? 10 : AF_INET;  // host byte order
            const auto* f = reinterpret_cast<const std::uint8_t*>(&family);
            b.assign(f, f + 4);
            break;
        }
        default:
            link_header_size(link_type);  // throws
    }
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}

// Each type but the last is followed by a tag, so {0x8100, 0x0800} gives 81 00 00 64 08 00 after
// the addresses. An empty list puts the packet straight after the addresses.
Bytes tagged_frame(const Bytes& packet, const std::vector<std::uint16_t>& types) {
    Bytes b = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};  // destination, source
    for (std::size_t i = 0; i < types.size(); ++i) {
        put16(b, types[i]);
        if (i + 1 < types.size()) put16(b, static_cast<std::uint16_t>(100 + i));  // priority 0, VLAN 100 + i
    }
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}

// ---- capture files ----

CaptureWriter::CaptureWriter(const std::string& path, int link_type, int snaplen)
    : pcap_(pcap_open_dead(link_type, snaplen)) {
    if (!pcap_) throw std::runtime_error("pcap_open_dead failed");
    dumper_.reset(pcap_dump_open(pcap_.get(), path.c_str()));
    if (!dumper_) throw std::runtime_error("pcap_dump_open " + path + ": " + pcap_geterr(pcap_.get()));
    // Not inherited by the programs a test starts (a pipe's reader would
    // never see its end).
    if (path != "-") fcntl(fileno(pcap_dump_file(dumper_.get())), F_SETFD, FD_CLOEXEC);
}

void CaptureWriter::add(const Record& r) {
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(r.seconds);
    header.ts.tv_usec = r.microseconds;
    header.len = static_cast<bpf_u_int32>(r.bytes.size());
    // len keeps the full size while caplen is limited to the bytes there are, so 100 bytes with
    // captured at 60 read back as a packet cut short by the capture.
    header.caplen = static_cast<bpf_u_int32>(r.captured < r.bytes.size() ? r.captured : r.bytes.size());
    // pcap_dump has the signature of a pcap_loop callback, hence the dumper passed as u_char*.
    pcap_dump(reinterpret_cast<u_char*>(dumper_.get()), &header, r.bytes.data());
}

void CaptureWriter::flush() {
    if (pcap_dump_flush(dumper_.get()) != 0) throw std::runtime_error("pcap_dump_flush failed");
}

void write_capture(const std::string& path, const std::vector<Record>& records, int link_type) {
    CaptureWriter writer(path, link_type);
    for (const Record& r : records) writer.add(r);
}

CaptureFeed::CaptureFeed(const std::string& path, int link_type) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path + " failed");
    // Opening a FIFO for reading and writing does not wait for a peer on Linux. While this
    // descriptor is held, the writer's own open does not block either, and writes raise no SIGPIPE
    // before a reader has come. Close-on-exec keeps started programs from holding the pipe open.
    hold_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (hold_ < 0) throw std::runtime_error("cannot open " + path);
    writer_.emplace(path, link_type);
    // Pushes out the file header, so a reader can open the capture before the first record is
    // sent.
    writer_->flush();
}

CaptureFeed::~CaptureFeed() {
    end();
}

// Flushed once per batch. A batch larger than the pipe can hold blocks until a reader drains it.
// Needs a live writer, so it cannot follow end().
void CaptureFeed::send(const std::vector<Record>& records) {
    for (const Record& r : records) writer_->add(r);
    writer_->flush();
}

// The reader sees the end of the file only when both the writer and the held descriptor are
// closed. A second call does nothing, which lets the destructor follow an explicit end().
void CaptureFeed::end() {
    writer_.reset();
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
}

// ---- loopback traffic ----

std::uint16_t send_udp(std::size_t payload, int count, const std::string& address) {
    // Nothing reads the datagrams; the bound receiver gives them an open port to arrive at. The
    // sender stays unbound and gets its port from the kernel at the first send.
    Socket receiver(SOCK_DGRAM), sender(SOCK_DGRAM);
    const std::uint16_t port = bind_loopback(receiver, address);
    const sockaddr_in to = loopback(port, address);
    const Bytes data(payload, 0x5a);
    for (int i = 0; i < count; ++i)
        if (sendto(sender.fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            throw std::runtime_error("sendto failed");
    return port;
}

const char* const kLanAddress = "192.168.77.1";

void add_lan_address() {
    // "replace" also succeeds when the address is already there, so repeated calls are fine.
    if (std::system((std::string("ip address replace ") + kLanAddress + "/32 dev lo").c_str()) != 0)
        throw std::runtime_error(std::string("cannot put ") + kLanAddress + " on lo");
}

void send_lan_udp(int count, int per_second, int first) {
    // The receiver stays for the whole process: closed after the last send,
    // it could miss a datagram still on its way, whose ICMP error would be
    // LAN-bound traffic of its own.
    static Socket receiver(SOCK_DGRAM);
    // Bound on the first call and reused later, so every call returns to the same port. The
    // address must be on an interface by then: call add_lan_address() first.
    static const std::uint16_t port = bind_loopback(receiver, kLanAddress);
    Socket sender(SOCK_DGRAM);
    const sockaddr_in to = loopback(port, kLanAddress);
    // One buffer serves every datagram, so lan_payload() must not give more than 1000.
    const Bytes data(1000, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0, step = 0; i < count; ++step) {
        // Step k ends with k + 1 milliseconds' worth of datagrams sent.
        const int due =
            per_second == 0 ? count : static_cast<int>(std::min<long long>(count, (step + 1LL) * per_second / 1000));
        for (; i < due; ++i) {
            const std::size_t payload = lan_payload(first + i);
            if (sendto(sender.fd, data.data(), payload, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                throw std::runtime_error("sendto failed");
        }
        // Waiting for a point in time, not for a duration, keeps the time spent sending from
        // slowing the rate; a late step does not wait at all.
        if (per_second) std::this_thread::sleep_until(start + std::chrono::milliseconds(step + 1));
    }
}

std::uint16_t tcp_exchange(std::size_t payload) {
    Socket listener(SOCK_STREAM), client(SOCK_STREAM);
    const std::uint16_t port = bind_loopback(listener);
    if (listen(listener.fd, 1) != 0) throw std::runtime_error("listen failed");
    const sockaddr_in to = loopback(port);
    // One thread can play both ends because the kernel completes the connection from the listen
    // queue before accept() is called.
    if (connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("connect failed");
    const int server = accept(listener.fd, nullptr, nullptr);
    if (server < 0) throw std::runtime_error("accept failed");
    const Bytes data(payload, 0x5a);
    // Nothing reads yet, so the payload has to fit in the socket buffers or this write blocks.
    const bool sent = write(client.fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    Bytes received(payload);
    std::size_t got = 0;
    while (sent && got < payload) {
        // TCP may deliver the bytes in pieces; a close or an error before the last one ends the
        // loop and fails the exchange below.
        const ssize_t n = read(server, received.data() + got, payload - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A plain descriptor without an owner, so it is closed before the throw. The server's side
    // thus closes before the client's.
    close(server);
    if (!sent || got != payload) throw std::runtime_error("TCP exchange failed");
    return port;
}

}  // namespace frames
