// Writer: the thread, reconnection, and the public calls.
#include "writer.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "protocol.h"
#include "queue.h"
#include "session.h"
#include "signal_free_thread.h"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPause{100};
constexpr milliseconds kLongestPause{5000};
// A reconnect that keeps failing says why at most this often.
constexpr std::chrono::seconds kReasonEvery{60};

// 32 hex digits from the kernel's random source, or "" when it fails.
std::string random_name() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

}  // namespace

// ---- the writer's state, shared by the capture side and the writer thread ----

struct Writer::State {
    std::string program;
    WriterSettings settings;
    std::FILE* log;
    RowQueue queue;
    CommitProtocol protocol;
    ServerSession session;
    std::thread thread;

    State(const char* program, const char* database, const std::string& name, const WriterSettings& settings,
          std::FILE* console, std::FILE* log)
        : program(program),
          settings(settings),
          log(log),
          queue(settings),
          protocol(queue, this->program, console, log),
          session(program, database, name, settings.bulk, settings.timeout_seconds) {}

    // The connection was lost: made again, at once and then with growing
    // pauses, until it is back or the writer is abandoned. The mark is read
    // again before the next batch.
    bool reconnect() {
        if (queue.abandoned()) return false;  // cut by finish()
        const auto lost_at = Clock::now();
        std::fprintf(log, "%s: database connection lost (%s); rows wait in the queue\n", program.c_str(),
                     protocol.lost_because().c_str());
        milliseconds pause_for = kFirstPause;
        std::optional<Clock::time_point> told;
        for (bool first = true;; first = false) {
            session.disconnect();
            if (!first) {
                if (!queue.pause(pause_for)) return false;
                pause_for = std::min(pause_for * 2, kLongestPause);
            }
            if (queue.abandoned()) return false;
            const auto e = session.reconnect();
            if (!e) break;
            if (!told || Clock::now() - *told >= kReasonEvery) {
                told = Clock::now();
                std::fprintf(log, "%s: cannot connect to the database again (%s); still trying, %llu rows waiting\n",
                             program.c_str(), e->text.c_str(),
                             static_cast<unsigned long long>(queue.counters().waiting));
            }
        }
        protocol.must_read();
        const double away = std::chrono::duration<double>(Clock::now() - lost_at).count();
        std::fprintf(log, "%s: database connection back after %.1f s; %llu rows waiting\n", program.c_str(), away,
                     static_cast<unsigned long long>(queue.counters().waiting));
        return true;
    }

    // Sends every pending row of b; false when abandoned first.
    bool send(Batch& b) {
        milliseconds pause_for = kFirstPause;
        while (b.pending() > 0) {
            switch (protocol.attempt(session, b)) {
                case CommitProtocol::Step::progress:
                    pause_for = kFirstPause;
                    break;
                case CommitProtocol::Step::lost:
                    if (!reconnect()) return false;
                    break;
                case CommitProtocol::Step::retry:
                    if (!queue.pause(pause_for)) return false;
                    pause_for = std::min(pause_for * 2, kLongestPause);
                    break;
            }
        }
        return true;
    }

    void run() {
        mysql_thread_init();
        Batch batch;
        bool clean = true;
        while (queue.next_batch(batch)) {
            if (!send(batch)) {
                clean = false;
                break;
            }
        }
        // Stopped with a commit in doubt: the mark, read once more where the
        // server is back, settles it, so that only rows not in the table
        // count as lost.
        if (protocol.doubt() && !session.reconnect_for_mark()) protocol.settle(session, batch);
        if (const auto& d = protocol.doubt()) queue.mark_unconfirmed(d->upto - batch.done);
        // The clean-up is a statement of its own, made under no lock.
        if (clean && !queue.abandoned() && session.connected() && queue.counters().waiting == 0)
            session.delete_mark();
        mysql_thread_end();
        queue.ended();
    }
};

// ---- start ----

Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Writer> Writer::open(Connection& connection, const char* program, const char* database,
                                     const WriterSettings& settings, std::FILE* console, std::FILE* log) {
    const std::string name = random_name();
    if (name.empty()) {
        std::fprintf(log, "%s: no random name for the commit mark: %s\n", program, std::strerror(errno));
        return nullptr;
    }
    auto state = std::make_unique<State>(program, database, name, settings, console, log);
    if (const auto e = state->session.adopt(connection)) {
        std::fprintf(log, "%s: table PktsqlCommit: %s\n", program, e->text.c_str());
        return nullptr;
    }
    return std::unique_ptr<Writer>(new Writer(std::move(state)));
}

void Writer::start() {
    State& s = *state_;
    if (s.thread.joinable()) return;
    s.thread = common::signal_free_thread([&s] { s.run(); });
}

Writer::~Writer() {
    if (state_->thread.joinable()) finish(milliseconds(0));
}

// ---- capture side ----

bool Writer::bulk() const {
    return state_->settings.bulk;
}

bool Writer::push(const Pack1Row& row) {
    return bulk() ? state_->queue.push(bulk_row(row)) : state_->queue.push(row.statement);
}

bool Writer::push(std::string_view statement) {
    return !bulk() && state_->queue.push(statement);
}

bool Writer::wait_for_room(milliseconds limit) {
    return state_->queue.wait_for_room(limit);
}

std::size_t Writer::waiting() const {
    return state_->queue.counters().waiting;
}

WriterCounters Writer::counters() const {
    return state_->queue.counters();
}

// ---- closing ----

void Writer::stop() {
    state_->queue.stop();
}

WriterCounters Writer::finish(milliseconds limit, const std::atomic<bool>* cut_short) {
    State& s = *state_;
    const auto deadline = Clock::now() + limit;
    stop();
    bool ended = false;
    while (!(ended = s.queue.wait_ended(std::min(deadline, Clock::now() + milliseconds(20)))) &&
           Clock::now() < deadline && !(cut_short && *cut_short)) {
    }
    if (!ended) {
        s.queue.abandon();
        s.session.cut();
    }
    if (s.thread.joinable()) s.thread.join();
    WriterCounters c = s.queue.counters();
    c.left_queued = c.waiting;
    return c;
}

}  // namespace db
