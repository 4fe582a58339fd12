/*
 * Checks the ring queue through its C interface. Short operation scripts are run against queues of
 * several capacities and their result traces compared as text, which covers order, wrapping,
 * overwriting and the full flag. Separate tests cover what a trace cannot show: NUL characters,
 * which buffer bytes are written, the position values, the null codes and the raw bytes of the
 * block. Each test creates its own queues, so no state passes between them.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qstack.h"
#include "qstack_blocks.h"

namespace {

using testsupport::Queue;

// Runs a script of queue operations and returns the trace of their results:
//   +x  AddToQueue(x)           -> result
//   !x  AddToQueueNoErase(x)    -> result
//   <   GetFromQueue            -> the character, or the code
//   ?   LookStringInQueue       -> [text], or the code
//   F   the full flag
std::string run(QueueBlock* q, const std::string& script) {
    // Operations are separated by white space, so a script cannot add a blank as a character.
    std::istringstream ops(script);
    std::ostringstream trace;
    std::string op;
    const char* sep = "";
    while (ops >> op) {
        trace << sep;
        sep = " ";
        char c = 0;
        // Room for 63 characters and the NUL; LookStringInQueue does not know the buffer size, so
        // a script's capacity must stay within that.
        char text[64] = {};
        int r = 0;
        switch (op[0]) {
            case '+':
                trace << AddToQueue(q, op[1]);
                break;
            case '!':
                trace << AddToQueueNoErase(q, op[1]);
                break;
            case '<':
                // Characters and codes share the trace. They stay apart because the codes are
                // negative numbers and the scripts add letters only.
                if ((r = GetFromQueue(q, &c)) == 0)
                    trace << c;
                else
                    trace << r;
                break;
            case '?':
                if ((r = LookStringInQueue(q, text)) == 0)
                    trace << '[' << text << ']';
                else
                    trace << r;
                break;
            case 'F':
                // Any selector above 2 reads the full flag.
                trace << 'F' << GetParOfQueue(q, 3);
                break;
            default:
                // ADD_FAILURE does not stop the run; the test is marked failed and the remaining
                // operations still execute.
                ADD_FAILURE() << "bad op " << op;
        }
    }
    return trace.str();
}

struct ScriptCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the list and free of
    // blanks and punctuation.
    const char* name;
    int capacity;
    const char* script;
    const char* trace;
};

class QueueScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(QueueScript, Trace) {
    const ScriptCase& c = GetParam();
    Queue q(static_cast<QueueBlock*>(CreateQueue(c.capacity)));
    ASSERT_TRUE(q);
    EXPECT_EQ(run(q.get(), c.script), c.trace);
}

// LookAfterWrap, capacity 3: after +a +b < the read position is 1; c goes to cell 2 and d to cell
// 0, where the write position reaches 1 and meets the read position. That moves on to 2 and the
// full flag is set, so the oldest is cell 1 and the look joins cells 1 to 2 with cell 0: bcd. With
// capacity 1 both positions are always 0, so the queue reads as empty although its flag is 1.
INSTANTIATE_TEST_SUITE_P(
    Examples, QueueScript,
    testing::Values(ScriptCase{"FillThenDrain", 3, "+a +b F +c F < < < < F", "0 0 F0 0 F1 a b c -1 F0"},
                    ScriptCase{"AddToFullLosesOldest", 3, "+a +b +c +d F < < < <", "0 0 0 0 F1 b c d -1"},
                    ScriptCase{"NoEraseRefusesWhenFull", 3, "+a +b +c !d F < < < <", "0 0 0 1 F1 a b c -1"},
                    ScriptCase{"TakeFromFullThenAdd", 3, "+a +b +c < F +d F < < < <", "0 0 0 a F0 0 F1 b c d -1"},
                    ScriptCase{"LookAtFullLeavesIt", 3, "+a +b +c ? F < ?", "0 0 0 [abc] F1 a [bc]"},
                    ScriptCase{"LookAfterWrap", 3, "+a +b < +c +d ? +e ?", "0 0 a 0 0 [bcd] 0 [cde]"},
                    ScriptCase{"MixedModesKeepOrder", 4, "!a +b !c < +d +e +f !g ?", "0 0 0 a 0 0 0 1 [cdef]"},
                    ScriptCase{"CapacityOneReadsEmpty", 1, "+a F < ? +b F <", "0 F1 -1 -1 0 F1 -1"},
                    ScriptCase{"CapacityOneNoErase", 1, "!a !b !c F", "0 1 1 F1"},
                    ScriptCase{"EmptyQueue", 2, "< ? F", "-1 -1 F0"},
                    // A queue of capacity below 1 stores nothing (ASan would catch a write
                    // past the 13-byte block).
                    ScriptCase{"CapacityZero", 0, "+a !b < ? F", "-2 -2 -2 -2 F0"},
                    ScriptCase{"CapacityNegative", -4, "+a !b < ?", "-2 -2 -2 -2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Queue, NulTravelsThroughTakeAndLook) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(4)));
    ASSERT_EQ(AddArrayToQueueNoErase(q.get(), "a\0b", 3), 3);
    char buf[8];
    // The z filling makes every stored byte, and every byte left alone, visible in this and the
    // following buffer checks.
    std::memset(buf, 'z', sizeof buf);
    ASSERT_EQ(LookArrayInQueue(q.get(), buf, -1), 0);
    // Compared with an explicit length, since a C string comparison would stop at the NUL after a.
    EXPECT_EQ(std::string(buf, 4), std::string("a\0b\0", 4));
    ASSERT_EQ(GetArrayFromQueue(q.get(), buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("a\0b", 3));
}

TEST(Queue, LengthIsTheCapacity) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(10)));
    EXPECT_EQ(GetLengthOfQueue(q.get()), 10);
    AddArrayToQueueNoErase(q.get(), "abcdef", 6);
    EXPECT_EQ(GetLengthOfQueue(q.get()), 10);
}

TEST(Queue, StringTakeVersusLookOnEmpty) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(3)));
    char buf[4] = {'x', 'y', 'z', '\0'};
    EXPECT_EQ(LookStringInQueue(q.get(), buf), -1);
    EXPECT_STREQ(buf, "xyz");
    // On an empty queue the take still succeeds and stores its closing NUL, whereas the look above
    // returned -1 and left the buffer alone.
    EXPECT_EQ(GetStringFromQueue(q.get(), buf), 0);
    EXPECT_STREQ(buf, "");

    AddArrayToQueueNoErase(q.get(), "abc", 3);
    EXPECT_EQ(GetStringFromQueue(q.get(), buf), 0);
    EXPECT_STREQ(buf, "abc");
    // The first take from a full queue clears the flag; the later ones move the read position.
    EXPECT_EQ(GetParOfQueue(q.get(), 3), 0);
}

TEST(Queue, ArrayTake) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(5)));
    AddArrayToQueueNoErase(q.get(), "abc", 3);
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // With n = 0 the loop body never runs, so not even a NUL is stored.
    EXPECT_EQ(GetArrayFromQueue(q.get(), buf, 0), 0);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(GetArrayFromQueue(q.get(), buf, 2), 2);  // n reached: no NUL
    EXPECT_EQ(std::string(buf, 3), "abz");
    EXPECT_EQ(GetArrayFromQueue(q.get(), buf, 6), 1);  // ran empty: NUL follows
    EXPECT_EQ(std::string(buf, 3), std::string("c\0z", 3));
}

TEST(Queue, ArrayLook) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(5)));
    AddArrayToQueueNoErase(q.get(), "abcd", 4);
    struct Row {
        int n;
        const char* text;
    };
    // 9 is cut to the 4 characters held, and a negative n means all of them.
    for (Row row : {Row{0, ""}, Row{2, "ab"}, Row{4, "abcd"}, Row{9, "abcd"}, Row{-1, "abcd"}}) {
        char buf[8];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(LookArrayInQueue(q.get(), buf, row.n), 0) << row.n;
        EXPECT_STREQ(buf, row.text) << row.n;
    }
    // Four adds into five cells do not wrap, so the plain difference of the positions is the
    // number held.
    EXPECT_EQ(GetParOfQueue(q.get(), 1) - GetParOfQueue(q.get(), 0), 4);  // unchanged

    Queue empty(static_cast<QueueBlock*>(CreateQueue(5)));
    char buf[2] = {'z', '\0'};
    EXPECT_EQ(LookArrayInQueue(empty.get(), buf, 0), -1);  // emptiness is checked first
    EXPECT_EQ(buf[0], 'z');
}

TEST(Queue, ArrayAddStopsWhenFull) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(3)));
    // The fourth character is refused and ends the loop, so d and e are both left out.
    EXPECT_EQ(AddArrayToQueueNoErase(q.get(), "abcde", 5), 3);
    EXPECT_EQ(GetParOfQueue(q.get(), 3), 1);
    EXPECT_EQ(AddArrayToQueueNoErase(q.get(), "x", 1), 0);
    EXPECT_EQ(AddArrayToQueueNoErase(q.get(), "x", 0), 0);
    char buf[4];
    EXPECT_EQ(LookStringInQueue(q.get(), buf), 0);
    EXPECT_STREQ(buf, "abc");
}

TEST(Queue, Parameters) {
    Queue q(static_cast<QueueBlock*>(CreateQueue(4)));
    AddArrayToQueueNoErase(q.get(), "abcd", 4);  // full: write 0, read 1
    char c;
    // While the flag is set the oldest character is in cell 0, just before the read position 1.
    // Taking it only clears the flag; b, c and d remain, and the read position already points at
    // b.
    GetFromQueue(q.get(), &c);  // flag cleared, read stays
    struct Row {
        int selector;
        int value;
    };
    for (Row row : {Row{0, 1}, Row{1, 0}, Row{2, 4}, Row{3, 0}, Row{7, 0}, Row{-1, 4}})
        EXPECT_EQ(GetParOfQueue(q.get(), row.selector), row.value) << row.selector;
    // e fills cell 0 and the write position moves to 1, meeting the read position again, so the
    // queue is full once more.
    AddToQueue(q.get(), 'e');
    EXPECT_EQ(GetParOfQueue(q.get(), 3), 1);
    EXPECT_EQ(GetParOfQueue(q.get(), 9), 1);
}

// The code for null depends on the function: deleting, adding and the two bulk takes answer -1.
// The single take, the looks and the inquiries answer -3, as -1 and -2 already mean empty and no
// capacity in the single take and the looks.
TEST(Queue, NullIsReported) {
    char c;
    char buf[4];
    EXPECT_EQ(DeleteQueue(nullptr), -1);
    EXPECT_EQ(AddToQueue(nullptr, 'a'), -1);
    EXPECT_EQ(AddToQueueNoErase(nullptr, 'a'), -1);
    EXPECT_EQ(AddArrayToQueueNoErase(nullptr, "a", 1), -1);
    EXPECT_EQ(GetStringFromQueue(nullptr, buf), -1);
    EXPECT_EQ(GetArrayFromQueue(nullptr, buf, 1), -1);
    EXPECT_EQ(GetFromQueue(nullptr, &c), -3);
    EXPECT_EQ(LookStringInQueue(nullptr, buf), -3);
    EXPECT_EQ(LookArrayInQueue(nullptr, buf, 1), -3);
    EXPECT_EQ(GetLengthOfQueue(nullptr), -3);
    EXPECT_EQ(GetParOfQueue(nullptr, 0), -3);
}

// Callers may read the block: check its bytes, not only the operations.
TEST(QueueLayout, FieldsAtFixedOffsets) {
    // Without the packed attribute the compiler could pad the struct to 16 bytes, and the 13 would
    // no longer hold.
    static_assert(sizeof(QueueBlock) == 13);
    static_assert(offsetof(QueueBlock, read_pos) == 0);
    static_assert(offsetof(QueueBlock, write_pos) == 4);
    static_assert(offsetof(QueueBlock, capacity) == 8);
    static_assert(offsetof(QueueBlock, full) == 12);
    static_assert(offsetof(QueueBlock, cells) == 13);

    Queue q(static_cast<QueueBlock*>(CreateQueue(3)));
    const auto* raw = reinterpret_cast<const unsigned char*>(q.get());
    // Reads a position straight from the bytes, so the check does not depend on the struct's own
    // field access.
    auto field = [raw](int offset) {
        std::int32_t v;
        std::memcpy(&v, raw + offset, 4);
        return v;
    };
    EXPECT_EQ(field(0), 0);
    EXPECT_EQ(field(4), 0);
    EXPECT_EQ(field(8), 3);
    EXPECT_EQ(raw[12], 0);

    AddArrayToQueueNoErase(q.get(), "xyz", 3);
    // Filling left write 0 and read 1. This add moves write to 1, which meets read and pushes it
    // to 2.
    AddToQueue(q.get(), 'w');  // overwrites x in cell 0
    EXPECT_EQ(field(0), 2);    // oldest (y) is the cell before read: cell 1
    EXPECT_EQ(field(4), 1);
    EXPECT_EQ(raw[12], 1);
    // The cells have no closing NUL, so the length is given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 13), 3), "wyz");
}

}  // namespace
