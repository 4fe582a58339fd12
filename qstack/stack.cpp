// Character stack in one heap block (layout in qstack.h).
#include <algorithm>
#include <cstdlib>

#include "qstack.h"

namespace {

// Cells not yet filled.
int room(const StackBlock& s) {
    // Negative when count exceeds capacity: count 5 with capacity 3 gives -2, so even a request
    // for 0 characters does not fit.
    return s.capacity - s.count;
}

}  // namespace

extern "C" {

void* CreateStack(int capacity) {
    // A negative capacity allocates the header alone but is stored as given. AddToStack then
    // answers 2 (count 0 is above -4), while capacity 0 answers 1.
    auto* s = static_cast<StackBlock*>(std::malloc(sizeof(StackBlock) + std::max(capacity, 0)));
    if (!s) return nullptr;
    s->count = 0;
    s->capacity = capacity;
    return s;
}

int DeleteStack(void* block) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -1;
    std::free(stack);
    return 0;
}

int AddToStack(void* block, char c) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -1;
    if (stack->count == stack->capacity) return 1;
    if (stack->count > stack->capacity) return 2;
    stack->cells[stack->count++] = c;
    return 0;
}

int AddArrayToStack(void* block, const char* chars, int n) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -1;
    int pushed = 0;
    while (pushed < n && AddToStack(stack, chars[pushed]) == 0) ++pushed;
    return pushed;
}

int AddArrayToStackNoPart(void* block, const char* chars, int n) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -1;
    // Checking the room first means no push below can be refused halfway, which would leave a part
    // of the characters on the stack.
    if (room(*stack) < n) return -2;
    return AddArrayToStack(stack, chars, n);
}

int GetFromStack(void* block, char* c) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -3;
    if (stack->capacity < 1) return -2;
    if (stack->count > stack->capacity) return -1;
    if (stack->count == 0) return 1;
    *c = stack->cells[--stack->count];
    return 0;
}

int GetArrayFromStack(void* block, char* buffer, int n) {
    auto* stack = static_cast<StackBlock*>(block);
    if (!stack) return -1;
    // The top goes last, so the buffer ends up in push order.
    int popped = 0;
    // With "abcde" held and n = 2, place 1 gets e and place 0 gets d, so the buffer reads "de". A
    // negative n or an empty stack skips the loop.
    for (int place = std::min(stack->count, n) - 1; place >= 0; --place) {
        // A count above the capacity fails at the first pop, so the result is 0 and the block
        // stays unchanged.
        if (GetFromStack(stack, buffer + place) != 0) break;
        ++popped;
    }
    return popped;
}

int GetParOfStack(const void* block, int selector) {
    auto* stack = static_cast<const StackBlock*>(block);
    if (!stack) return -3;
    return selector == 0 ? stack->count : stack->capacity;
}

}  // extern "C"
