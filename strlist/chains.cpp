// Member records and chains: finding a record, inserting and removing members.
#include "store.h"

#include <algorithm>

using namespace strlist;

namespace {

// The position of a chain's first record in its list (taken in up to date);
// false when there is no such position.
bool locate(List& list, Record* first, size_t& at) {
    if (!sync(list)) return false;
    at = static_cast<size_t>(std::find(list.index.begin(), list.index.end(), first) - list.index.begin());
    return at < list.index.size();
}

// The record before number `position` of a chain that no list has taken in
// yet (null for the front), in `prev`; false when the chain is too short.
bool walk_to(Record* first, int position, Record*& prev) {
    prev = nullptr;
    if (position == 0) return true;
    prev = first;
    for (int i = 1; prev && i < position; ++i) prev = next_of(prev);
    return prev != nullptr;
}

}  // namespace

extern "C" {

StrMember* SEEKMemberP(int handle, int position) {
    return record_at(handle, position);
}

int ADDStrP1(StrMember** chain, const void* data, int position, int length) {
    if (!chain || position < 0 || !valid_bytes(data, length)) return 0;
    auto* first = static_cast<Record*>(*chain);
    if (List* list = first ? first->list : nullptr) {
        // A chain within a list: the index gives the neighbours, and the store
        // links the record before the chain itself.
        size_t at;
        if (!locate(*list, first, at)) return 0;
        at += static_cast<size_t>(position);
        if (at > list->index.size()) return 0;
        Record* r = new_record(data, length);
        if (!r) return 0;
        if (!list->index.insert(at, r)) {
            free_record(r);
            return 0;
        }
        r->list = list;
        r->next = at + 1 < list->index.size() ? list->index[at + 1] : nullptr;
        if (at > 0)
            list->index[at - 1]->next = r;
        else
            list->head = r;
        if (position == 0) *chain = r;
        return 1;
    }
    // An empty chain, or one no list has taken in yet: the records stay
    // unattributed until a list finds them linked behind its last record.
    Record* prev;
    if (!walk_to(first, position, prev)) return 0;
    Record* r = new_record(data, length);
    if (!r) return 0;
    if (prev) {
        r->next = prev->next;
        prev->next = r;
    } else {
        r->next = first;
        *chain = r;
    }
    note_orphan();
    return 1;
}

int DELStrP(StrMember** chain, int position) {
    if (!chain || !*chain || position < 0) return 0;
    auto* first = static_cast<Record*>(*chain);
    if (List* list = first->list) {
        size_t at;
        if (!locate(*list, first, at)) return 0;
        at += static_cast<size_t>(position);
        if (at >= list->index.size()) return 0;
        Record* r = list->index[at];
        if (at > 0)
            list->index[at - 1]->next = r->next;
        else
            list->head = next_of(r);
        if (position == 0) *chain = r->next;
        list->index.erase(at);
        free_record(r);
        return 1;
    }
    Record* prev;
    if (!walk_to(first, position, prev) || (prev && !prev->next)) return 0;
    Record* r = prev ? next_of(prev) : first;
    if (prev)
        prev->next = r->next;
    else
        *chain = r->next;
    drop_orphan();
    free_record(r);
    return 1;
}

}  // extern "C"
