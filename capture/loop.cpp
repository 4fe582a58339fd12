// The capture loop, its console, and the signals it answers.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>

#include "capture/loop.h"

namespace capture {

namespace {

// What the signal handlers touch, and nothing else: flags, and the source to
// wake, which is cleared with the signals blocked before the source closes.
// One loop runs at a time.
std::atomic<PacketSource*> g_source{nullptr};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_report{false};
std::atomic<bool> g_reopen{false};
std::atomic<bool> g_loop_over{false};  // the loop has ended; the recorder closes
std::atomic<int> g_stops{0};           // stop signals so far
std::atomic<bool> g_late_stop{false};  // a second one, or one after the loop's end
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<PacketSource*>::is_always_lock_free,
              "flags that a signal handler sets");

extern "C" void on_stop_signal(int) {
    // Two signals that come together, before the loop has seen the first,
    // are still two.
    if (g_stops.fetch_add(1) >= 1 || g_loop_over) g_late_stop = true;
    g_stop = true;
    if (PacketSource* source = g_source) source->stop();
}

extern "C" void on_hangup(int) {
    g_reopen = true;
    if (PacketSource* source = g_source) source->wake();
}

extern "C" void on_report_signal(int) {
    g_report = true;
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
    {SIGXFSZ, SIG_IGN, 0},  // a file size limit is a failed write, reported, not the end
};
constexpr std::size_t kSignals = sizeof kSignalActions / sizeof kSignalActions[0];

// Installs kSignalActions for the loop; the old dispositions come back at the
// end. They stay installed while the recorder closes, so that a stop signal
// then is seen (late_stop_signal).
class CaptureSignals {
public:
    explicit CaptureSignals(PacketSource& source) {
        g_stop = g_report = g_reopen = g_loop_over = g_late_stop = false;
        g_stops = 0;
        g_source = &source;
        sigemptyset(&handled_);
        for (const SignalAction& a : kSignalActions) sigaddset(&handled_, a.signal);
        for (std::size_t i = 0; i < kSignals; ++i) {
            struct sigaction action {};
            action.sa_handler = kSignalActions[i].handler;
            action.sa_flags = kSignalActions[i].flags;
            sigemptyset(&action.sa_mask);
            if (sigaction(kSignalActions[i].signal, &action, &old_[i]) != 0) {
                std::fprintf(stderr, "%s: cannot handle signal %s: %s\n", source.program(),
                             sigabbrev_np(kSignalActions[i].signal), std::strerror(errno));
                return;
            }
            installed_ = i + 1;
        }
    }
    ~CaptureSignals() {
        forget_source();
        for (std::size_t i = 0; i < installed_; ++i) sigaction(kSignalActions[i].signal, &old_[i], nullptr);
    }
    CaptureSignals(const CaptureSignals&) = delete;
    CaptureSignals& operator=(const CaptureSignals&) = delete;

    bool installed() const { return installed_ == kSignals; }

    // Before the source closes: from now on a signal only sets its flag. With
    // the signals blocked, no handler on this thread is between reading the
    // pointer and using it.
    void forget_source() {
        sigset_t old;
        pthread_sigmask(SIG_BLOCK, &handled_, &old);
        g_source = nullptr;
        g_loop_over = true;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

private:
    struct sigaction old_[kSignals] {};
    std::size_t installed_ = 0;
    sigset_t handled_;
};

// The console: the ordinals and the closing count. Ordinals are gathered and
// handed to the stream once per batch (the stream buffers as it always
// does). After the first write that fails, which is reported once on
// standard error, it prints nothing more.
class Console {
public:
    Console(std::FILE* file, const char* program) : file_(file), program_(program) {}
    void ordinal(Ordinal n) {
        if (lost_) return;
        if (sizeof buffer_ - used_ < kOrdinalSize) write_out();
        char* end = std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, n).ptr;
        std::memcpy(end, "\n  \n", 4);
        used_ = static_cast<std::size_t>(end + 4 - buffer_);
    }
    // The ordinals gathered so far go to the stream.
    void write_out() {
        if (used_ > 0 && !lost_) check(std::fwrite(buffer_, 1, used_, file_) == used_);
        used_ = 0;
    }
    void closing(Ordinal count) {
        write_out();
        if (!lost_) check(std::fprintf(file_, "Number of packets = %" PRIu64 "\n", count) >= 0);
        flush();
    }
    void flush() {
        write_out();
        if (!lost_) check(std::fflush(file_) == 0);
    }
    bool lost() const { return lost_; }

private:
    static constexpr std::size_t kOrdinalSize = 24;  // 20 digits and "\n  \n"
    void check(bool written) {
        if (written) return;
        lost_ = true;
        std::fprintf(stderr, "%s: standard output: %s: packets are recorded but no longer shown\n", program_,
                     std::strerror(errno));
    }
    std::FILE* file_;
    const char* program_;
    bool lost_ = false;
    std::size_t used_ = 0;
    char buffer_[16384];
};

const char* plural(unsigned n) {
    return n == 1 ? "" : "s";
}

// The stages of one packet, run for every packet a dispatch hands over; and,
// before a packet and between batches, what the signals asked for. A batch
// ends with the recorder's and the console's gathered output written, before
// the source waits for the next packet.
class CaptureLoop final : public PacketSink {
public:
    CaptureLoop(PacketSource& source, Recorder& recorder, const LoopSettings& settings, Console& console)
        : source_(source),
          recorder_(recorder),
          settings_(settings),
          console_(console),
          keep_(recorder.keeps()),
          summarize_(keep_ != Keep::every_packet || recorder.reads_summary()) {}

    void take(const Packet& packet) override {
        if (reached_last()) return;
        answer_signals();
        ++count_;
        if (!settings_.quiet) console_.ordinal(count_);
        const std::optional<Summary> summary =
            summarize_ ? summarize(packet.frame, packet.link_type) : std::optional<Summary>();
        const Summary* ipv4 = summary ? &*summary : nullptr;
        if (passes(keep_, settings_.lan, ipv4)) {
            clock_.set(packet.when);
            recorder_.record(count_, packet, ipv4, clock_);
        }
        if (reached_last()) source_.end_dispatch();
    }

    // SIGHUP: after what was gathered is written, so that no packet that
    // came after the signal goes to the file open before it. SIGUSR1: the
    // counters, with what came before them written.
    void answer_signals() {
        if (!g_reopen.load(std::memory_order_relaxed) && !g_report.load(std::memory_order_relaxed)) return;
        batch_end();
        if (g_reopen.exchange(false)) recorder_.reopen();
        if (g_report.exchange(false)) {
            if (const auto stats = source_.stats()) print_stats(source_.program(), *stats, stderr);
            recorder_.report();
        }
    }

    void batch_end() override {
        recorder_.flush();
        console_.write_out();
    }

    bool reached_last() const { return settings_.last_ordinal && count_ >= *settings_.last_ordinal; }
    Ordinal count() const { return count_; }

private:
    PacketSource& source_;
    Recorder& recorder_;
    const LoopSettings& settings_;
    Console& console_;
    const Keep keep_;
    const bool summarize_;  // the filter or the recorder reads the summary
    Ordinal count_ = 0;
    ClockText clock_;
};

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
    if (!signals.installed()) return 1;
    Console console(settings.console, source.program());
    // The console is buffered; what start-up printed is shown once, now that
    // packets are being captured.
    console.flush();
    CaptureLoop loop(source, recorder, settings, console);
    bool failed = false;
    while (!g_stop && !loop.reached_last()) {
        const PacketSource::Read read = source.dispatch(loop);
        loop.batch_end();
        loop.answer_signals();
        if (read == PacketSource::Read::packets || read == PacketSource::Read::none) continue;
        if (read == PacketSource::Read::failed) {
            // A read that a stop signal interrupted is an ordinary end.
            failed = !g_stop;
            if (failed) std::fprintf(stderr, "%s: %s: %s\n", source.program(), source.name(), source.error());
        }
        break;
    }
    const std::optional<CaptureStats> stats = source.stats();
    signals.forget_source();
    source.close();
    console.closing(loop.count());
    const bool kept = recorder.close();
    if (stats) print_stats(source.program(), *stats, stderr);
    // A packet the kernel dropped is a packet whose record is lost.
    const bool dropped = stats && stats->dropped > 0;
    return failed || !kept || console.lost() || dropped ? 1 : 0;
}

bool stop_requested() {
    return g_stop;
}

const std::atomic<bool>* late_stop_signal() {
    return &g_late_stop;
}

}  // namespace capture
