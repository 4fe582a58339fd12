// Packet source: a live interface opened for prompt delivery, or a capture file.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "capture/source.h"
#include "unique_file.h"

namespace capture {

namespace {

// Capture files are read through a buffer of this size; with stdio's default
// of 4 KiB a replay spends a system call on every few packets, and with 1 MiB
// (beyond the processor's cache) the kernel's copy into it took twice as long
// as the rest of the replay (bench/compare capture).
constexpr std::size_t kReadBuffer = 1 << 16;

// Opens a device the way pcap_open_live does (and with its error texts), but
// in immediate mode: with a timeout of 0 alone libpcap holds packets until a
// whole buffer block has filled, which on a quiet interface can take minutes.
pcap_t* open_live(const char* device, const SourceSettings& settings, char* errbuf) {
    pcap_t* p = pcap_create(device, errbuf);
    if (!p) return nullptr;
    pcap_set_snaplen(p, kLiveSnapshotLength);
    pcap_set_promisc(p, 0);
    pcap_set_timeout(p, 0);
    pcap_set_immediate_mode(p, 1);
    // The ring is made of whole pages: with less than one libpcap has no
    // block to map and fails ("can't mmap rx ring: Invalid argument").
    const long page = sysconf(_SC_PAGESIZE);
    pcap_set_buffer_size(p, static_cast<int>(std::max(settings.buffer_kib * 1024L, page > 0 ? page : 4096L)));
    const int status = pcap_activate(p);
    if (status >= 0) return p;  // warnings do not stop the capture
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
    // Only the capture thread reads the file: no lock per read, which glibc
    // otherwise takes once the process has other threads (the writers).
    __fsetlocking(f.get(), FSETLOCKING_BYCALLER);
    pcap_t* p = pcap_fopen_offline(f.get(), errbuf);
    if (p) static_cast<void>(f.release());  // closed with the handle from now on
    return p;
}

bool is_loopback(const char* device) {
    const common::UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    if (!s || std::strlen(device) >= sizeof request.ifr_name) return false;
    std::strcpy(request.ifr_name, device);
    return ioctl(s.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK);
}

// What the ring took before the kernel's filter was attached is read and
// dropped, and then the kernel's counters are set back to zero (reading
// them does that), so that they count from here on: a leaving copy taken
// before the filter would be counted and never handed over, a lost packet
// to the counters. Read at most a few rounds, should traffic never pause.
void forget_what_came_before(pcap_t* p) {
    char errbuf[PCAP_ERRBUF_SIZE];
    if (pcap_setnonblock(p, 1, errbuf) != 0) return;
    const auto drop = [](u_char*, const pcap_pkthdr*, const u_char*) {};
    for (int round = 0; round < 64 && pcap_dispatch(p, -1, drop, nullptr) > 0; ++round) {
    }
    pcap_setnonblock(p, 0, errbuf);
    tpacket_stats_v3 counters{};
    socklen_t size = sizeof counters;
    getsockopt(pcap_fileno(p), SOL_PACKET, PACKET_STATISTICS, &counters, &size);
}

// On a loopback interface every packet passes twice, once leaving and once
// arriving. libpcap shows only the arriving copy, but the kernel queues and
// counts both; a kernel filter that keeps out the leaving copy (with the
// user's expression, if any) lets the ring hold twice as many packets and the
// counters count packets, not copies. It is attached to the socket directly:
// after pcap_setfilter libpcap would also test the next packet in user space,
// where "inbound" cannot be evaluated, and lose it. false when it cannot be
// attached; the capture then goes on as before.
bool keep_out_leaving_copies(pcap_t* p, const char* expression, bpf_u_int32 netmask) {
    const std::string text = expression ? "inbound and (" + std::string(expression) + ")" : "inbound";
    bpf_program code{};
    if (pcap_compile(p, &code, text.c_str(), 1, netmask) != 0) return false;
    // struct bpf_insn and the kernel's struct sock_filter are the same four fields.
    const sock_fprog program{static_cast<unsigned short>(code.bf_len), reinterpret_cast<sock_filter*>(code.bf_insns)};
    const bool attached = setsockopt(pcap_fileno(p), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
    pcap_freecode(&code);
    if (attached) forget_what_came_before(p);
    return attached;
}

// Installs the capture filter: the user's expression compiled for the
// handle's link type, if any; live on a loopback interface, the kernel's
// filter also keeps out the leaving copies. false after a message naming the
// expression and what libpcap found wrong.
bool install_filter(pcap_t* p, const char* program, const char* name, bool offline, const char* expression) {
    bpf_u_int32 network = 0, netmask = PCAP_NETMASK_UNKNOWN;
    char errbuf[PCAP_ERRBUF_SIZE];
    if (!offline && pcap_lookupnet(name, &network, &netmask, errbuf) != 0) netmask = PCAP_NETMASK_UNKNOWN;
    if (expression) {
        bpf_program code{};
        const bool installed = pcap_compile(p, &code, expression, 1, netmask) == 0 && pcap_setfilter(p, &code) == 0;
        pcap_freecode(&code);
        if (!installed) {
            std::fprintf(stderr, "%s: filter '%s': %s\n", program, expression, pcap_geterr(p));
            return false;
        }
    }
    if (!offline && is_loopback(name)) keep_out_leaving_copies(p, expression, netmask);
    return true;
}

// A capture file keeps its seconds as unsigned 32-bit numbers, which libpcap
// hands over sign-extended: a negative second is one from 2038 to 2106.
std::time_t file_second(std::time_t second) {
    return second < 0 ? second + (std::time_t{1} << 32) : second;
}

// Whether a stream's read buffer still holds bytes, so that reading the next
// record will not wait for its file. glibc keeps the buffer's bounds in the
// public fields of FILE.
bool has_buffered_bytes(std::FILE* f) {
    return f->_IO_read_ptr < f->_IO_read_end;
}

}  // namespace

PacketSource::PacketSource(std::unique_ptr<char[]> buffer, pcap_t* pcap, const char* program, const char* name,
                           bool offline)
    : buffer_(std::move(buffer)),
      pcap_(pcap),
      program_(program),
      name_(name),
      offline_(offline),
      link_type_(pcap_datalink(pcap)) {
    if (offline_) {
        file_ = pcap_file(pcap);
        file_fd_ = fileno(file_);
        null_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
}

std::unique_ptr<PacketSource> PacketSource::open(const char* program, const char* name, bool offline,
                                                 const SourceSettings& settings, std::FILE* console) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<char[]> buffer(offline ? new char[kReadBuffer] : nullptr);
    std::unique_ptr<pcap_t, Close> pcap(offline ? open_file(name, errbuf, buffer.get())
                                                : open_live(name, settings, errbuf));
    if (!pcap) {
        // The error text is printed as it is, never used as a format.
        std::fputs(offline ? "Error - pcap_open_offline\n" : "Error - pcap_open_live\n", console);
        std::fputs(errbuf, console);
        std::fputs("\nEnd of error string\n", console);
        // Said where people look too, whatever becomes of the console.
        if (console != stderr) std::fprintf(stderr, "%s: %s\n", program, errbuf);
        return nullptr;
    }
    const int type = pcap_datalink(pcap.get());
    if (!link_header_length(type)) {
        const char* type_name = pcap_datalink_val_to_name(type);
        std::fprintf(stderr, "%s: %s: unsupported link type %d (%s)\n", program, name, type,
                     type_name ? type_name : "unknown");
        return nullptr;
    }
    if (!install_filter(pcap.get(), program, name, offline, settings.filter)) return nullptr;
    return std::unique_ptr<PacketSource>(new PacketSource(std::move(buffer), pcap.release(), program, name, offline));
}

void PacketSource::on_packet(u_char* self, const pcap_pkthdr* header, const u_char* data) {
    PacketSource& source = *reinterpret_cast<PacketSource*>(self);
    Packet& packet = source.packet_;
    packet.frame = PacketView(data, header->caplen);
    packet.when = source.offline_ ? file_second(header->ts.tv_sec) : std::time(nullptr);
    source.sink_->take(packet);
    if (source.file_ && !has_buffered_bytes(source.file_)) source.sink_->batch_end();
}

// Every packet libpcap hands to on_packet is taken, also in a dispatch that
// then reports a break: a wake-up must not cost the packet read before it.
PacketSource::Read PacketSource::dispatch(PacketSink& sink) {
    sink_ = &sink;
    packet_.link_type = link_type_;
    const int n = pcap_dispatch(pcap_.get(), offline_ ? kReplayBatch : -1, on_packet, reinterpret_cast<u_char*>(this));
    sink_ = nullptr;
    if (n > 0) return Read::packets;
    switch (n) {
        case 0:
            // Live, a dispatch that found nothing (woken); in replay, the end.
            return offline_ ? Read::end : Read::none;
        case PCAP_ERROR_BREAK:
            // The end of the file, or stop(); live, else wake() or end_dispatch().
            return offline_ || stopping_ ? Read::end : Read::none;
        default:
            return Read::failed;
    }
}

void PacketSource::end_dispatch() {
    pcap_breakloop(pcap_.get());
}

void PacketSource::stop() {
    stopping_ = true;
    pcap_breakloop(pcap_.get());
    if (file_fd_ >= 0 && null_) dup2(null_.get(), file_fd_);
}

void PacketSource::wake() {
    if (!offline_) pcap_breakloop(pcap_.get());
}

std::optional<CaptureStats> PacketSource::stats() const {
    pcap_stat s{};
    if (offline_ || !pcap_ || pcap_stats(pcap_.get(), &s) != 0) return std::nullopt;
    return CaptureStats{s.ps_recv, s.ps_drop, s.ps_ifdrop};
}

const char* PacketSource::error() const {
    return pcap_geterr(pcap_.get());
}

void PacketSource::close() {
    pcap_.reset();
}

// ---- interfaces ----

namespace {

// tcpdump's bracket after an interface: its flags, then the state of its
// link where libpcap knows one.
std::string interface_flags(bpf_u_int32 flags) {
    static const struct {
        bpf_u_int32 bit;
        const char* name;
    } kFlags[] = {
        {PCAP_IF_UP, "Up"},
        {PCAP_IF_RUNNING, "Running"},
        {PCAP_IF_LOOPBACK, "Loopback"},
        {PCAP_IF_WIRELESS, "Wireless"},
    };
    std::string text;
    for (const auto& f : kFlags)
        if (flags & f.bit) text += (text.empty() ? "" : ", ") + std::string(f.name);
    if (text.empty()) text = "none";
    const bool wireless = flags & PCAP_IF_WIRELESS;
    switch (flags & PCAP_IF_CONNECTION_STATUS) {
        case PCAP_IF_CONNECTION_STATUS_UNKNOWN:
            text += wireless ? ", Association status unknown" : ", Connection status unknown";
            break;
        case PCAP_IF_CONNECTION_STATUS_CONNECTED:
            text += wireless ? ", Associated" : ", Connected";
            break;
        case PCAP_IF_CONNECTION_STATUS_DISCONNECTED:
            text += wireless ? ", Not associated" : ", Disconnected";
            break;
        default:  // not applicable
            break;
    }
    return text;
}

}  // namespace

bool list_interfaces(const char* program, std::FILE* to) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        std::fprintf(stderr, "%s: cannot list the interfaces: %s\n", program, errbuf);
        return false;
    }
    const std::unique_ptr<pcap_if_t, void (*)(pcap_if_t*)> owner(all, pcap_freealldevs);
    if (!all) {
        std::fprintf(stderr, "%s: no interfaces available for capture\n", program);
        return false;
    }
    int n = 0;
    for (const pcap_if_t* d = all; d; d = d->next) {
        std::fprintf(to, "%d.%s", ++n, d->name);
        if (d->description) std::fprintf(to, " (%s)", d->description);
        if (d->flags != 0) std::fprintf(to, " [%s]", interface_flags(d->flags).c_str());
        std::fputc('\n', to);
    }
    return true;
}

}  // namespace capture
