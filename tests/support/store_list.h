// A list of the string list store owned by a test, for the tests of the
// libraries built on the store.
#pragma once

#include "strlist.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Deletes its list at the end of the test; reads as the list's handle.
struct List {
    int h = 0;

    explicit List(int handle = 0) : h(handle) {}
    // A new list of the elements in order, each stored as its bytes (NULs
    // included); no elements give a list that has none.
    explicit List(const std::vector<std::string>& elements) {
        h = elements.empty() ? CRbegStrP("") : CRbegStrP1(elements[0].data(), static_cast<int>(elements[0].size()));
        EXPECT_NE(h, 0) << "the store made no list";
        for (size_t i = 1; i < elements.size(); ++i)
            EXPECT_EQ(ADDendStrP1(h, elements[i].data(), static_cast<int>(elements[i].size())), 1) << "element " << i;
        if (elements.empty()) {  // unlink the placeholder element
            StrMember* first = SEEKMemberP(h, 0);
            DELStrP(&first, 0);
        }
    }
    ~List() { DELallStrP(h); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    operator int() const { return h; }
};

}  // namespace testsupport
