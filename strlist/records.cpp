// Member records: allocation and content.
#include "store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace strlist {

Record* new_record(const void* data, int length) {
    // The block is rounded up the way malloc rounds it (16-byte steps less
    // its 8-byte header), so the slack becomes room for later content.
    size_t size = sizeof(Record) + std::max(static_cast<size_t>(length) + 1, size_t{Record::kMinRoom});
    size = ((size + 8 + 15) & ~size_t{15}) - 8;
    uint32_t room = static_cast<uint32_t>(size - sizeof(Record));
    void* block = std::malloc(size);
    if (!block) return nullptr;
    auto* r = new (block) Record;
    r->list = nullptr;
    r->room = room;
    r->next = nullptr;
    r->data = r->in_place();
    if (length > 0) std::memcpy(r->data, data, static_cast<size_t>(length));
    r->data[length] = '\0';
    r->length = length;
    return r;
}

void free_record(Record* r) {
    if (!r->holds_in_place()) std::free(r->data);
    r->~Record();
    std::free(r);
}

namespace {

// Where length bytes and a NUL go: the record's own room when they fit, else a
// new heap block (null when out of memory).
char* destination(Record& r, int length) {
    if (static_cast<uint32_t>(length) < r.room) return r.in_place();
    return static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
}

// Copies the content into its destination and lets go of the old block.
void commit(Record& r, char* to, const void* data, int length) {
    if (length > 0) std::memmove(to, data, static_cast<size_t>(length));
    to[length] = '\0';
    if (!r.holds_in_place() && r.data != to) std::free(r.data);
    r.data = to;
    r.length = length;
}

}  // namespace

bool set_content(Record& r, const void* data, int length) {
    char* to = destination(r, length);
    if (!to) return false;
    commit(r, to, data, length);
    return true;
}

bool swap_contents(Record& a, Record& b) {
    try {
        std::string first(a.data, static_cast<size_t>(a.length));
        char* to_a = destination(a, b.length);
        if (!to_a) return false;
        char* to_b = destination(b, a.length);
        if (!to_b) {
            if (to_a != a.in_place()) std::free(to_a);
            return false;
        }
        commit(a, to_a, b.data, b.length);
        commit(b, to_b, first.data(), static_cast<int>(first.size()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RecordIndex::insert(size_t at, Record* r) {
    if (size_ == capacity_) {
        if (capacity_ > UINT32_MAX / 2) return false;
        uint32_t capacity = capacity_ * 2;
        bool heap = items_ != local_;
        auto** items = static_cast<Record**>(std::realloc(heap ? items_ : nullptr, capacity * sizeof(Record*)));
        if (!items) return false;
        if (!heap) std::memcpy(items, local_, sizeof local_);
        items_ = items;
        capacity_ = capacity;
    }
    std::memmove(items_ + at + 1, items_ + at, (size_ - at) * sizeof(Record*));
    items_[at] = r;
    ++size_;
    return true;
}

void RecordIndex::erase(size_t at) {
    std::memmove(items_ + at, items_ + at + 1, (size_ - at - 1) * sizeof(Record*));
    --size_;
}

void RecordIndex::release() {
    if (items_ != local_) std::free(items_);
    items_ = local_;
    size_ = 0;
    capacity_ = 4;
}

}  // namespace strlist
