// Days as TO_DAYS() counts them, and the schema file: its statements and the
// tables it creates.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "dbadmin.h"

namespace dbadmin {

namespace {

// Converts between Unix time, dates and the server's day numbers, and reads an SQL schema into
// statements and table shapes. Dates go through from_civil and to_civil, which count from 1970,
// and this constant shifts them to the server's count; partition names are built on the same date
// text. For a schema, parse_schema lets split_statements strip comments and cut the text, then
// gives each CREATE TABLE to parse_create. All statements are kept in file order to be run, while
// the shapes describe only the tables.
constexpr Day kUnixEpoch = 719528;  // TO_DAYS('1970-01-01')

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
Day from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero; the shift by 399 makes it round down for negative years, so
    // yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m, d;
};
// The reverse of from_civil, through the same values: 11016 gives era 4, doe 146096, yoe 399, doy
// 365, and so 29 February 2000.
Civil to_civil(Day z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Without that, the last day of a 400-year
    // era, 146096, would come out as year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they get one year back.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The word must be given in lower case. The character after it must not be a letter or digit, so
// "KEY (Y)" starts with "key" but a column Keyword does not.
bool starts_with_word(std::string_view s, std::string_view word) {
    return s.size() >= word.size() && lower(s.substr(0, word.size())) == word &&
           (s.size() == word.size() || !std::isalnum(static_cast<unsigned char>(s[word.size()])));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string unquote(std::string_view s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// The statements of an SQL text: split at semicolons outside quotes, with
// "-- " and "#" comments to the line's end and /* */ comments removed.
std::optional<std::vector<std::string>> split_statements(std::string_view text, std::string* error) {
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A quoted run is copied whole, so a semicolon or comment sign inside it has no effect. A
        // doubled quote reads as two runs side by side and comes out unchanged.
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t end = text.find(c, i + 1);
            if (end == std::string_view::npos) {
                *error = "unterminated quote";
                return std::nullopt;
            }
            current.append(text.substr(i, end - i + 1));
            i = end;
        } else if ((c == '-' && text.substr(i, 2) == "--" &&
                    (i + 2 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 2])))) ||
                   c == '#') {
            // Stops just before the newline, as the loop adds one. With no newline left, i ends at
            // the last character and the loop finishes.
            i = std::min(text.find('\n', i), text.size()) - 1;
            if (i + 1 < text.size()) current += ' ';
        } else if (c == '/' && text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) {
                *error = "unterminated comment";
                return std::nullopt;
            }
            i = end + 1;
            // The space keeps the words on either side of the comment apart.
            current += ' ';
        } else if (c == ';') {
            if (!trim(current).empty()) out.emplace_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last statement needs no semicolon.
    if (!trim(current).empty()) out.emplace_back(trim(current));
    return out;
}

// The parts of a parenthesised list split at its top-level commas.
std::vector<std::string_view> split_list(std::string_view body) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '(') ++depth;
        if (body[i] == ')') --depth;
        if (body[i] == ',' && depth == 0) {
            parts.push_back(trim(body.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trim(body.substr(start)));
    return parts;
}

// Expects a statement that parse_schema has matched as "create table", since it cuts off that many
// characters unchecked.
std::optional<TableShape> parse_create(std::string_view statement, std::string* error) {
    TableShape table;
    std::string_view rest = statement.substr(std::string_view("CREATE TABLE").size());
    rest = trim(rest);
    if (starts_with_word(rest, "if not exists")) rest = trim(rest.substr(13));
    const std::size_t open = rest.find('(');
    // The last parenthesis closes the list, as types such as VARCHAR(15) bring their own.
    const std::size_t close = rest.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        *error = "a CREATE TABLE without a column list";
        return std::nullopt;
    }
    table.name = unquote(rest.substr(0, open));
    for (std::string_view part : split_list(rest.substr(open + 1, close - open - 1))) {
        if (starts_with_word(part, "primary")) {
            const std::size_t a = part.find('('), b = part.find(')');
            if (a == std::string_view::npos || b == std::string_view::npos) {
                *error = table.name + ": a PRIMARY KEY without columns";
                return std::nullopt;
            }
            for (std::string_view column : split_list(part.substr(a + 1, b - a - 1)))
                table.primary_key.push_back(unquote(column));
        } else if (starts_with_word(part, "key") || starts_with_word(part, "unique") ||
                   starts_with_word(part, "index") || starts_with_word(part, "constraint") ||
                   starts_with_word(part, "foreign")) {
            // Other keys and constraints are no columns and are not recorded.
            continue;
        } else {
            const std::size_t space = part.find_first_of(" \t\n");
            if (space == std::string_view::npos) {
                *error = table.name + ": a column without a type";
                return std::nullopt;
            }
            const std::string_view type = trim(part.substr(space));
            // Ends the type at a blank or parenthesis, so VARCHAR(15) is kept as "varchar" without
            // its length.
            const std::size_t end = type.find_first_of(" \t\n(");
            Column column{unquote(part.substr(0, space)), lower(type.substr(0, end))};
            // A key may also be declared on the column itself, as in "K CHAR(3) NOT NULL PRIMARY
            // KEY".
            if (lower(type).find("primary key") != std::string::npos) table.primary_key.push_back(column.name);
            table.columns.push_back(std::move(column));
        }
    }
    std::string options = lower(rest.substr(close + 1));
    if (const std::size_t at = options.find("engine"); at != std::string::npos) {
        // Found in the lower-case copy but cut from the original at the same offset, so "InnoDB"
        // keeps its case. The engine stays empty when none is named.
        std::string_view after = trim(std::string_view(rest).substr(close + 1 + at + 6));
        if (!after.empty() && after.front() == '=') after = trim(after.substr(1));
        table.engine = std::string(after.substr(0, after.find_first_of(" \t\n")));
    }
    return table;
}

}  // namespace

// Rounds down before 1970 too: second -1 gives day -1, 1969-12-31, where plain division would give
// day 0.
Day day_of(std::int64_t unix_seconds) {
    const std::int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
    return days + kUnixEpoch;
}

std::string date_text(Day day) {
    const Civil c = to_civil(day - kUnixEpoch);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
    return text;
}

std::string partition_name(Day day) {
    std::string text = date_text(day);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return "p" + text;
}

// The length rules out "2026-1-01", and tail any character after the day. Writing the day back
// catches the rest: 2026-02-30 counts on to 2 March, whose text differs.
std::optional<Day> parse_date(std::string_view text) {
    unsigned y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string s(text);
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 ||
        d < 1 || d > 31)
        return std::nullopt;
    const Day day = from_civil(y, m, d) + kUnixEpoch;
    if (date_text(day) != s) return std::nullopt;  // 2026-02-30
    return day;
}

std::optional<Schema> parse_schema(std::string_view text, std::string* error) {
    Schema schema;
    auto statements = split_statements(text, error);
    if (!statements) return std::nullopt;
    for (const std::string& s : *statements) {
        if (starts_with_word(s, "create table")) {
            auto table = parse_create(s, error);
            if (!table) return std::nullopt;
            schema.tables.push_back(std::move(*table));
        }
    }
    // Moved only now, because the loop above still reads the statements.
    schema.statements = std::move(*statements);
    return schema;
}

// Goes from the program's directory to its sibling: /usr/bin/pktdb looks under /usr. If the link
// cannot be read, the path is relative to the working directory; an absolute PKTTOOLS_DATADIR
// replaces the prefix altogether.
std::string installed_schema_path() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path bin = ec ? std::filesystem::path(".") : self.parent_path();
    return (bin.parent_path() / PKTTOOLS_DATADIR / "pkttools" / "schema.sql").string();
}

}  // namespace dbadmin
