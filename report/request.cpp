// The request's values: groupings, formats, days, dates and addresses, each checked.
#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <iterator>

#include "report.h"

namespace report {

namespace {

// One row of the table that ties a grouping's spelling to its Key; find_key reads it by name,
// key_name by key.
struct Named {
    const char* name;
    Key key;
};
constexpr Named kKeys[] = {
    {"owner", Key::owner},     {"address", Key::address}, {"day", Key::day},       {"protocol", Key::protocol},
    {"port", Key::port},       {"service", Key::service}, {"remote", Key::remote}, {"hour", Key::hour},
    {"month", Key::month},     {"gateway", Key::gateway}, {"direction", Key::direction},
};

// The order must match enum Format: parse_format casts the index it finds straight to a Format, so
// swapping two names here would swap the formats.
constexpr const char* kFormats[] = {"text", "csv", "json", "html"};

std::optional<Key> find_key(std::string_view name) {
    for (const Named& k : kKeys)
        if (name == k.name) return k.key;
    return std::nullopt;
}

// Exactly n decimal digits (n 0: one or more); their value.
std::optional<long long> digits(std::string_view text, std::size_t n) {
    // The cap of nine digits keeps the value below 1,000,000,000, so the sum cannot overflow and
    // callers may narrow it to int once they have checked its range.
    if ((n && text.size() != n) || text.empty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string day_text(std::chrono::year_month_day d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return text;
}

bool has(const std::vector<Key>& by, Key key) {
    for (Key k : by)
        if (k == key) return true;
    return false;
}

}  // namespace

const char* key_name(Key key) {
    for (const Named& k : kKeys)
        if (k.key == key) return k.name;
    // Reached only by a Key without an entry in kKeys, so a new grouping needs its row there too.
    return "?";
}

bool is_period(Key key) {
    return key == Key::day || key == Key::hour || key == Key::month;
}

const char* source_table(Source source) {
    return source == Source::traffic ? "Traffic1" : "Pack1";
}

// To be asked before build_statement, which adds its t.DIR and t.GATEWAY conditions whatever the
// source; a Pack1 query has no table t. An unset source passes, as it is read as Traffic1.
const char* source_fault(const Request& r) {
    if (r.source != Source::packets) return nullptr;
    if (has(r.by, Key::direction) || r.direction)
        return "Pack1 holds only packets to the LAN, without their direction: directions need --source traffic";
    if (has(r.by, Key::gateway) || r.gateway) return "Pack1 has no gateway: gateways need --source traffic";
    if (has(r.by, Key::hour)) return "Pack1 holds days, not times: hours need --source traffic";
    return nullptr;
}

std::optional<std::vector<Key>> parse_grouping(std::string_view text) {
    std::vector<Key> by;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma, substr takes the whole rest. An empty piece, as in "owner,", matches no
        // name and refuses the whole text.
        const std::optional<Key> key = find_key(text.substr(0, comma));
        if (!key) return std::nullopt;
        // A repeated key is refused, which also ends the loop early on long input, before the
        // limit of two levels is checked.
        if (has(by, *key)) return std::nullopt;
        by.push_back(*key);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (by.size() > 2) return std::nullopt;
    return by;
}

std::optional<Format> parse_format(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (text == kFormats[i]) return static_cast<Format>(i);
    return std::nullopt;
}

// The text is returned unchanged once checked; utc_midnight in the statement cuts year, month and
// day out at these fixed positions.
std::optional<std::string> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text.substr(0, 4), 4), month = digits(text.substr(5, 2), 2),
               day = digits(text.substr(8, 2), 2);
    if (!year || !month || !day || *year < 1000) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)),
                                          std::chrono::month(static_cast<unsigned>(*month)),
                                          std::chrono::day(static_cast<unsigned>(*day))};
    // Catches days that fit the pattern but do not exist, such as 2023-02-29 or month 13.
    if (!ymd.ok()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> parse_date(std::string_view text, std::chrono::year_month_day today, bool end) {
    using namespace std::chrono;
    if (auto day = parse_day(text)) return day;
    const auto month_end = [&](year_month m) {
        return day_text(end ? year_month_day(m / last) : year_month_day(m / 1));
    };
    // Counting in days carries over month and year ends: yesterday of 2024-03-01 is 2024-02-29.
    const sys_days now{today};
    if (text == "today") return day_text(today);
    if (text == "yesterday") return day_text(year_month_day(now - days(1)));
    if (text == "this-month") return month_end(today.year() / today.month());
    // Subtracting from a year and month, without a day, borrows from the year: January 2024 gives
    // December 2023.
    if (text == "last-month") return month_end(today.year() / today.month() - months(1));
    // Three characters at least, so that "-d" is refused; for "-7d" the middle part is "7".
    if (text.size() >= 3 && text.front() == '-' && text.back() == 'd')
        if (auto n = digits(text.substr(1, text.size() - 2), 0); n && *n <= 100000) {
            const year_month_day d(now - days(*n));
            // Keeps the result within the years parse_day accepts.
            if (static_cast<int>(d.year()) >= 1000) return day_text(d);
        }
    return std::nullopt;
}

std::optional<std::string> parse_address(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    unsigned char bytes[16];
    char canonical[INET6_ADDRSTRLEN];
    for (int family : {AF_INET, AF_INET6})
        if (inet_pton(family, copy.c_str(), bytes) == 1) {
            inet_ntop(family, bytes, canonical, sizeof canonical);
            return std::string(canonical);
        }
    return std::nullopt;
}

std::optional<Prefix> parse_prefix(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    Prefix p;
    // An IPv4 address fills only the first four bytes; the loop below stops at bit 32 and leaves
    // the rest alone.
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
        p.v6 = false;
    } else if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
        p.v6 = true;
    } else {
        return std::nullopt;
    }
    const int family = p.v6 ? AF_INET6 : AF_INET;
    const long long bits = p.v6 ? 128 : 32;
    long long length = bits;
    if (slash != std::string_view::npos) {
        const auto n = digits(text.substr(slash + 1), 0);
        // Leading zeros pass within three characters: "/024" is 24, "/0024" is refused.
        if (!n || *n > bits || text.substr(slash + 1).size() > 3) return std::nullopt;
        length = *n;
    }
    // The first address clears the host bits, the last sets them.
    std::array<unsigned char, 16> first = bytes, last = bytes;
    for (long long bit = length; bit < bits; ++bit) {
        const auto mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        first[static_cast<std::size_t>(bit / 8)] &= static_cast<unsigned char>(~mask);
        last[static_cast<std::size_t>(bit / 8)] |= mask;
    }
    char shown[INET6_ADDRSTRLEN];
    inet_ntop(family, first.data(), shown, sizeof shown);
    p.first = shown;
    inet_ntop(family, last.data(), shown, sizeof shown);
    p.last = shown;
    p.single = length == bits;
    p.text = p.single ? p.first : p.first + "/" + std::to_string(length);
    return p;
}

}  // namespace report
