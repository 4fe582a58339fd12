// The database recorder: rows to the writer, the drain and the counters.
#include "capture/sql_recorder.h"

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>

#include "capture/loop.h"

namespace capture {

namespace {

// A stop signal while the queue drains ends the drain.
std::atomic<bool> g_cut_short{false};

// Runs between any two instructions of the drain, so it does no more than store to an atomic flag.
// finish() in close() is handed the address of that flag, which is how the signal reaches the
// drain.
extern "C" void on_drain_signal(int) {
    g_cut_short = true;
}

// Holds SIGINT and SIGTERM for the length of one scope. The destructor puts back the actions found
// on entry, so whatever handled a stop before the drain handles it again afterwards.
class CutShortOnSignals {
public:
    CutShortOnSignals() {
        // Cleared before the handlers go in: a signal that arrives right after sigaction() then
        // stays recorded, where the opposite order could erase it.
        g_cut_short = false;
        struct sigaction action {};
        action.sa_handler = on_drain_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~CutShortOnSignals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }
    // A copy would put the old actions back twice, the first time while the drain still needs its
    // own handlers.
    CutShortOnSignals(const CutShortOnSignals&) = delete;
    CutShortOnSignals& operator=(const CutShortOnSignals&) = delete;

private:
    struct sigaction old_int_ {
    }, old_term_{};
};

// Zero takes the plural as well: "0 rows", "1 row", "2 rows".
const char* plural(std::uint64_t n) {
    return n == 1 ? "" : "s";
}

// A port as column PS or PD holds it.
void port_text(std::uint16_t port, char (&text)[6]) {
    *std::to_chars(text, text + 5, port).ptr = '\0';
}

}  // namespace

// summary is set: the filter hands over IPv4 packets only. The row holds
// what the writer's mode reads: the statement, or the values.
void SqlRecorder::record(Ordinal, const Packet&, const Summary* summary, const ClockText& clock) {
    char statement[kLineSize] = "";
    char date[ClockText::kSize] = "", source_port[6] = "", destination_port[6] = "";
    std::size_t length = 0;
    if (!writer_->bulk()) {
        length = insert_statement(*summary, clock, statement);
    } else {
        row_date(clock, date);
        if (summary->has_ports) {
            port_text(summary->source_port, source_port);
            port_text(summary->destination_port, destination_port);
        }
    }
    const db::Pack1Row row{
        {statement, length},
        date,
        summary->total_length,
        summary->source,
        summary->destination,
        summary->protocol,
        protocol_name(summary->protocol),
        source_port,
        destination_port,
    };
    if (settings_.wait_for_room)
        while (!writer_->wait_for_room(std::chrono::milliseconds(50)) && !stop_requested()) {
        }
    writer_->push(row);
}

void SqlRecorder::report() {
    const db::WriterCounters c = writer_->counters();
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::fprintf(stderr, "%s: writer: %llu rows waiting, %llu inserted, %llu refused, %llu lost\n", settings_.program,
                 n(c.waiting), n(c.inserted), n(c.refused), n(c.lost()));
}

bool SqlRecorder::close() {
    db::WriterCounters c;
    {
        // The inner block ends before the report is printed, so the previous signal actions are
        // back by then.
        CutShortOnSignals signals;
        c = writer_->finish(settings_.drain_limit, &g_cut_short);
    }
    const char* p = settings_.program;
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::fprintf(stderr, "%s: %llu row%s inserted\n", p, n(c.inserted), plural(c.inserted));
    std::fprintf(stderr, "%s: %llu row%s refused by the server\n", p, n(c.refused), plural(c.refused));
    std::fprintf(stderr, "%s: %llu row%s lost: %llu with the queue full, %llu still queued at the drain limit", p,
                 n(c.lost()), plural(c.lost()), n(c.queue_full), n(c.left_queued));
    if (c.unconfirmed > 0)
        std::fprintf(stderr, " (%llu of them in a batch whose commit could not be confirmed)", n(c.unconfirmed));
    std::fputc('\n', stderr);
    // Success means that every row got through: one refused or lost row makes the result false.
    return c.refused == 0 && c.lost() == 0;
}

}  // namespace capture
