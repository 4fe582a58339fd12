// Packet source: a live interface opened for prompt delivery, or a capture file.
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/source.h"
#include "unique_file.h"

namespace capture {

namespace {

constexpr int kSnapshotLength = 5000;

// Capture files are read through a buffer of this size; with stdio's default
// of 4 KiB a replay spends a system call on every few packets.
constexpr std::size_t kReadBuffer = 1 << 20;

bool is_loopback(const char* device) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", device);
    const bool loopback = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK);
    ::close(fd);
    return loopback;
}

// On a loopback interface the kernel hands the capture every packet twice,
// going out and coming in. libpcap passes on the incoming copy only, but
// both take room in the kernel's buffer, and both count when it is full (a
// lost packet would count as two drops). A socket filter keeps the incoming
// copy alone. It is attached to the socket itself: through pcap_setfilter,
// libpcap would test the first packet after it in userland, where the
// packet's direction is unknown, and lose it.
void only_incoming(pcap_t* p) {
    constexpr auto kPacketType = static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE);
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, kPacketType},       // the packet's direction
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, PACKET_OUTGOING},  // outgoing:
        {BPF_RET | BPF_K, 0, 0, 0},                          //   dropped
        {BPF_RET | BPF_K, 0, 0, kSnapshotLength},            // else kept
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    setsockopt(pcap_fileno(p), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Opens a device the way pcap_open_live does (and with its error texts), but
// in immediate mode: with a timeout of 0 alone libpcap holds packets until a
// whole buffer block has filled, which on a quiet interface can take minutes.
pcap_t* open_live(const char* device, char* errbuf) {
    pcap_t* p = pcap_create(device, errbuf);
    if (!p) return nullptr;
    pcap_set_snaplen(p, kSnapshotLength);
    pcap_set_promisc(p, 0);
    pcap_set_timeout(p, 0);
    pcap_set_immediate_mode(p, 1);
    const int status = pcap_activate(p);
    if (status >= 0) {  // warnings do not stop the capture
        if (is_loopback(device)) only_incoming(p);
        return p;
    }
    if (status == PCAP_ERROR)
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", device, pcap_geterr(p));
    else if (status == PCAP_ERROR_NO_SUCH_DEVICE || status == PCAP_ERROR_PERM_DENIED ||
             status == PCAP_ERROR_PROMISC_PERM_DENIED)
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s (%s)", device, pcap_statustostr(status), pcap_geterr(p));
    else
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", device, pcap_statustostr(status));
    pcap_close(p);
    return nullptr;
}

// Opens a capture file ("-": a stream of its own on standard input) with the
// texts pcap_open_offline gives, reading through buffer.
pcap_t* open_file(const char* name, char* errbuf, char* buffer) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    const int fd = standard_input ? dup(STDIN_FILENO) : -1;
    common::UniqueFile f(standard_input ? (fd < 0 ? nullptr : fdopen(fd, "rb")) : std::fopen(name, "rb"));
    if (!f) {
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s: %s", name, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::setvbuf(f.get(), buffer, _IOFBF, kReadBuffer);
    pcap_t* p = pcap_fopen_offline(f.get(), errbuf);
    if (p) f.release();  // closed with the handle from now on
    return p;
}

}  // namespace

PacketSource::PacketSource(std::unique_ptr<char[]> buffer, pcap_t* pcap, const char* program, const char* name,
                           bool offline, std::size_t link_header)
    : buffer_(std::move(buffer)),
      pcap_(pcap),
      program_(program),
      name_(name),
      offline_(offline),
      link_header_(link_header) {}

std::unique_ptr<PacketSource> PacketSource::open(const char* program, const char* name, bool offline,
                                                 std::FILE* console) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<char[]> buffer(offline ? new char[kReadBuffer] : nullptr);
    std::unique_ptr<pcap_t, Close> pcap(offline ? open_file(name, errbuf, buffer.get()) : open_live(name, errbuf));
    if (!pcap) {
        // The error text is printed as it is, never used as a format.
        std::fputs(offline ? "Error - pcap_open_offline\n" : "Error - pcap_open_live\n", console);
        std::fputs(errbuf, console);
        std::fputs("\nEnd of error string\n", console);
        return nullptr;
    }
    const int type = pcap_datalink(pcap.get());
    const auto header = link_header_length(type);
    if (!header) {
        const char* type_name = pcap_datalink_val_to_name(type);
        std::fprintf(stderr, "%s: %s: unsupported link type %d (%s)\n", program, name, type,
                     type_name ? type_name : "unknown");
        return nullptr;
    }
    return std::unique_ptr<PacketSource>(
        new PacketSource(std::move(buffer), pcap.release(), program, name, offline, *header));
}

PacketSource::Read PacketSource::next(Packet& packet) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(pcap_.get(), &header, &data)) {
        case 1:
            packet.view = PacketView(data, header->caplen, link_header_);
            packet.when = offline_ ? header->ts.tv_sec : std::time(nullptr);
            return Read::packet;
        case 0:
            return Read::none;
        case PCAP_ERROR_BREAK:
            return Read::end;  // end of the file, or stop()
        default:
            return Read::failed;
    }
}

void PacketSource::stop() {
    pcap_breakloop(pcap_.get());
}

const char* PacketSource::error() const {
    return pcap_geterr(pcap_.get());
}

void PacketSource::close() {
    closing_stats_ = stats();
    pcap_.reset();
}

std::optional<pcap_stat> PacketSource::stats() const {
    if (!pcap_) return closing_stats_;
    pcap_stat counts{};
    if (offline_ || pcap_stats(pcap_.get(), &counts) != 0) return std::nullopt;
    return counts;
}

}  // namespace capture
