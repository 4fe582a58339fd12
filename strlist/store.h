// What the string list store keeps behind strlist.h; shared by its sources.
#pragma once

#include "strlist.h"

#include <vector>

namespace strlist {

struct List;

// A member record with the fields the store keeps behind the public ones.
struct Record : StrMember {
    List *list = nullptr;  // owning list; null until the list has seen the record
    bool dead = false;     // unlinked by DELStrP, freed at the list's next rebuild
};

inline Record *next_of(const Record *r) { return static_cast<Record *>(r->next); }

// One list: the chain from `head`, and a positional index over it. Chain
// operations mark the index stale; sync() brings it up to date.
struct List {
    Record *head = nullptr;
    Record *tail = nullptr;        // last record the index knows
    std::vector<Record *> index;   // records by position, valid unless stale
    std::vector<Record *> deleted; // dead records awaiting the next rebuild
    bool stale = false;

    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List();
};

// True when (data, length) describes bytes the store may copy.
inline bool valid_bytes(const void *data, int length) { return length >= 0 && (data || length == 0); }

// A record holding a copy of length bytes and a NUL; null when out of memory.
Record *new_record(const void *data, int length);
void free_record(Record *r);

// The list under a handle, its index up to date; null for none. May throw
// std::bad_alloc while rebuilding the index.
List *find_list(int handle);

// The record at a position of a list; null for none. May throw like find_list.
Record *record_at(int handle, int position);

}  // namespace strlist
