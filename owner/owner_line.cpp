// Owner line: the registered name, then the record's three words.
#include "owner.h"

namespace owner {

std::string owner_line(const std::optional<std::string>& name, const Record& record) {
    std::string line;
    if (name) line += *name + ' ';
    for (const std::string& word : record.words) line += word + ' ';
    return line;
}

}  // namespace owner
