// Row storage of the writer: rows in the order they came, as statement text
// (the default mode) or as bindable Pack1 values (the bulk mode).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer.h"

namespace db {

// One row as the bulk mode binds it (row-wise binding: every field and
// length is found at the same offset in the next row).
struct BulkRow {
    char date[11];
    char source[16];
    char destination[16];
    char name[8];
    char source_port[8];
    char destination_port[8];
    unsigned long date_length, source_length, destination_length, name_length, source_port_length,
        destination_port_length;
    int length, protocol;
};

BulkRow bulk_row(const Pack1Row& row);

// Rows in the order they came, the first `done` of them finished. The
// default mode keeps each statement followed by ";" in text; bulk keeps
// bindable rows.
struct Batch {
    std::string text;
    std::vector<std::uint32_t> starts;  // where each statement begins in text
    std::vector<BulkRow> bulk;
    std::size_t done = 0;
    std::chrono::steady_clock::time_point first;

    std::size_t size() const { return std::max(starts.size(), bulk.size()); }
    std::size_t pending() const { return size() - done; }
    std::size_t end_of(std::size_t row) const { return row + 1 < starts.size() ? starts[row + 1] : text.size(); }
    // The statement of row `row`, without its ";".
    std::string_view statement(std::size_t row) const {
        return std::string_view(text).substr(starts[row], end_of(row) - starts[row] - 1);
    }
    // Queue bytes of rows [from, to).
    std::size_t bytes(std::size_t from, std::size_t to) const {
        if (!bulk.empty()) return (to - from) * sizeof(BulkRow);
        if (from == to) return 0;
        return end_of(to - 1) - starts[from] + (to - from) * sizeof(std::uint32_t);
    }
    void add(std::string_view statement) {
        starts.push_back(static_cast<std::uint32_t>(text.size()));
        text.append(statement).push_back(';');
    }
    void erase(std::size_t row);
};

// The queue bytes of a row of the default mode and of the bulk mode.
inline std::size_t text_row_bytes(std::string_view statement) {
    return statement.size() + 1 + sizeof(std::uint32_t);
}
constexpr std::size_t kBulkRowBytes = sizeof(BulkRow);

}  // namespace db
