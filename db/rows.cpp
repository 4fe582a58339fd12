// Row storage: bindable rows, and rows taken out of a batch.
#include "rows.h"

#include <cstring>

namespace db {

namespace {

// Turns captured rows into the fixed-size form the bulk insert binds, and cuts one row out of a
// batch in either storage mode. Each text field takes at most N - 1 bytes and a terminator, so
// longer text is cut short without an error. The length kept beside it leaves the terminator out.
template <std::size_t N>
void copy_field(char (&field)[N], unsigned long& length, const char* text) {
    length = static_cast<unsigned long>(strnlen(text, N - 1));
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

BulkRow bulk_row(const Pack1Row& row) {
    BulkRow b;
    copy_field(b.date, b.date_length, row.date);
    copy_field(b.source, b.source_length, row.source);
    copy_field(b.destination, b.destination_length, row.destination);
    copy_field(b.name, b.name_length, row.name);
    copy_field(b.source_port, b.source_port_length, row.source_port);
    copy_field(b.destination_port, b.destination_port_length, row.destination_port);
    b.length = row.length;
    b.protocol = row.protocol;
    return b;
}

// Rows after the erased one move down by one index; done is left as it was.
void Batch::erase(std::size_t row) {
    if (!bulk.empty()) {
        bulk.erase(bulk.begin() + static_cast<std::ptrdiff_t>(row));
        return;
    }
    const std::size_t begin = starts[row], cut = end_of(row) - begin;
    text.erase(begin, cut);
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(row));
    // Later statements moved down with the text: for "A;BB;C;" with starts {0,2,5}, erasing row 1
    // cuts 3 bytes and leaves {0,2}.
    for (std::size_t i = row; i < starts.size(); ++i) starts[i] -= static_cast<std::uint32_t>(cut);
}

}  // namespace db
