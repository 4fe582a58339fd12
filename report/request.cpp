// The request's values: groupings, formats, days and addresses, each checked.
#include <arpa/inet.h>

#include <chrono>
#include <iterator>

#include "report.h"

namespace report {

namespace {

// Turns option texts into checked values, with nullopt as the one answer to anything unacceptable,
// so callers word the messages. Keys and formats are looked up by exact, case-sensitive name in
// small tables; days and addresses come back as text, ready to be bound in the statement.
struct Named {
    const char* name;
    Key key;
};
constexpr Named kKeys[] = {
    {"owner", Key::owner},       {"address", Key::address}, {"day", Key::day},
    {"protocol", Key::protocol}, {"port", Key::port},
};

// Must keep the order of the Format enumerators, because parse_format casts the index to a Format.
constexpr const char* kFormats[] = {"text", "csv", "json", "html"};

std::optional<Key> find_key(std::string_view name) {
    for (const Named& k : kKeys)
        if (name == k.name) return k.key;
    return std::nullopt;
}

// Exactly n decimal digits; their value.
std::optional<int> digits(std::string_view text, std::size_t n) {
    // The callers' lengths of 2 and 4 also keep the value far below int's limit.
    if (text.size() != n) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

const char* key_name(Key key) {
    for (const Named& k : kKeys)
        if (k.key == key) return k.name;
    return "?";
}

std::optional<std::vector<Key>> parse_grouping(std::string_view text) {
    std::vector<Key> by;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma, substr takes all that is left. A trailing comma, as in "owner,", leaves
        // an empty name, which is refused.
        const std::optional<Key> key = find_key(text.substr(0, comma));
        if (!key) return std::nullopt;
        for (Key k : by)
            if (k == *key) return std::nullopt;
        by.push_back(*key);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Checked after the loop, so "owner,day,port" is read in full and then refused.
    if (by.size() > 2) return std::nullopt;
    return by;
}

std::optional<Format> parse_format(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (text == kFormats[i]) return static_cast<Format>(i);
    return std::nullopt;
}

std::optional<std::string> parse_day(std::string_view text) {
    // The length test comes first and makes the fixed positions below valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text.substr(0, 4), 4), month = digits(text.substr(5, 2), 2),
               day = digits(text.substr(8, 2), 2);
    if (!year || !month || !day || *year < 1000) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                          std::chrono::day(static_cast<unsigned>(*day))};
    // Rejects days the calendar lacks: 2023-02-29 fails, 2024-02-29 passes.
    if (!ymd.ok()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> parse_address(std::string_view text) {
    // inet_pton needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    char canonical[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, canonical, sizeof canonical);
    return std::string(canonical);
}

}  // namespace report
