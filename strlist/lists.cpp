// Handles, creating, appending, reading and replacing elements by position.
#include "store.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace strlist {

Record *new_record(const void *data, int length) {
    auto *r = new (std::nothrow) Record;
    if (!r) return nullptr;
    r->data = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!r->data) {
        delete r;
        return nullptr;
    }
    if (length > 0) std::memcpy(r->data, data, static_cast<size_t>(length));
    r->data[length] = '\0';
    r->length = length;
    r->next = nullptr;
    return r;
}

void free_record(Record *r) {
    std::free(r->data);
    delete r;
}

// Replaces a record's bytes, keeping the record itself (chains point at it).
// The new copy is made first, so data may point into the old content.
static bool set_content(Record &r, const void *data, int length) {
    auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy) return false;
    if (length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
    copy[length] = '\0';
    std::free(r.data);
    r.data = copy;
    r.length = length;
    return true;
}

List::~List() {
    // Every record reachable from head that is not dead, then the dead ones.
    for (Record *r = head; r;) {
        Record *n = next_of(r);
        if (!r->dead) free_record(r);
        r = n;
    }
    for (Record *r : deleted) free_record(r);
}

// Walks the chain from head anew: records the index, adopts records linked in
// by callers, and drops dead records still linked (a caller that deleted the
// first record of a chain but has not relinked its predecessor yet).
static void rebuild(List &list) {
    list.index.clear();
    Record *prev = nullptr;
    for (Record *r = list.head; r;) {
        Record *n = next_of(r);
        if (r->dead) {
            if (prev)
                prev->next = n;
            else
                list.head = n;
        } else {
            list.index.push_back(r);
            r->list = &list;
            prev = r;
        }
        r = n;
    }
    list.tail = prev;
    for (Record *r : list.deleted) free_record(r);
    list.deleted.clear();
    list.stale = false;
}

// Brings the index up to date after chain operations, or after a caller linked
// a new chain behind the last element (ADDStrP1 on an empty chain, which the
// store cannot attribute to a list when it happens).
static void sync(List &list) {
    if (list.stale) {
        rebuild(list);
        return;
    }
    for (Record *r = list.tail ? next_of(list.tail) : nullptr; r; r = next_of(r)) {
        list.index.push_back(r);
        r->list = &list;
        list.tail = r;
    }
}

namespace {
// Handle h names lists[h - 1]; freed handles are reused.
std::vector<std::unique_ptr<List>> lists;
std::vector<int> free_handles;
}  // namespace

List *find_list(int handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > lists.size()) return nullptr;
    List *list = lists[static_cast<size_t>(handle) - 1].get();
    if (list) sync(*list);
    return list;
}

static int add_list(std::unique_ptr<List> list) {
    if (!free_handles.empty()) {
        int handle = free_handles.back();
        free_handles.pop_back();
        lists[static_cast<size_t>(handle) - 1] = std::move(list);
        return handle;
    }
    if (lists.size() >= static_cast<size_t>(INT_MAX)) return 0;
    lists.push_back(std::move(list));
    return static_cast<int>(lists.size());
}

// Appends a copy of the bytes as the last element of an up-to-date list.
static bool append(List &list, const void *data, int length) {
    Record *r = new_record(data, length);
    if (!r) return false;
    try {
        list.index.push_back(r);
    } catch (const std::bad_alloc &) {
        free_record(r);
        return false;
    }
    r->list = &list;
    if (list.tail)
        list.tail->next = r;
    else
        list.head = r;
    list.tail = r;
    return true;
}

Record *record_at(int handle, int position) {
    List *list = find_list(handle);
    if (!list || position < 0 || static_cast<size_t>(position) >= list->index.size()) return nullptr;
    return list->index[static_cast<size_t>(position)];
}

static int text_length(const char *text) {
    size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

// Runs an operation that may run out of memory while an index grows.
template <class F>
static int guarded(F f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

}  // namespace strlist

using namespace strlist;

extern "C" {

int CRbegStrP1(const void *data, int length) {
    if (!valid_bytes(data, length)) return 0;
    return guarded([&] {
        auto list = std::make_unique<List>();
        return append(*list, data, length) ? add_list(std::move(list)) : 0;
    });
}

int CRbegStrP(const char *text) { return text ? CRbegStrP1(text, text_length(text)) : 0; }

int DELallStrP(int handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > lists.size()) return 0;
    auto &slot = lists[static_cast<size_t>(handle) - 1];
    if (!slot) return 0;
    slot.reset();
    guarded([&] {
        free_handles.push_back(handle);  // without room the handle is simply not reused
        return 1;
    });
    return 1;
}

int ADDendStrP1(int handle, const void *data, int length) {
    if (!valid_bytes(data, length)) return 0;
    return guarded([&] {
        List *list = find_list(handle);
        return list && append(*list, data, length) ? 1 : 0;
    });
}

int ADDendStrP(int handle, const char *text) { return text ? ADDendStrP1(handle, text, text_length(text)) : 0; }

int LenStrP(int handle) {
    return guarded([&] {
        List *list = find_list(handle);
        return list ? static_cast<int>(list->index.size()) : 0;
    });
}

int READonPosStrP(int handle, int position, char *buffer) {
    if (!buffer) return 0;
    return guarded([&] {
        Record *r = record_at(handle, position);
        if (!r) return 0;
        std::memcpy(buffer, r->data, std::strlen(r->data) + 1);
        return 1;
    });
}

int READonPosStrP1(int handle, int position, void *buffer, int length) {
    if (!buffer || length < 0) return 0;
    return guarded([&] {
        Record *r = record_at(handle, position);
        if (!r) return 0;
        auto n = static_cast<size_t>(std::min(length, r->length));
        std::memcpy(buffer, r->data, n);
        std::memset(static_cast<char *>(buffer) + n, 0, static_cast<size_t>(length) - n);
        return 1;
    });
}

int REPStrP1(int handle, const void *data, int position, int length) {
    if (!valid_bytes(data, length)) return 0;
    return guarded([&] {
        Record *r = record_at(handle, position);
        return r && set_content(*r, data, length) ? 1 : 0;
    });
}

int REPStrP(int handle, const char *text, int position) {
    return text ? REPStrP1(handle, text, position, text_length(text)) : 0;
}

int ChangeP1(int handle, int position1, int position2) {
    return guarded([&] {
        Record *a = record_at(handle, position1);
        Record *b = record_at(handle, position2);
        if (!a || !b) return 0;
        std::swap(a->data, b->data);
        std::swap(a->length, b->length);
        return 1;
    });
}

}  // extern "C"
