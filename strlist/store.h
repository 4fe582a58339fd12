// What the string list store keeps behind strlist.h; shared by its sources.
#pragma once

#include "strlist.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strlist {

struct List;

// A member record with the fields the store keeps behind the public ones.
// Its content lives in the room that follows it in the same allocation when
// it fits there (every record has room for at least kMinRoom - 1 bytes and a NUL), in
// a separate heap block otherwise.
struct Record : StrMember {
    List* list;     // owning list; null until a list has seen the record
    uint32_t room;  // bytes of the room behind the record, NUL included

    static constexpr uint32_t kMinRoom = 16;  // a 4-byte link, a short text
    char* in_place() { return reinterpret_cast<char*>(this + 1); }
    bool holds_in_place() { return data == in_place(); }
};

inline Record* next_of(const Record* r) {
    return static_cast<Record*>(r->next);
}

// A record holding a copy of length bytes and a NUL; null when out of memory.
Record* new_record(const void* data, int length);
void free_record(Record* r);
// Replaces a record's content (data may point into it); false when out of
// memory, with nothing changed. The record itself stays: chains point at it.
bool set_content(Record& r, const void* data, int length);
// Exchanges two records' contents; false when out of memory (nothing changed).
bool swap_contents(Record& a, Record& b);

// Positions to records: up to four in place (a tree node with two children
// needs no other block), more on the heap. Never throws.
class RecordIndex {
public:
    RecordIndex() = default;
    RecordIndex(const RecordIndex&) = delete;
    RecordIndex& operator=(const RecordIndex&) = delete;
    ~RecordIndex() { release(); }

    size_t size() const { return size_; }
    Record* operator[](size_t i) const { return items_[i]; }
    Record** begin() const { return items_; }
    Record** end() const { return items_ + size_; }
    bool push_back(Record* r) { return insert(size_, r); }  // false when out of memory
    bool insert(size_t at, Record* r);                      // false when out of memory
    void erase(size_t at);
    void release();  // back to the empty, in-place state

private:
    Record** items_ = local_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 4;
    Record* local_[4];
};

// One list: the chain of its records from `head`, and a positional index over
// it that every operation keeps up to date. One cache line.
struct alignas(64) List {
    bool alive = false;  // the slot holds a list (handles are reused)
    Record* head = nullptr;
    RecordIndex index;  // records by position

    // The last record.
    Record* tail() const { return index.size() ? index[index.size() - 1] : nullptr; }

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { clear(); }
    void clear();  // frees every record; the list is then empty
};

// True when (data, length) describes bytes the store may copy.
inline bool valid_bytes(const void* data, int length) {
    return length >= 0 && (data || length == 0);
}

// Counting records made on an empty chain until a list adopts them.
void note_orphan();
void drop_orphan();

// The list under a handle, with any records a caller linked behind its last
// one taken in; null for none, or when there is no memory to take them in.
List* find_list(int handle);
// Takes in the records a caller linked behind the list's last; false when
// there is no memory for them.
bool sync(List& list);

// The record at a position of a list; null for none.
Record* record_at(int handle, int position);

}  // namespace strlist
