// The capture loop and its stop on SIGINT/SIGTERM.
#include <signal.h>

#include "capture/loop.h"

namespace capture {

namespace {

// The loop that a signal stops. One loop runs at a time.
PacketSource* volatile g_source = nullptr;
volatile sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) {
    g_stop = 1;
    if (PacketSource* source = g_source) source->stop();
}

// SIGINT and SIGTERM end the loop instead of the process while it runs.
class StopOnSignals {
public:
    explicit StopOnSignals(PacketSource& source) {
        g_stop = 0;
        g_source = &source;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        g_source = nullptr;
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction old_int_ {
    }, old_term_{};
};

}  // namespace

// ---- capture loop ----

int run_capture(PacketSource& source, Recorder& recorder, const LoopSettings& settings) {
    std::FILE* console = settings.console;
    const Keep keep = recorder.keeps();
    int count = 0;
    bool failed = false;
    {
        StopOnSignals signals(source);
        // The console is buffered; what start-up printed is shown once, now
        // that packets are being captured.
        std::fflush(console);
        ClockText clock;
        Packet packet;
        while (count < settings.last_ordinal && !g_stop) {
            const PacketSource::Read read = source.next(packet);
            if (read == PacketSource::Read::none) continue;
            if (read == PacketSource::Read::end) break;
            if (read == PacketSource::Read::failed) {
                // A read that a stop signal interrupted is an ordinary end.
                failed = !g_stop;
                if (failed) std::fprintf(stderr, "%s: %s: %s\n", source.program(), source.name(), source.error());
                break;
            }
            ++count;
            std::fprintf(console, "%d\n  \n", count);
            const std::optional<Summary> summary = summarize(packet.view);
            const Summary* ipv4 = summary ? &*summary : nullptr;
            if (!passes(keep, settings.lan, ipv4)) continue;
            clock.set(packet.when);
            recorder.record(count, ipv4, clock);
        }
    }
    source.close();
    std::fprintf(console, "Number of packets = %d\n", count);
    std::fflush(console);
    const bool kept = recorder.close();
    return failed || !kept ? 1 : 0;
}

bool stop_requested() {
    return g_stop != 0;
}

}  // namespace capture
