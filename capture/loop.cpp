// The capture loop, its console, and the signals it answers.
#include <signal.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "capture/loop.h"

namespace capture {

namespace {

// The loop that a signal acts on. One loop runs at a time.
PacketSource* volatile g_source = nullptr;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_report = 0;
volatile sig_atomic_t g_reopen = 0;

extern "C" void on_stop_signal(int) {
    g_stop = 1;
    if (PacketSource* source = g_source) source->stop();
}

extern "C" void on_hangup(int) {
    g_reopen = 1;
    if (PacketSource* source = g_source) source->wake();
}

extern "C" void on_report_signal(int) {
    g_report = 1;
    if (PacketSource* source = g_source) source->wake();
}

// The signals the loop answers instead of the process's defaults while it
// runs. SIGHUP and SIGUSR1 restart an interrupted read (a capture file on a pipe
// would end in an error otherwise); a live wait is woken by the source itself.
struct SignalAction {
    int signal;
    void (*handler)(int);
    int flags;
};
const SignalAction kSignalActions[] = {
    {SIGINT, on_stop_signal, 0},
    {SIGTERM, on_stop_signal, 0},
    {SIGHUP, on_hangup, SA_RESTART},  // the recorder reopens its file before the next packet
    {SIGUSR1, on_report_signal, SA_RESTART},
    {SIGPIPE, SIG_IGN, 0},  // a console whose reader is gone is a failed write, not the end
};
constexpr std::size_t kSignals = sizeof kSignalActions / sizeof kSignalActions[0];

// Installs kSignalActions for the loop; the old dispositions come back at the end.
class CaptureSignals {
public:
    explicit CaptureSignals(PacketSource& source) {
        g_stop = 0;
        g_report = 0;
        g_reopen = 0;
        g_source = &source;
        for (std::size_t i = 0; i < kSignals; ++i) {
            struct sigaction action {};
            action.sa_handler = kSignalActions[i].handler;
            action.sa_flags = kSignalActions[i].flags;
            sigemptyset(&action.sa_mask);
            sigaction(kSignalActions[i].signal, &action, &old_[i]);
        }
    }
    ~CaptureSignals() {
        forget_source();
        for (std::size_t i = 0; i < kSignals; ++i) sigaction(kSignalActions[i].signal, &old_[i], nullptr);
    }
    CaptureSignals(const CaptureSignals&) = delete;
    CaptureSignals& operator=(const CaptureSignals&) = delete;

    // Before the source closes: from now on a signal only sets its flag.
    void forget_source() { g_source = nullptr; }

private:
    struct sigaction old_[kSignals] {};
};

// The console: the ordinals and the closing count. After the first write that
// fails, which is reported once on standard error, it prints nothing more.
class Console {
public:
    Console(std::FILE* file, const char* program) : file_(file), program_(program) {}
    void ordinal(Ordinal n) {
        if (!lost_) check(std::fprintf(file_, "%" PRIu64 "\n  \n", n) >= 0);
    }
    void closing(Ordinal count) {
        if (!lost_) check(std::fprintf(file_, "Number of packets = %" PRIu64 "\n", count) >= 0);
        flush();
    }
    void flush() {
        if (!lost_) check(std::fflush(file_) == 0);
    }
    bool lost() const { return lost_; }

private:
    void check(bool written) {
        if (written) return;
        lost_ = true;
        std::fprintf(stderr, "%s: standard output: %s: packets are recorded but no longer shown\n", program_,
                     std::strerror(errno));
    }
    std::FILE* file_;
    const char* program_;
    bool lost_ = false;
};

const char* plural(unsigned n) {
    return n == 1 ? "" : "s";
}

}  // namespace

// ---- capture loop ----

void print_stats(const char* program, const CaptureStats& s, std::FILE* to) {
    std::fprintf(to, "%s: %u packet%s received by filter\n", program, s.received, plural(s.received));
    std::fprintf(to, "%s: %u packet%s dropped by kernel\n", program, s.dropped, plural(s.dropped));
    // Linux counts what the interface dropped, so the line is always there.
    std::fprintf(to, "%s: %u packet%s dropped by interface\n", program, s.if_dropped, plural(s.if_dropped));
}

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings) {
    CaptureSignals signals(source);
    Console console(settings.console, source.program());
    // The console is buffered; what start-up printed is shown once, now that
    // packets are being captured.
    console.flush();
    const Keep keep = recorder.keeps();
    Ordinal count = 0;
    bool failed = false;
    ClockText clock;
    Packet packet;
    while (!g_stop && (!settings.last_ordinal || count < *settings.last_ordinal)) {
        const PacketSource::Read read = source.next(packet);
        // After the read that a SIGHUP woke or preceded: no packet that came
        // after the signal goes to the file open before it.
        if (g_reopen) {
            g_reopen = 0;
            recorder.reopen();
        }
        if (g_report) {
            g_report = 0;
            if (const auto stats = source.stats()) print_stats(source.program(), *stats, stderr);
            recorder.report();
        }
        if (read == PacketSource::Read::none) continue;
        if (read == PacketSource::Read::end) break;
        if (read == PacketSource::Read::failed) {
            // A read that a stop signal interrupted is an ordinary end.
            failed = !g_stop;
            if (failed) std::fprintf(stderr, "%s: %s: %s\n", source.program(), source.name(), source.error());
            break;
        }
        ++count;
        if (!settings.quiet) console.ordinal(count);
        const std::optional<Summary> summary = summarize(packet.frame, packet.link_type);
        const Summary* ipv4 = summary ? &*summary : nullptr;
        if (!passes(keep, settings.lan, ipv4)) continue;
        clock.set(packet.when);
        recorder.record(count, packet, ipv4, clock);
    }
    const std::optional<CaptureStats> stats = source.stats();
    signals.forget_source();
    source.close();
    console.closing(count);
    const bool kept = recorder.close();
    if (stats) print_stats(source.program(), *stats, stderr);
    const bool dropped = settings.drops_fail && stats && stats->dropped > 0;
    return failed || !kept || console.lost() || dropped ? 1 : 0;
}

bool stop_requested() {
    return g_stop != 0;
}

}  // namespace capture
