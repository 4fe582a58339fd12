// The writer's queue on an injected clock: when a batch is due, the limits
// and the counters. No server.
#include "queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Clock = db::RowQueue::Clock;
using std::chrono::milliseconds;

// The tests share this time and none sets it back, so a due time is checked relative to g_now, not
// against a fixed value.
Clock::time_point g_now{};
Clock::time_point now() {
    return g_now;
}

// A limit of 0 means no limit, for rows and bytes alike. The batch size of 3 and the interval of
// 100 ms are what the tests below count on.
db::WriterSettings settings(std::size_t rows, std::size_t bytes = 0) {
    db::WriterSettings s;
    s.queue_rows = rows;
    s.queue_bytes = bytes;
    s.batch_rows = 3;
    s.batch_interval = milliseconds(100);
    return s;
}

std::string statement(int n) {
    return "INSERT INTO T VALUES (" + std::to_string(n) + ")";
}

TEST(RowQueue, BatchIsDueWhenFullOrAfterTheInterval) {
    db::RowQueue q(settings(100), now);
    db::Batch b;
    Clock::time_point due;
    EXPECT_FALSE(q.take_due(b, due));
    EXPECT_EQ(due, Clock::time_point::max()) << "nothing queued, nothing due";

    ASSERT_TRUE(q.push(statement(1)));
    EXPECT_FALSE(q.take_due(b, due)) << "one row, no time passed";
    // take_due fills in the due time also when it returns false: the moment the oldest row will
    // have waited the interval.
    EXPECT_EQ(due, g_now + milliseconds(100));
    // 99 ms is still too early and 100 ms is enough, so the limit itself counts as due.
    g_now += milliseconds(99);
    EXPECT_FALSE(q.take_due(b, due));
    g_now += milliseconds(1);
    ASSERT_TRUE(q.take_due(b, due)) << "the first row has waited the interval";
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b.statement(0), statement(1));

    // Rows 2 to 5 are queued and a batch holds three: it takes 2, 3 and 4, and row 5 stays behind.
    for (int n = 2; n <= 5; ++n) ASSERT_TRUE(q.push(statement(n)));
    ASSERT_TRUE(q.take_due(b, due)) << "a full batch goes at once";
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.statement(2), statement(4));
    EXPECT_FALSE(q.take_due(b, due)) << "the rest waits";
    q.stop();
    ASSERT_TRUE(q.take_due(b, due)) << "stopping: any batch is due";
    EXPECT_EQ(b.statement(0), statement(5));
}

TEST(RowQueue, LimitsLoseAndCountWithoutWaiting) {
    // Statements 0 to 9 have one digit each and so the same size, which makes a limit of 5 * row
    // fit exactly five of them.
    const std::size_t row = db::text_row_bytes(statement(1));
    const struct {
        const char* what;
        db::WriterSettings settings;
        int accepted;
    } cases[] = {
        {"row limit", settings(4), 4},
        {"byte limit", settings(0, 5 * row), 5},
        {"no limit", settings(0), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::RowQueue q(c.settings, now);
        int accepted = 0;
        for (int n = 0; n < 10; ++n) accepted += q.push(statement(n));
        EXPECT_EQ(accepted, c.accepted);
        const db::WriterCounters counters = q.counters();
        EXPECT_EQ(counters.queue_full, static_cast<std::uint64_t>(10 - c.accepted));
        EXPECT_EQ(counters.waiting, static_cast<std::uint64_t>(c.accepted));
        EXPECT_EQ(q.wait_for_room(milliseconds(0)), c.accepted == 10);
    }
}

// A full queue makes its batch due at once (waiting would only lose rows);
// rows committed or refused make room again and are counted.
TEST(RowQueue, FinishedRowsMakeRoom) {
    // Room for two rows is less than a batch of three, so the batch can become due here only
    // through the full queue, as the clock stands still.
    db::RowQueue q(settings(2), now);
    ASSERT_TRUE(q.push(statement(1)));
    ASSERT_TRUE(q.push(statement(2)));
    EXPECT_FALSE(q.push(statement(3)));
    db::Batch b;
    Clock::time_point due;
    ASSERT_TRUE(q.take_due(b, due)) << "no room left: the batch goes before its interval";
    EXPECT_FALSE(q.wait_for_room(milliseconds(0))) << "rows being sent still hold their room";
    // Refusing row 0 takes it out of the batch, and the second statement moves up to index 0.
    q.refused(b, 0);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b.statement(0), statement(2));
    q.committed(b, 1);
    EXPECT_TRUE(q.wait_for_room(milliseconds(0)));
    const db::WriterCounters c = q.counters();
    EXPECT_EQ(c.inserted, 1u);
    EXPECT_EQ(c.refused, 1u);
    EXPECT_EQ(c.queue_full, 1u);
    EXPECT_EQ(c.waiting, 0u);
}

TEST(RowQueue, AbandonEndsPausesAndTheThreadsWait) {
    db::RowQueue q(settings(10), now);
    ASSERT_TRUE(q.push(statement(1)));
    // Unlike stop(), after which the remaining rows are still handed out, this leaves the queued
    // row unsent.
    q.abandon();
    EXPECT_FALSE(q.pause(milliseconds(60000))) << "a pause ends at once when abandoned";
    db::Batch b;
    EXPECT_FALSE(q.next_batch(b)) << "nothing more is sent";
}

}  // namespace
