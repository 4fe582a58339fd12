// Ring queue of characters in one heap block (layout in qstack.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

int next(const QueueBlock& q, int pos) {
    return pos + 1 == q.capacity ? 0 : pos + 1;
}
int before(const QueueBlock& q, int pos) {
    return pos == 0 ? q.capacity - 1 : pos - 1;
}

// While the full flag is set the oldest character sits just before read_pos.
int oldest(const QueueBlock& q) {
    return q.full ? before(q, q.read_pos) : q.read_pos;
}

// The checks that come before taking or looking, in their order.
int readable(const QueueBlock* q) {
    if (!q) return -3;
    if (q->capacity < 1) return -2;
    if (q->write_pos == q->read_pos) return -1;
    return 0;
}

// Stores c at the write position; when that reaches the read position the
// queue has become full, or was full and its oldest character is gone.
int store(QueueBlock* q, char c) {
    q->cells[q->write_pos] = c;
    q->write_pos = next(*q, q->write_pos);
    if (q->write_pos == q->read_pos) {
        q->read_pos = next(*q, q->read_pos);
        q->full = 1;
    }
    return 0;
}

}  // namespace

int qstack::held(const QueueBlock& q) {
    int distance = q.write_pos - q.read_pos;
    if (distance < 0) distance += q.capacity;
    return distance + q.full;
}

extern "C" {

void* CreateQueue(int capacity) {
    auto* q = static_cast<QueueBlock*>(std::malloc(sizeof(QueueBlock) + std::max(capacity, 0)));
    if (!q) return nullptr;
    q->read_pos = 0;
    q->write_pos = 0;
    q->capacity = capacity;
    q->full = 0;
    return q;
}

int DeleteQueue(void* block) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    std::free(queue);
    return 0;
}

int AddToQueue(void* block, char c) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    if (queue->capacity < 1) return -2;
    return store(queue, c);
}

int AddToQueueNoErase(void* block, char c) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    if (queue->capacity < 1) return -2;
    if (queue->full) return 1;
    return store(queue, c);
}

int AddArrayToQueueNoErase(void* block, const char* chars, int n) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    int added = 0;
    while (added < n && AddToQueueNoErase(queue, chars[added]) == 0) ++added;
    return added;
}

int GetFromQueue(void* block, char* c) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (int code = readable(queue)) return code;
    if (queue->full) {
        *c = queue->cells[before(*queue, queue->read_pos)];
        queue->full = 0;
    } else {
        *c = queue->cells[queue->read_pos];
        queue->read_pos = next(*queue, queue->read_pos);
    }
    return 0;
}

int GetStringFromQueue(void* block, char* buffer) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    int taken = 0;
    while (GetFromQueue(queue, buffer + taken) == 0) ++taken;
    buffer[taken] = '\0';
    return 0;
}

int GetArrayFromQueue(void* block, char* buffer, int n) {
    auto* queue = static_cast<QueueBlock*>(block);
    if (!queue) return -1;
    int taken = 0;
    for (; taken < n; ++taken) {
        if (GetFromQueue(queue, buffer + taken) != 0) {
            buffer[taken] = '\0';
            break;
        }
    }
    return taken;
}

int LookArrayInQueue(const void* block, char* buffer, int n) {
    auto* queue = static_cast<const QueueBlock*>(block);
    if (int code = readable(queue)) return code;
    int count = qstack::held(*queue);
    if (n >= 0) count = std::min(count, n);
    // The held characters run from the oldest cell to the end of the area,
    // then on from cell 0.
    int start = oldest(*queue);
    int first = std::min(count, queue->capacity - start);
    std::memcpy(buffer, queue->cells + start, first);
    std::memcpy(buffer + first, queue->cells, count - first);
    buffer[count] = '\0';
    return 0;
}

int LookStringInQueue(const void* block, char* buffer) {
    return LookArrayInQueue(block, buffer, -1);
}

int GetLengthOfQueue(const void* block) {
    auto* queue = static_cast<const QueueBlock*>(block);
    return queue ? queue->capacity : -3;
}

int GetParOfQueue(const void* block, int selector) {
    auto* queue = static_cast<const QueueBlock*>(block);
    if (!queue) return -3;
    switch (selector) {
        case 0:
            return queue->read_pos;
        case 1:
            return queue->write_pos;
        default:
            return selector > 2 ? queue->full : queue->capacity;
    }
}

}  // extern "C"
