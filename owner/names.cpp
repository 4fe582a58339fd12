// Registered names: the User1 rows of many addresses in one statement.
//
// Why the first row of an address is the one the single statement returns
// first: with the table of sql/schema.sql (InnoDB, no primary key, KEY (IP))
// every row has a hidden row id that grows with each insert, the table is
// stored in row-id order, and the index on IP is ordered by (IP, row id).
// Whatever plan the server picks for "IP = ?" or "IP IN (...)" (a lookup or a
// range read in that index, or a scan of the table; for a long IN list also
// a semi-join that reads User1 by one of these), it reads the rows of one
// address in ascending row id, so both statements return them in the same
// order: oldest row first. The same holds with a primary key in place of the
// row id.
#include <algorithm>

#include "owner.h"

namespace owner {

namespace {

// A batch of n addresses uses the smallest of the sizes 1, 2, 4, ..., 512,
// kMaxAddresses that holds it, the spare parameters repeating an address, so
// that few statements are ever prepared.
std::size_t statement_size(std::size_t n) {
    std::size_t size = 1;
    while (size < n) size *= 2;
    return std::min(size, NameBatch::kMaxAddresses);
}

std::string statement_text(std::size_t size) {
    std::string text = "SELECT IP, NAME FROM User1 WHERE IP IN (?";
    for (std::size_t i = 1; i < size; ++i) text += ", ?";
    return text + ")";
}

}  // namespace

NameBatch::NameBatch(db::Connection& connection) : connection_(connection) {}
NameBatch::~NameBatch() = default;

bool NameBatch::look_up(std::span<const std::string_view> addresses) {
    names_.clear();
    if (addresses.empty()) return true;
    const std::size_t size = statement_size(addresses.size());
    std::unique_ptr<db::Statement>& statement = statements_[size];
    if (!statement) statement = std::make_unique<db::Statement>(connection_, statement_text(size));
    std::vector<std::string_view> parameters(addresses.begin(), addresses.end());
    parameters.resize(size, addresses.back());
    if (!statement->execute(parameters) || !statement->store()) return false;

    // Rows can be matched to addresses by their bytes only if the server
    // compares IP byte for byte (no case folding, no pad space).
    bool complete = statement->binary_text(0);
    db::Row row;
    while (complete) {
        const db::Statement::Fetch fetched = statement->fetch(row);
        if (fetched != db::Statement::Fetch::row) {
            complete = fetched == db::Statement::Fetch::end;
            break;
        }
        if (row.size() == 2 && row[0]) names_.try_emplace(std::move(*row[0]), std::move(row[1]));  // the first row
    }
    statement->release();
    if (!complete) names_.clear();
    return complete;
}

std::optional<std::string> NameBatch::name_of(const std::string& address) const {
    const auto found = names_.find(address);
    return found == names_.end() ? std::nullopt : found->second;
}

}  // namespace owner
