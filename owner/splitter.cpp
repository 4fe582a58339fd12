// Address-list splitter: three word slots, emptied at every line feed.
#include "owner.h"

namespace owner {

namespace {
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
}  // namespace

bool AddressListSplitter::feed(char c) {
    if (complete_) {
        // A fresh line: words of an earlier line never leak into a shorter one.
        record_ = {};
        slot_ = 0;
        complete_ = false;
    }
    if (c == '\n') {
        // A CR LF line end: the CR went into the current word; it is no part of it.
        if (previous_ == '\r' && slot_ < 3) record_.words[slot_].pop_back();
        complete_ = true;
    } else if (is_blank(c)) {
        if (!is_blank(previous_) && slot_ < 3) ++slot_;
    } else if (slot_ < 3) {
        record_.words[slot_] += c;
    }
    previous_ = c;
    return complete_;
}

}  // namespace owner
