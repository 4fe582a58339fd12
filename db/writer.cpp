// Writer: the bounded queue, the writer thread, batches in transactions,
// reconnection and the commit mark.
#include "writer.h"

#include <errmsg.h>
#include <mysqld_error.h>
#include <sys/random.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rows.h"
#include "sql.h"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kCreateMarkTable =
    "CREATE TABLE IF NOT EXISTS PktsqlCommit ("
    "WRITER CHAR(32) NOT NULL PRIMARY KEY, "
    "BATCH BIGINT UNSIGNED NOT NULL"
    ") ENGINE = InnoDB";
constexpr const char* kBulkInsert = "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES (?,?,?,?,?,?,?,?)";
constexpr milliseconds kFirstPause{100};
constexpr milliseconds kLongestPause{5000};
constexpr unsigned kConnectTimeoutSeconds = 2;
// How long a new session waits for the old one to end by itself before it
// kills it, and then for the kill to take effect.
constexpr int kLockWaitSeconds = 2;
constexpr int kLockWaitAfterKillSeconds = 5;

}  // namespace

// ---- the writer's state, shared by the capture side and the writer thread ----

struct Writer::State {
    // Fixed at start.
    std::string program, database;
    WriterSettings settings;
    std::FILE* console;
    std::FILE* log;
    std::string name;       // 32 hex digits, this writer's row in PktsqlCommit
    std::string lock_name;  // held by every session of this writer

    // The queue and the counters, under mutex.
    mutable std::mutex mutex;
    std::condition_variable wake;  // the writer thread: rows, a full batch, stop
    std::condition_variable room;  // the capture side: rows finished; finish(): the thread ended
    std::deque<Batch> queue;
    std::size_t held_rows = 0, held_bytes = 0;  // queued and in the batch being sent
    bool stopping = false;                      // send what is queued, then end
    bool abandon = false;                       // end now
    bool ended = false;                         // the thread has ended
    WriterCounters counters;

    // The connection: the writer thread alone uses it; the handle is
    // replaced under connection_mutex, so that finish() can cut it.
    std::mutex connection_mutex;
    Connection connection;
    Connection::Settings made_with;  // the first connection's settings, for every new one
    bool connected = true;
    UniqueStatement insert;  // the bulk statement, prepared on this connection

    // The writer thread's own.
    std::uint64_t batch_number = 0;
    struct Doubt {
        std::uint64_t number;  // the commit mark that the transaction writes
        std::size_t upto;      // the rows [done, upto) it carries
    };
    std::optional<Doubt> doubt;  // a transaction whose COMMIT was sent but not answered
    bool troubled = false;       // a batch failed for no row's fault, and nothing succeeded since
    std::string lost_because;    // the error that lost the connection
    std::string query;
    std::thread thread;

    State(const char* program, const char* database, const WriterSettings& settings, std::FILE* console, std::FILE* log,
          Connection connection)
        : program(program),
          database(database),
          settings(settings),
          console(console),
          log(log),
          connection(std::move(connection)) {}

    MYSQL* handle() const { return connection.handle(); }

    // ---- queue ----
    bool fits(std::size_t bytes) const {
        return (settings.queue_rows == 0 || held_rows < settings.queue_rows) &&
               (settings.queue_bytes == 0 || held_bytes + bytes <= settings.queue_bytes);
    }

    bool push(const Pack1Row& row) {
        const std::size_t bytes = row_bytes(row, settings.bulk);
        std::lock_guard lock(mutex);
        if (!fits(bytes)) {
            ++counters.queue_full;
            return false;
        }
        bool wake_writer = queue.empty();
        if (queue.empty() || queue.back().size() >= settings.batch_rows) {
            Batch& b = queue.emplace_back();
            b.first = Clock::now();
            if (settings.bulk) {
                b.bulk.reserve(settings.batch_rows);
            } else {
                b.starts.reserve(settings.batch_rows);
                b.text.reserve(settings.batch_rows * 128);
            }
        }
        Batch& b = queue.back();
        if (settings.bulk) {
            b.bulk.push_back(bulk_row(row));
        } else {
            b.starts.push_back(static_cast<std::uint32_t>(b.text.size()));
            b.text.append(row.statement).push_back(';');
        }
        ++held_rows;
        held_bytes += bytes;
        if (b.size() == settings.batch_rows || !room_for_a_row()) wake_writer = true;
        if (wake_writer) wake.notify_one();
        return true;
    }

    bool room_for_a_row() const { return fits(settings.bulk ? sizeof(BulkRow) : kLargestRowBytes); }

    // The next batch to send: a full one, one whose first row has waited the
    // batch interval, any when the queue has no room left (waiting would
    // only lose rows), or any when stopping. False when the thread is to end.
    bool next_batch(Batch& out) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (abandon) return false;
            if (!queue.empty()) {
                Batch& front = queue.front();
                const auto due = front.first + settings.batch_interval;
                if (stopping || front.size() >= settings.batch_rows || !room_for_a_row() || Clock::now() >= due) {
                    out = std::move(front);
                    queue.pop_front();
                    return true;
                }
                wake.wait_until(lock, due);
            } else if (stopping) {
                return false;
            } else {
                wake.wait(lock);
            }
        }
    }

    // Rows [done, upto) of the batch are committed.
    void committed(Batch& b, std::size_t upto) {
        {
            std::lock_guard lock(mutex);
            counters.inserted += upto - b.done;
            held_rows -= upto - b.done;
            held_bytes -= b.bytes(b.done, upto);
        }
        room.notify_all();
        b.done = upto;
        troubled = false;
    }

    // The server refused row `row` for its content: reported as always, and lost.
    void refused(Batch& b, std::size_t row, const char* error) {
        std::fprintf(console, "Cannot make query...\n%s\n", error);
        {
            std::lock_guard lock(mutex);
            ++counters.refused;
            --held_rows;
            held_bytes -= b.bytes(row, row + 1);
        }
        room.notify_all();
        b.erase(row);
    }

    bool abandoned() const {
        std::lock_guard lock(mutex);
        return abandon;
    }

    // Waits for d unless the writer is abandoned meanwhile; false then.
    bool pause(milliseconds d) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, d, [this] { return abandon; });
    }

    // ---- statements ----
    void append_mark(std::string& q, std::uint64_t number) const {
        q += "INSERT INTO PktsqlCommit (WRITER,BATCH) VALUES ('";
        q += name;
        q += "',";
        q += std::to_string(number);
        q += ") ON DUPLICATE KEY UPDATE BATCH=VALUES(BATCH)";
    }

    void rollback() { mysql_real_query(handle(), "ROLLBACK", 8); }

    // A batch failed for no row's fault (BEGIN, the commit mark or COMMIT):
    // said once on standard error until a batch succeeds again.
    void trouble(const char* error) {
        if (!troubled) std::fprintf(log, "%s: batch not written, sent again later: %s\n", program.c_str(), error);
        troubled = true;
    }

    // ---- one attempt at the pending rows of a batch ----
    enum class Step { progress, retry, lost };

    // What a failed call means for the attempt; the transaction is rolled
    // back unless the connection is gone.
    Step failed(const Error& e) {
        const Failure f = classify(e.code);
        if (f == Failure::connection) {
            lost_because = e.text;
            return Step::lost;
        }
        if (f == Failure::refused) trouble(e.text.c_str());
        rollback();
        return Step::retry;
    }

    // Writes commit mark `number` and commits rows [done, upto), whose
    // statements the open transaction holds.
    Step commit(Batch& b, std::size_t upto, std::uint64_t number) {
        query.clear();
        append_mark(query, number);
        query += ";COMMIT";
        doubt = Doubt{number, upto};
        const int failure = run_all(handle(), query);
        if (failure < 0) {
            doubt.reset();
            committed(b, upto);
            return Step::progress;
        }
        const Error e = error_of(handle());
        if (classify(e.code) != Failure::connection) doubt.reset();
        const Step step = failed(e);
        if (failure == 0 && e.code == ER_NO_SUCH_TABLE) run_all(handle(), kCreateMarkTable);
        return step;
    }

    // The default mode: BEGIN, the statements, the mark and COMMIT in one query.
    Step text_attempt(Batch& b) {
        const std::uint64_t number = ++batch_number;
        const std::size_t rows = b.pending();
        query.assign("BEGIN;");
        query.append(b.text, b.starts[b.done]);
        append_mark(query, number);
        query += ";COMMIT";
        doubt = Doubt{number, b.size()};
        const int failure = run_all(handle(), query);
        if (failure < 0) {
            doubt.reset();
            committed(b, b.size());
            return Step::progress;
        }
        const Error e = error_of(handle());
        const std::size_t index = static_cast<std::size_t>(failure);  // 0: BEGIN, then the rows, the mark, COMMIT
        if (classify(e.code) == Failure::connection) return failed(e);
        doubt.reset();
        if (classify(e.code) == Failure::transient || index == 0 || index > rows) {
            const Step step = failed(e);
            if (index == rows + 1 && e.code == ER_NO_SUCH_TABLE) run_all(handle(), kCreateMarkTable);
            return step;
        }
        const std::size_t row = b.done + index - 1;
        refused(b, row, e.text.c_str());
        return row == b.done ? Step::progress : commit(b, row, number);
    }

    // The bulk statement of this connection, prepared on first use; nullopt
    // when it is ready.
    std::optional<Error> prepare_insert() {
        if (insert) return std::nullopt;
        insert.reset(mysql_stmt_init(handle()));
        if (!insert) return error_of(handle());
        if (mysql_stmt_prepare(insert.get(), kBulkInsert, std::strlen(kBulkInsert)) == 0) return std::nullopt;
        const Error e = error_of(insert.get());
        insert.reset();
        return e;
    }

    // Binds rows [from, from + count) and runs the prepared INSERT once.
    std::optional<Error> execute(Batch& b, std::size_t from, std::size_t count) {
        if (auto e = prepare_insert()) return e;
        BulkRow& r = b.bulk[from];
        MYSQL_BIND bind[8];
        std::memset(bind, 0, sizeof bind);
        const auto text = [](MYSQL_BIND& x, char* buffer, unsigned long* length) {
            x.buffer_type = MYSQL_TYPE_STRING;
            x.buffer = buffer;
            x.length = length;
        };
        const auto number = [](MYSQL_BIND& x, int* value) {
            x.buffer_type = MYSQL_TYPE_LONG;
            x.buffer = value;
        };
        text(bind[0], r.date, &r.date_length);
        number(bind[1], &r.length);
        text(bind[2], r.source, &r.source_length);
        text(bind[3], r.destination, &r.destination_length);
        number(bind[4], &r.protocol);
        text(bind[5], r.name, &r.name_length);
        text(bind[6], r.source_port, &r.source_port_length);
        text(bind[7], r.destination_port, &r.destination_port_length);
        unsigned int size = static_cast<unsigned int>(count);
        std::size_t row_size = sizeof(BulkRow);
        MYSQL_STMT* s = insert.get();
        if (mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &size) == 0 &&
            mysql_stmt_attr_set(s, STMT_ATTR_ROW_SIZE, &row_size) == 0 && mysql_stmt_bind_param(s, bind) == 0 &&
            mysql_stmt_execute(s) == 0)
            return std::nullopt;
        return error_of(s);
    }

    // The bulk mode: BEGIN, one INSERT of every pending row, mark and COMMIT.
    // When the server refuses it, the rows go one by one, to find the ones
    // it refuses.
    Step bulk_attempt(Batch& b) {
        const std::uint64_t number = ++batch_number;
        if (run_all(handle(), "BEGIN") >= 0) return failed(error_of(handle()));
        if (const auto e = execute(b, b.done, b.pending())) {
            if (classify(e->code) != Failure::refused) return failed(*e);
            rollback();
            insert.reset();  // prepared afresh, so that a row refused for a missing table says so
            return one_by_one(b);
        }
        return commit(b, b.size(), number);
    }

    Step one_by_one(Batch& b) {
        const std::uint64_t number = ++batch_number;
        if (run_all(handle(), "BEGIN") >= 0) return failed(error_of(handle()));
        std::size_t row = b.done;
        while (row < b.size()) {
            const auto e = execute(b, row, 1);
            if (!e) {
                ++row;
            } else if (classify(e->code) == Failure::refused) {
                refused(b, row, e->text.c_str());
            } else {
                return failed(*e);
            }
        }
        return row == b.done ? Step::progress : commit(b, row, number);
    }

    // ---- sessions ----
    // Multi-statement queries on, and the writer's lock taken: once the
    // lock is ours, no other session of this writer is left.
    bool open_session() {
        MYSQL* m = handle();
        if (mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) return false;
        const std::string quoted = "'" + lock_name + "'";
        auto got = scalar(m, "SELECT GET_LOCK(" + quoted + "," + std::to_string(kLockWaitSeconds) + ")");
        if (got && *got == "1") return true;
        if (!got) return false;
        if (auto holder = scalar(m, "SELECT IS_USED_LOCK(" + quoted + ")"); holder && *holder)
            run_all(m, "KILL CONNECTION " + std::to_string(std::stoull(**holder)));
        got = scalar(m, "SELECT GET_LOCK(" + quoted + "," + std::to_string(kLockWaitAfterKillSeconds) + ")");
        return got && *got == "1";
    }

    void disconnect() {
        std::lock_guard lock(connection_mutex);
        insert.reset();
        connection = Connection(program.c_str());
        connected = false;
    }

    // A new connection made with the first one's settings (the option files
    // may be out of reach since), the database selected, its session opened.
    bool connect() {
        Connection c(program.c_str());
        if (c.handle()) mysql_options(c.handle(), MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
        if (!c.connect(made_with) || !c.select(database.c_str())) return false;
        {
            std::lock_guard lock(connection_mutex);
            connection = std::move(c);
            connected = true;
        }
        return !abandoned() && open_session();
    }

    // Settles a transaction in doubt: its rows were committed exactly when
    // the commit mark holds its number. False when the mark cannot be read.
    bool settle(Batch& b) {
        if (!doubt) return true;
        const auto mark = scalar(handle(), "SELECT BATCH FROM PktsqlCommit WHERE WRITER='" + name + "'");
        if (!mark) return false;
        if (*mark && std::stoull(**mark) >= doubt->number) committed(b, doubt->upto);
        doubt.reset();
        return true;
    }

    // The connection was lost while sending b: made again, at once and then
    // with growing pauses, until it is back or the writer is abandoned.
    bool reconnect(Batch& b) {
        if (abandoned()) return false;  // cut by finish()
        const auto lost_at = Clock::now();
        std::fprintf(log, "%s: database connection lost (%s); rows wait in the queue\n", program.c_str(),
                     lost_because.c_str());
        disconnect();
        milliseconds pause_for = kFirstPause;
        for (bool first = true;; first = false) {
            if (!first) {
                if (!pause(pause_for)) return false;
                pause_for = std::min(pause_for * 2, kLongestPause);
            }
            if (abandoned()) return false;
            if (connect() && settle(b)) break;
            disconnect();
        }
        const double away = std::chrono::duration<double>(Clock::now() - lost_at).count();
        std::fprintf(log, "%s: database connection back after %.1f s; %zu rows waiting\n", program.c_str(), away,
                     waiting());
        return true;
    }

    std::size_t waiting() const {
        std::lock_guard lock(mutex);
        return held_rows;
    }

    // ---- the thread ----
    // Sends every pending row of b; false when abandoned first.
    bool send(Batch& b) {
        milliseconds pause_for = kFirstPause;
        while (b.pending() > 0) {
            const Step step = settings.bulk ? bulk_attempt(b) : text_attempt(b);
            if (step == Step::progress) {
                pause_for = kFirstPause;
            } else if (step == Step::lost) {
                if (!reconnect(b)) return false;
            } else {
                if (!pause(pause_for)) return false;
                pause_for = std::min(pause_for * 2, kLongestPause);
            }
        }
        return true;
    }

    void run() {
        mysql_thread_init();
        Batch batch;
        bool clean = true;
        while (next_batch(batch)) {
            if (!send(batch)) {
                clean = false;
                break;
            }
        }
        std::lock_guard lock(mutex);
        if (doubt) counters.unconfirmed = doubt->upto - batch.done;
        if (clean && !abandon && connected && held_rows == 0)
            run_all(handle(), "DELETE FROM PktsqlCommit WHERE WRITER='" + name + "'");
        mysql_thread_end();
        ended = true;
        room.notify_all();
    }

    // Cuts the connection under a blocked call of the writer thread.
    void cut() {
        std::lock_guard lock(connection_mutex);
        if (connected && handle()) mariadb_cancel(handle());
    }
};

// ---- start ----

namespace {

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

// Table PktsqlCommit can be read, or is created when missing.
bool have_mark_table(MYSQL* m) {
    if (run_all(m, "SELECT BATCH FROM PktsqlCommit LIMIT 0") < 0) return true;
    return mysql_errno(m) == ER_NO_SUCH_TABLE && run_all(m, kCreateMarkTable) < 0;
}

}  // namespace

Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Writer> Writer::open(Connection connection, const char* program, const char* database,
                                     const WriterSettings& settings, std::FILE* console, std::FILE* log) {
    auto state = std::make_unique<State>(program, database, settings, console, log, std::move(connection));
    state->name = random_name();
    if (state->name.empty()) {
        std::fprintf(log, "%s: no random name for the commit mark: %s\n", program, std::strerror(errno));
        return nullptr;
    }
    state->lock_name = "pktsql-" + state->name;
    MYSQL* m = state->handle();
    if (!m || !have_mark_table(m)) {
        std::fprintf(log, "%s: table PktsqlCommit: %s\n", program, m ? mysql_error(m) : "out of memory");
        return nullptr;
    }
    if (!state->open_session()) {
        std::fprintf(log, "%s: cannot take the writer's lock: %s\n", program, mysql_error(m));
        return nullptr;
    }
    state->made_with = state->connection.settings().value_or(Connection::Settings{});
    return std::unique_ptr<Writer>(new Writer(std::move(state)));
}

void Writer::start() {
    State& s = *state_;
    if (!s.thread.joinable()) s.thread = std::thread([&s] { s.run(); });
}

Writer::~Writer() {
    if (state_->thread.joinable()) finish(milliseconds(0));
}

// ---- capture side ----

bool Writer::bulk() const {
    return state_->settings.bulk;
}

bool Writer::push(const Pack1Row& row) {
    return state_->push(row);
}

bool Writer::wait_for_room(milliseconds limit) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    return s.room.wait_for(lock, limit, [&] { return s.room_for_a_row() || s.ended; }) && s.room_for_a_row();
}

std::size_t Writer::waiting() const {
    return state_->waiting();
}

// ---- closing ----

WriterCounters Writer::finish(milliseconds limit, const std::atomic<bool>* cut_short) {
    State& s = *state_;
    const auto deadline = Clock::now() + limit;
    {
        std::unique_lock lock(s.mutex);
        s.stopping = true;
        s.wake.notify_all();
        while (!s.ended && Clock::now() < deadline && !(cut_short && *cut_short))
            s.room.wait_for(lock, std::min<Clock::duration>(deadline - Clock::now(), milliseconds(20)));
        if (!s.ended) {
            s.abandon = true;
            s.wake.notify_all();
        }
    }
    if (s.abandon) s.cut();
    if (s.thread.joinable()) s.thread.join();
    std::lock_guard lock(s.mutex);
    s.counters.left_queued = s.held_rows;
    return s.counters;
}

}  // namespace db
