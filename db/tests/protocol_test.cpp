// The exactly-once protocol against a scripted server: refusals, stalls,
// lost answers, lagging marks and late commits. No server.
#include "protocol.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

// What the scripted server does at one call instead of its normal work.
enum class Call { send, mark, commit, read };
enum class Fault {
    lost,         // the connection drops; the open transaction is rolled back
    lost_answer,  // commit: done, but the answer never arrives
    late,         // commit: the answer is lost, and the commit lands only before the next call
    busy,         // a server that cannot take rows now (table full)
    deadlock,     // a certification failure or deadlock: rolled back
    lagging,      // read: a mark one behind what is committed
    old,          // read: the mark before anything was committed
};

db::Error error(Fault f) {
    switch (f) {
        case Fault::busy:
            return {ER_RECORD_FILE_FULL, "HY000", "The table 'Pack1' is full"};
        case Fault::deadlock:
            return {ER_LOCK_DEADLOCK, "40001", "Deadlock found when trying to get lock"};
        default:
            return {CR_SERVER_LOST, "HY000", "Lost connection to server during query"};
    }
}

class ScriptedServer final : public db::Session {
public:
    std::vector<std::string> table;  // committed statements, in commit order
    std::uint64_t mark_value = 0;
    std::set<std::string> bad;                       // statements refused for their content
    std::deque<std::pair<Call, Fault>> script;       // faults, in the order of the calls they hit
    int begun = 0, ended = 0, dropped = 0;           // transactions begun, committed or rolled back, cut
    bool connected = true;

    Sent send(const db::Batch& b, std::uint64_t number) override {
        land_late();
        if (auto f = fault(Call::send)) return drop_or_fail(*f);
        open_ = true;
        ++begun;
        for (std::size_t row = b.done; row < b.size(); ++row) {
            const std::string s(b.statement(row));
            if (bad.count(s)) return {db::Error{1292, "22007", "Incorrect value: " + s}, row, true, false};
            pending_.push_back(s);
        }
        return cas_and_commit(number);
    }
    Sent commit_held(std::uint64_t number) override {
        if (auto f = fault(Call::mark)) return drop_or_fail(*f);
        return cas_and_commit(number);
    }
    void rollback() override {
        if (open_) end();
    }
    std::optional<db::Error> read_mark(std::optional<std::uint64_t>& value, std::uint64_t) override {
        land_late();
        value = mark_value;
        if (auto f = fault(Call::read)) {
            if (*f == Fault::lagging && mark_value > 0) value = mark_value - 1;
            if (*f == Fault::old) value = 0;
            if (*f == Fault::lost || *f == Fault::busy) {
                if (*f == Fault::lost) drop();
                return error(*f);
            }
        }
        return std::nullopt;
    }
    void reconnect() { connected = true; }

private:
    struct Late {
        std::vector<std::string> rows;
        std::uint64_t mark;
    };
    std::optional<Fault> fault(Call c) {
        if (script.empty() || script.front().first != c) return std::nullopt;
        const Fault f = script.front().second;
        script.pop_front();
        return f;
    }
    Sent drop_or_fail(Fault f) {
        if (f == Fault::lost) drop();
        return {error(f), kNoRow, true, false};
    }
    // The mark moved only from number-1; COMMIT only then.
    Sent cas_and_commit(std::uint64_t number) {
        if (mark_value != number - 1) return {std::nullopt, kNoRow, false, false};
        moved_to_ = number;
        if (auto f = fault(Call::commit)) {
            if (*f == Fault::lost_answer) apply();
            if (*f == Fault::late) late_ = Late{pending_, moved_to_};
            if (*f == Fault::deadlock) {
                end();
                return {error(*f), kNoRow, true, false};
            }
            drop();
            return {error(Fault::lost), kNoRow, true, false};
        }
        apply();
        return {std::nullopt, kNoRow, true, true};
    }
    void apply() {
        table.insert(table.end(), pending_.begin(), pending_.end());
        if (moved_to_) mark_value = moved_to_;
        end();
    }
    void end() {
        ++ended;
        open_ = false;
        pending_.clear();
        moved_to_ = 0;
    }
    void drop() {
        if (open_) ++dropped;
        open_ = false;
        pending_.clear();
        moved_to_ = 0;
        connected = false;
    }
    // A transaction whose commit was cut lands now, with the mark only if
    // the mark is still where it found it.
    void land_late() {
        if (!late_) return;
        if (mark_value == late_->mark - 1) {
            table.insert(table.end(), late_->rows.begin(), late_->rows.end());
            mark_value = late_->mark;
        }
        late_.reset();
    }
    bool open_ = false;
    std::vector<std::string> pending_;
    std::uint64_t moved_to_ = 0;
    std::optional<Late> late_;
};

std::string statement(int n) {
    return "INSERT INTO T VALUES (" + std::to_string(n) + ")";
}

// Two batches of five rows through the protocol, the way the writer's thread
// drives it (without its pauses); what the scripted server ends with.
struct Outcome {
    std::vector<std::string> table;
    db::WriterCounters counters;
    std::string console, log;
    int unended = 0;  // transactions neither committed, rolled back nor cut
};

Outcome run(std::deque<std::pair<Call, Fault>> script, std::set<int> bad = {}) {
    ScriptedServer server;
    server.script = std::move(script);
    for (int n : bad) server.bad.insert(statement(n));
    db::WriterSettings settings;
    settings.batch_rows = 5;
    db::RowQueue queue(settings);
    std::FILE* console = std::tmpfile();
    std::FILE* log = std::tmpfile();
    const std::string program = "pktsql";
    db::CommitProtocol protocol(queue, program, console, log);
    for (int n = 1; n <= 10; ++n) queue.push(statement(n));
    queue.stop();
    db::Batch b;
    for (int batches = 0; batches < 2 && queue.next_batch(b); ++batches)
        for (int attempts = 0; b.pending() > 0 && attempts < 50; ++attempts)
            if (protocol.attempt(server, b) == db::CommitProtocol::Step::lost) server.reconnect();
    const auto text = [](std::FILE* f) {
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    return {server.table, queue.counters(), text(console), text(log), server.begun - server.ended - server.dropped};
}

std::vector<std::string> rows_except(std::set<int> missing) {
    std::vector<std::string> v;
    for (int n = 1; n <= 10; ++n)
        if (!missing.count(n)) v.push_back(statement(n));
    return v;
}

TEST(CommitProtocol, EveryRowOnceWhateverTheServerDoes) {
    const struct {
        const char* what;
        std::deque<std::pair<Call, Fault>> script;
        int retries;  // batches sent again after a server's error or a moved mark
    } cases[] = {
        {"no fault", {}, 0},
        {"lost before the batch", {{Call::send, Fault::lost}}, 0},
        {"lost at COMMIT, not committed", {{Call::commit, Fault::lost}}, 0},
        {"committed, answer lost: the mark decides", {{Call::commit, Fault::lost_answer}}, 0},
        {"committed, answer lost, the mark read lags", {{Call::commit, Fault::lost_answer}, {Call::read, Fault::lagging}}, 1},
        {"second batch's answer lost, a mark older than the first",
         {{Call::commit, Fault::lost}, {Call::commit, Fault::lost_answer}, {Call::read, Fault::old}},
         1},
        {"the cut commit lands after the resend began", {{Call::commit, Fault::late}}, 0},
        {"a full table keeps the rows", {{Call::send, Fault::busy}, {Call::send, Fault::busy}}, 2},
        {"certification failure at COMMIT", {{Call::commit, Fault::deadlock}}, 1},
        {"the mark cannot be read for a while", {{Call::send, Fault::busy}, {Call::read, Fault::busy}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.script);
        EXPECT_EQ(r.table, rows_except({}));
        EXPECT_EQ(r.counters.inserted, 10u);
        EXPECT_EQ(r.counters.refused, 0u);
        EXPECT_EQ(r.counters.waiting, 0u);
        EXPECT_EQ(r.counters.retries, static_cast<std::uint64_t>(c.retries));
        EXPECT_EQ(r.unended, 0) << "a transaction left open";
        EXPECT_EQ(r.console, "");
    }
}

// A refused row is lost alone, wherever it is; every transaction ends, also
// when the refused row is the first one and nothing else was sent.
TEST(CommitProtocol, RefusedRowLosesOnlyItself) {
    const struct {
        const char* what;
        std::set<int> bad;
        std::deque<std::pair<Call, Fault>> script;
    } cases[] = {
        {"first of a batch", {1}, {}},
        {"middle and last", {3, 5, 10}, {}},
        {"a whole batch", {6, 7, 8, 9, 10}, {}},
        {"answer of the rows before it lost", {4}, {{Call::commit, Fault::lost_answer}}},
        {"mark lost after the rows before it", {4}, {{Call::mark, Fault::lost}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.script, c.bad);
        EXPECT_EQ(r.table, rows_except(c.bad));
        EXPECT_EQ(r.counters.inserted, 10 - c.bad.size());
        EXPECT_EQ(r.counters.refused, c.bad.size());
        EXPECT_EQ(r.unended, 0) << "a transaction left open";
        std::string console;
        for (int n : c.bad) console += "Cannot make query...\nIncorrect value: " + statement(n) + "\n";
        EXPECT_EQ(r.console, console);
    }
}

TEST(CommitProtocol, TroubleIsToldOnceUntilABatchSucceeds) {
    const Outcome r = run({{Call::send, Fault::busy}, {Call::send, Fault::busy}, {Call::send, Fault::busy}});
    EXPECT_EQ(r.log, "pktsql: batch not written, sent again later: The table 'Pack1' is full\n");
    EXPECT_EQ(r.counters.inserted, 10u);
}

}  // namespace
