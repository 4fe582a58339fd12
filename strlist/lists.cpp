// Handles, creating, appending, reading and replacing elements by position.
#include "store.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace strlist {

namespace {

// Records that ADDStrP1 made on an empty chain and no list has adopted yet;
// while there are none, no list needs to look behind its last record.
size_t orphans = 0;

void adopt(List& list, Record* r) {
    if (!r->list) --orphans;
    r->list = &list;
}

}  // namespace

void note_orphan() {
    ++orphans;
}
void drop_orphan() {
    --orphans;
}

void List::clear() {
    // Every record of the chain, also those a caller linked behind the last.
    for (Record* r = head; r;) {
        Record* n = next_of(r);
        if (!r->list) --orphans;
        free_record(r);
        r = n;
    }
    head = nullptr;
    index.release();
}

// Takes in the records a caller linked behind the last one (ADDStrP1 on an
// empty chain, which the store cannot attribute to a list when it happens).
bool sync(List& list) {
    Record* tail = orphans ? list.tail() : nullptr;
    for (Record* r = tail ? next_of(tail) : nullptr; r; r = next_of(r)) {
        if (!list.index.push_back(r)) return false;
        adopt(list, r);
    }
    return true;
}

namespace {
// Handle h names list h - 1 of the table: chunks of lists that never move,
// since records point to their list. Freed handles are reused.
constexpr size_t kChunk = 1024;
std::vector<std::unique_ptr<List[]>> chunks;
size_t used = 0;  // slots handed out so far
std::vector<int> free_handles;

List& entry(int handle) {
    size_t i = static_cast<size_t>(handle) - 1;
    return chunks[i / kChunk][i % kChunk];
}

List* slot(int handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > used) return nullptr;
    List& list = entry(handle);
    return list.alive ? &list : nullptr;
}

}  // namespace

List* find_list(int handle) {
    List* list = slot(handle);
    return list && sync(*list) ? list : nullptr;
}

Record* record_at(int handle, int position) {
    List* list = find_list(handle);
    if (!list || position < 0 || static_cast<size_t>(position) >= list->index.size()) return nullptr;
    return list->index[static_cast<size_t>(position)];
}

namespace {

// A new empty list's handle; 0 when none can be had.
int new_list() {
    int handle;
    if (!free_handles.empty()) {
        handle = free_handles.back();
        free_handles.pop_back();
    } else {
        if (used >= static_cast<size_t>(INT_MAX)) return 0;
        try {
            if (used == chunks.size() * kChunk) chunks.push_back(std::make_unique<List[]>(kChunk));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        handle = static_cast<int>(++used);
    }
    entry(handle).alive = true;
    return handle;
}

void delete_list(int handle) {
    List& list = entry(handle);
    list.clear();
    list.alive = false;
    try {
        free_handles.push_back(handle);
    } catch (const std::bad_alloc&) {
        // Without room the handle is simply not reused.
    }
}

// Appends a copy of the bytes as the last element of an up-to-date list.
bool append(List& list, const void* data, int length) {
    Record* r = new_record(data, length);
    if (!r) return false;
    Record* tail = list.tail();
    if (!list.index.push_back(r)) {
        free_record(r);
        return false;
    }
    r->list = &list;
    if (tail)
        tail->next = r;
    else
        list.head = r;
    return true;
}

int text_length(const char* text) {
    size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

}  // namespace

}  // namespace strlist

using namespace strlist;

extern "C" {

int CRbegStrP1(const void* data, int length) {
    if (!valid_bytes(data, length)) return 0;
    int handle = new_list();
    if (!handle) return 0;
    if (append(entry(handle), data, length)) return handle;
    delete_list(handle);
    return 0;
}

int CRbegStrP(const char* text) {
    return text ? CRbegStrP1(text, text_length(text)) : 0;
}

int DELallStrP(int handle) {
    if (!slot(handle)) return 0;
    delete_list(handle);
    return 1;
}

int ADDendStrP1(int handle, const void* data, int length) {
    if (!valid_bytes(data, length)) return 0;
    List* list = find_list(handle);
    return list && append(*list, data, length) ? 1 : 0;
}

int ADDendStrP(int handle, const char* text) {
    return text ? ADDendStrP1(handle, text, text_length(text)) : 0;
}

int LenStrP(int handle) {
    List* list = find_list(handle);
    return list ? static_cast<int>(list->index.size()) : 0;
}

int READonPosStrP(int handle, int position, char* buffer) {
    Record* r = buffer ? record_at(handle, position) : nullptr;
    if (!r) return 0;
    std::memcpy(buffer, r->data, std::strlen(r->data) + 1);
    return 1;
}

int READonPosStrP1(int handle, int position, void* buffer, int length) {
    Record* r = buffer && length >= 0 ? record_at(handle, position) : nullptr;
    if (!r) return 0;
    size_t n = static_cast<size_t>(length < r->length ? length : r->length);
    std::memcpy(buffer, r->data, n);
    std::memset(static_cast<char*>(buffer) + n, 0, static_cast<size_t>(length) - n);
    return 1;
}

int REPStrP1(int handle, const void* data, int position, int length) {
    Record* r = valid_bytes(data, length) ? record_at(handle, position) : nullptr;
    return r && set_content(*r, data, length) ? 1 : 0;
}

int REPStrP(int handle, const char* text, int position) {
    return text ? REPStrP1(handle, text, position, text_length(text)) : 0;
}

int ChangeP1(int handle, int position1, int position2) {
    Record* a = record_at(handle, position1);
    Record* b = record_at(handle, position2);
    return a && b && (a == b || swap_contents(*a, *b)) ? 1 : 0;
}

}  // extern "C"
