/*
 * These tests fix the contract of the character stack: its return codes, the order in which
 * characters come back, and the memory layout of its block. Each test creates a stack through
 * CreateStack, keeps it in a Stack owner and works on the raw block with the push and pop
 * functions. A parameterized suite runs the two array pushes on identical stacks to show where
 * they differ. Two tests go below the functions, one writing the count directly and one reading
 * the block as bytes.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qstack.h"
#include "qstack_blocks.h"

namespace {

using testsupport::Stack;

// Pops everything, top first.
std::string drain(StackBlock* s) {
    std::string out;
    char c;
    while (GetFromStack(s, &c) == 0) out += c;
    return out;
}

// Both pushes start from the same contents, so a row shows their difference side by side.
struct ArrayPushCase {
    const char* name;
    int capacity;
    const char* before;  // pushed first
    const char* chars;   // then pushed as one array
    int n;
    int plain;                // AddArrayToStack result
    const char* plain_after;  // drained top first
    int no_part;              // AddArrayToStackNoPart result
    const char* no_part_after;
};

class ArrayPush : public testing::TestWithParam<ArrayPushCase> {};

// Draining empties the stack, so each result code is checked before its contents are read.
TEST_P(ArrayPush, BothForms) {
    const ArrayPushCase& c = GetParam();
    Stack plain(static_cast<StackBlock*>(CreateStack(c.capacity)));
    Stack no_part(static_cast<StackBlock*>(CreateStack(c.capacity)));
    int len = static_cast<int>(std::strlen(c.before));
    ASSERT_EQ(AddArrayToStack(plain.get(), c.before, len), len);
    ASSERT_EQ(AddArrayToStack(no_part.get(), c.before, len), len);
    EXPECT_EQ(AddArrayToStack(plain.get(), c.chars, c.n), c.plain);
    EXPECT_EQ(drain(plain.get()), c.plain_after);
    EXPECT_EQ(AddArrayToStackNoPart(no_part.get(), c.chars, c.n), c.no_part);
    EXPECT_EQ(drain(no_part.get()), c.no_part_after);
}

// When the array does not fit, the plain form pushes what it can and returns that number, while
// the other pushes nothing and returns -2. With capacity 3 and "a" inside, "bcd" gives 2 and "cba"
// in the first case, -2 and "a" in the second. A count of zero or less is no error in either form.
INSTANTIATE_TEST_SUITE_P(Examples, ArrayPush,
                         testing::Values(ArrayPushCase{"FourIntoThree", 3, "", "abcd", 4, 3, "cba", -2, ""},
                                         ArrayPushCase{"ExactFit", 3, "a", "bc", 2, 2, "cba", 2, "cba"},
                                         ArrayPushCase{"OneTooMany", 3, "a", "bcd", 3, 2, "cba", -2, "a"},
                                         ArrayPushCase{"Nothing", 3, "a", "b", 0, 0, "a", 0, "a"},
                                         ArrayPushCase{"NegativeCount", 3, "a", "b", -1, 0, "a", 0, "a"},
                                         ArrayPushCase{"CapacityZero", 0, "", "a", 1, 0, "", -2, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stack, PushPopCodes) {
    Stack s(static_cast<StackBlock*>(CreateStack(2)));
    char c = 'z';
    EXPECT_EQ(GetFromStack(s.get(), &c), 1);  // empty
    // A failed pop leaves the caller's variable as it was.
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(AddToStack(s.get(), 'a'), 0);
    EXPECT_EQ(AddToStack(s.get(), '\0'), 0);  // NUL is a character
    EXPECT_EQ(AddToStack(s.get(), 'c'), 1);   // full
    // The refused third push did not change the count.
    EXPECT_EQ(GetParOfStack(s.get(), 0), 2);
    EXPECT_EQ(GetFromStack(s.get(), &c), 0);
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(GetFromStack(s.get(), &c), 0);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(GetFromStack(s.get(), &c), 1);
}

TEST(Stack, CapacityBelowOne) {
    for (int capacity : {0, -3}) {
        Stack s(static_cast<StackBlock*>(CreateStack(capacity)));
        char c;
        // Capacity 0: full (1); negative: the count 0 already exceeds it (2).
        EXPECT_EQ(AddToStack(s.get(), 'a'), capacity == 0 ? 1 : 2);
        // An empty stack of normal capacity answers 1, so -2 tells that the stack could never hold
        // anything. It also comes before the test for an excessive count: with capacity -3 the
        // count 0 is already too high, yet the answer is not -1.
        EXPECT_EQ(GetFromStack(s.get(), &c), -2);
        EXPECT_EQ(GetParOfStack(s.get(), 0), 0);
    }
}

TEST(Stack, ArrayPopKeepsPushOrder) {
    Stack s(static_cast<StackBlock*>(CreateStack(3)));
    AddArrayToStack(s.get(), "abc", 3);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The two topmost characters are taken but written in the order they were pushed: "bc", where
    // single pops would give 'c' and then 'b'.
    EXPECT_EQ(GetArrayFromStack(s.get(), buf, 2), 2);
    EXPECT_EQ(std::string(buf, 4), "bcxx");
    char c;
    EXPECT_EQ(GetFromStack(s.get(), &c), 0);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(GetFromStack(s.get(), &c), 1);

    AddArrayToStack(s.get(), "de", 2);
    // Refilled so that the places the next call does not write can be recognized.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetArrayFromStack(s.get(), buf, 4), 2);  // all of them, no NUL
    EXPECT_EQ(std::string(buf, 4), "dexx");
    EXPECT_EQ(GetArrayFromStack(s.get(), buf, 4), 0);
    EXPECT_EQ(GetArrayFromStack(s.get(), buf, 0), 0);
    EXPECT_EQ(GetArrayFromStack(s.get(), buf, -2), 0);
}

TEST(Stack, Parameters) {
    Stack s(static_cast<StackBlock*>(CreateStack(7)));
    AddArrayToStack(s.get(), "ab", 2);
    EXPECT_EQ(GetParOfStack(s.get(), 0), 2);
    // Selector 0 gives the count; the other values tried here, even a negative one, give the
    // capacity.
    for (int selector : {1, 5, -1}) EXPECT_EQ(GetParOfStack(s.get(), selector), 7) << selector;
}

// A block whose count exceeds its capacity (written by a caller) is reported
// and left alone.
TEST(Stack, CountAboveCapacity) {
    Stack s(static_cast<StackBlock*>(CreateStack(2)));
    s->count = 3;
    char c;
    EXPECT_EQ(AddToStack(s.get(), 'a'), 2);
    EXPECT_EQ(GetFromStack(s.get(), &c), -1);
    // Pushing zero characters normally gives 0, but here 3 + 0 still exceeds the capacity of 2.
    EXPECT_EQ(AddArrayToStackNoPart(s.get(), "a", 0), -2);
    EXPECT_EQ(GetParOfStack(s.get(), 0), 3);
    // Puts the block back into a consistent state before its owner goes out of scope.
    s->count = 0;
}

TEST(Stack, NullIsReported) {
    char c;
    char buf[2];
    EXPECT_EQ(DeleteStack(nullptr), -1);
    EXPECT_EQ(AddToStack(nullptr, 'a'), -1);
    EXPECT_EQ(AddArrayToStack(nullptr, "a", 1), -1);
    EXPECT_EQ(AddArrayToStackNoPart(nullptr, "a", 1), -1);
    EXPECT_EQ(GetArrayFromStack(nullptr, buf, 1), -1);
    // The pop reports null as -3 because -1 and -2 already mean an excessive count and a capacity
    // below one.
    EXPECT_EQ(GetFromStack(nullptr, &c), -3);
    EXPECT_EQ(GetParOfStack(nullptr, 0), -3);
}

TEST(StackLayout, FieldsAtFixedOffsets) {
    static_assert(sizeof(StackBlock) == 8);
    static_assert(offsetof(StackBlock, count) == 0);
    static_assert(offsetof(StackBlock, capacity) == 4);
    // The cells start exactly where the 8-byte header ends, so they add nothing to sizeof and the
    // characters follow in the same block.
    static_assert(offsetof(StackBlock, cells) == 8);

    Stack s(static_cast<StackBlock*>(CreateStack(4)));
    AddArrayToStack(s.get(), "pqr", 3);
    const auto* raw = reinterpret_cast<const unsigned char*>(s.get());
    std::int32_t count, capacity;
    // Copied out of the raw bytes instead of read through the struct, so the check does not depend
    // on the field declarations it is meant to confirm.
    std::memcpy(&count, raw, 4);
    std::memcpy(&capacity, raw + 4, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 8), 3), "pqr");
}

}  // namespace
