// Member records and chains: finding a record, inserting and removing members.
#include "store.h"

#include <new>

using namespace strlist;

extern "C" {

StrMember *SEEKMemberP(int handle, int position) { return record_at(handle, position); }

int ADDStrP1(StrMember **chain, const void *data, int position, int length) {
    if (!chain || position < 0 || !valid_bytes(data, length)) return 0;
    auto *first = static_cast<Record *>(*chain);
    Record *prev = nullptr;  // the record the new one follows; null for the front
    if (position > 0) {
        prev = first;
        for (int i = 1; prev && i < position; ++i) prev = next_of(prev);
        if (!prev) return 0;
    }
    Record *r = new_record(data, length);
    if (!r) return 0;
    // An empty chain gives no list to attribute the record to; the list adopts
    // it once the caller has linked it in (see sync in lists.cpp).
    List *list = first ? first->list : nullptr;
    r->list = list;
    if (prev) {
        r->next = prev->next;
        prev->next = r;
    } else {
        r->next = first;
        *chain = r;
        if (list && list->head == first) list->head = r;
    }
    if (list)
        list->stale = true;
    else
        note_orphan();
    return 1;
}

int DELStrP(StrMember **chain, int position) {
    if (!chain || !*chain || position < 0) return 0;
    Record *prev = nullptr;
    auto *r = static_cast<Record *>(*chain);
    for (int i = 0; i < position; ++i) {
        prev = r;
        r = next_of(r);
        if (!r) return 0;
    }
    List *list = r->list;
    if (list) {
        // Room first, so that a failure changes nothing.
        try {
            if (!list->deleted) list->deleted = std::make_unique<std::vector<Record *>>();
            auto &deleted = *list->deleted;
            if (deleted.size() == deleted.capacity()) deleted.reserve(deleted.empty() ? 4 : 2 * deleted.size());
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    if (prev)
        prev->next = r->next;
    else
        *chain = r->next;
    if (!list) {
        drop_orphan();
        free_record(r);
        return 1;
    }
    // Kept until the list's next rebuild: the record before the chain may
    // still link to it until the caller relinks.
    if (list->head == r) list->head = next_of(r);
    r->dead = true;
    list->deleted->push_back(r);
    list->stale = true;
    return 1;
}

}  // extern "C"
