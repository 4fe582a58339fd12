// Arbitrary frames, captured lengths, link types and timestamps through the
// packet summary, the filter, the log lines of every variant, the INSERT
// statement and a log recorder. Input: link-type selector, captured-length byte, 4 timestamp
// bytes, then the frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/filter.h"
#include "capture/formats.h"
#include "capture/recorders.h"

namespace {

constexpr int kLinkTypes[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW,
                              DLT_NULL,   DLT_LOOP,      DLT_IPV4,       DLT_IEEE802_11};

void check_text(const char* text, std::size_t length, const char* end) {
    if (length >= capture::kLineSize || std::strlen(text) != length) std::abort();
    const std::size_t n = std::strlen(end);
    if (length < n || std::memcmp(text + length - n, end, n) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const int link_type = kLinkTypes[data[0] % (sizeof kLinkTypes / sizeof kLinkTypes[0])];
    if (!capture::link_header_length(link_type)) return 0;
    // The frame in a buffer of exactly its captured size, so an overread is caught.
    const std::size_t available = size - 6;
    const std::size_t captured = data[1] == 255 ? available : data[1] % (available + 1);
    const std::vector<std::uint8_t> frame(data + 6, data + 6 + captured);
    const std::uint32_t when =
        std::uint32_t{data[2]} << 24 | std::uint32_t{data[3]} << 16 | std::uint32_t{data[4]} << 8 | data[5];

    const std::optional<capture::Summary> summary =
        capture::summarize(capture::PacketView(frame.data(), frame.size()), link_type);
    capture::ClockText clock;
    clock.set(static_cast<std::time_t>(when));

    const capture::Summary* ipv4 = summary ? &*summary : nullptr;
    char text[capture::kLineSize];
    for (const capture::LogVariant& variant : capture::kLogVariants) {
        check_text(text, capture::log_line(variant.format, ipv4, clock, text), variant.format.line_end);
    }
    if (summary) check_text(text, capture::insert_statement(*summary, clock, text), ")");
    // The default local network is exactly the destinations whose text begins "192.168.".
    static const capture::Lan lan;
    const bool lan_text = ipv4 && std::strncmp(ipv4->destination, "192.168.", 8) == 0;
    if (capture::passes(capture::Keep::lan_bound_ipv4, lan, ipv4) != lan_text) std::abort();

    static std::unique_ptr<capture::LogRecorder> log =
        capture::LogRecorder::open(capture::kLogVariants[0], "/dev/null");
    log->record(1, capture::Packet{}, ipv4, clock);
    return 0;
}
