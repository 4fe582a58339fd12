// The report's one statement: Pack1 grouped in the server, owners as ipowner
// finds them, every value of the request bound.
//
// The stages, as common table expressions:
//   traffic  Pack1 rows in the range, counted and summed per raw key (IPD, D1, ...)
//   named    each destination address with its owner: the first row that
//            "SELECT NAME FROM User1 WHERE IP = ?" returns, the very lookup of
//            ipowner (same table, same index, same comparison of bytes), so
//            an address with several User1 rows counts once under that name
//   grouped  the report's groups c1, c2, ... with their packets and bytes
//   ranked   the first-level group's bytes and the totals of the whole range
//   placed   the first-level group's place by bytes, for --top
// and the final select: the rows shown, in order, with the share in tenths of
// a percent and the bytes per day among the rows shown.
#include <algorithm>
#include <string_view>

#include "report.h"

namespace report {

namespace {

// A column of the grouped stage: what it shows, its expression over the
// named stage, and its sort order ("@" stands for the column's alias).
struct ColumnSpec {
    Column shown;
    const char* expression;
    const char* order;
};

// A column of the traffic stage: a Pack1 column, texts as their bytes (as
// ipowner compares them; grouping bytes also takes half the time of
// grouping collated text).
struct RawColumn {
    const char* expression;
    const char* alias;
};
constexpr RawColumn kIp{"CAST(IPD AS BINARY)", "ip"}, kDay{"D1", "day"}, kProtocol{"N2", "protocol"},
    kName{"CAST(S1 AS BINARY)", "name"}, kPort{"CAST(PD AS BINARY)", "port"};

struct KeySpec {
    std::vector<RawColumn> raw;  // what traffic groups by
    ColumnSpec column;
    std::optional<ColumnSpec> beside;  // shown next to it (the address's owner)
};

const ColumnSpec kOwner{{"owner", false, "(unknown)"}, "owner", "@"};

KeySpec spec(Key key) {
    switch (key) {
        case Key::owner:
            return {{kIp}, kOwner, std::nullopt};
        case Key::address:
            return {{kIp}, {{"address", false, ""}, "ip", "INET_ATON(@), @"}, kOwner};
        case Key::day:
            return {{kDay}, {{"day", false, ""}, "day", "@"}, std::nullopt};
        case Key::protocol:
            return {{kProtocol, kName},
                    {{"protocol", true, ""}, "protocol", "@"},
                    ColumnSpec{{"name", false, ""}, "name", "@"}};
        case Key::port:
            // Packets other than TCP have PD '': one group without a port.
            return {{kPort}, {{"port", true, "(not TCP)"}, "NULLIF(port, '')", "LENGTH(@), @"}, std::nullopt};
    }
    return {};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool has(const std::vector<Key>& by, Key key) {
    for (Key k : by)
        if (k == key) return true;
    return false;
}

// The columns of one level of the grouping, named c1, c2, ... from first.
struct Level {
    std::vector<ColumnSpec> columns;
    std::vector<std::string> aliases;
    bool day = false;

    std::string list() const {
        std::string text;
        for (const std::string& a : aliases) text += (text.empty() ? "" : ", ") + a;
        return text;
    }
    std::string order() const {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i)
            text += (text.empty() ? "" : ", ") + replace_all(columns[i].order, "@", aliases[i]);
        return text;
    }
};

std::vector<Level> levels(const std::vector<Key>& by) {
    std::vector<Level> out;
    int n = 0;
    for (Key key : by) {
        const KeySpec s = spec(key);
        Level level;
        level.day = key == Key::day;
        level.columns.push_back(s.column);
        // The address's owner, unless the owner is a level of its own.
        if (s.beside && !(key == Key::address && has(by, Key::owner))) level.columns.push_back(*s.beside);
        for (std::size_t i = 0; i < level.columns.size(); ++i) level.aliases.push_back("c" + std::to_string(++n));
        out.push_back(std::move(level));
    }
    return out;
}

}  // namespace

std::vector<Column> report_columns(const std::vector<Key>& by) {
    std::vector<Column> columns;
    std::size_t n = 0;
    for (const Level& level : levels(by)) {
        for (const ColumnSpec& c : level.columns) {
            columns.push_back(c.shown);
            columns.back().level = n;
        }
        ++n;
    }
    return columns;
}

Statement build_statement(const Request& request) {
    Statement s;
    const std::vector<Level> lv = levels(request.by);
    const bool owners = has(request.by, Key::owner) || has(request.by, Key::address) || request.owner;

    std::vector<RawColumn> raw;
    auto use = [&](RawColumn column) {
        for (const RawColumn& r : raw)
            if (std::string_view(r.alias) == column.alias) return;
        raw.push_back(column);
    };
    if (owners) use(kIp);
    for (Key key : request.by)
        for (const RawColumn& column : spec(key).raw) use(column);
    std::string raw_columns, raw_list;
    for (const RawColumn& column : raw) {
        raw_columns += std::string(column.expression) + " AS " + column.alias + ", ";
        raw_list += (raw_list.empty() ? "" : ", ") + std::string(column.alias);
    }

    std::string where;
    auto condition = [&](const std::string& text, std::optional<std::string> value) {
        where += (where.empty() ? " WHERE " : " AND ") + text;
        if (value) s.params.push_back(std::move(*value));
    };
    if (request.from) condition("D1 >= ?", request.from);
    if (request.to) condition("D1 <= ?", request.to);
    if (request.address) condition("IPD = ?", request.address);

    std::string& q = s.text;
    q = "WITH traffic AS (SELECT " + raw_columns + "COUNT(*) AS packets, SUM(N1) AS bytes FROM Pack1" + where +
        " GROUP BY " + raw_list + "),\n";
    // Names compared and grouped byte for byte (no case folding, trailing
    // blanks count), as ipowner prints them.
    q += owners ? "named AS (SELECT t.*, (SELECT CONVERT(u.NAME USING utf8mb4) COLLATE utf8mb4_nopad_bin FROM User1 u"
                  " WHERE u.IP = t.ip LIMIT 1) AS owner FROM traffic t),\n"
                : "named AS (SELECT * FROM traffic),\n";

    std::string group_columns, group_list;
    for (const Level& level : lv)
        for (std::size_t i = 0; i < level.columns.size(); ++i) {
            group_columns += std::string(level.columns[i].expression) + " AS " + level.aliases[i] + ", ";
            group_list += (group_list.empty() ? "" : ", ") + level.aliases[i];
        }
    std::string narrow;
    if (request.owner) {
        if (*request.owner == kUnknownOwner) {
            narrow = " WHERE owner IS NULL";
        } else {
            narrow = " WHERE owner = ?";
            s.params.push_back(*request.owner);
        }
    }
    q += "grouped AS (SELECT " + group_columns + "SUM(packets) AS packets, SUM(bytes) AS bytes FROM named" + narrow +
         " GROUP BY " + group_list + "),\n";

    const Level& first = lv.front();
    q +=
        "ranked AS (SELECT g.*, SUM(bytes) OVER (PARTITION BY " + first.list() +
        ") AS group_bytes, SUM(packets) OVER () AS total_packets, SUM(bytes) OVER () AS total_bytes FROM grouped g),\n";
    q += "placed AS (SELECT r.*, DENSE_RANK() OVER (ORDER BY group_bytes DESC, " + first.order() +
         ") AS place FROM ranked r)\n";

    const bool day_second = lv.size() == 2 && lv[1].day;
    q +=
        "SELECT " + group_list +
        ", packets, bytes, (2000 * bytes + total_bytes) DIV NULLIF(2 * total_bytes, 0) AS share_tenths, group_bytes, " +
        (day_second ? "SUM(bytes) OVER (PARTITION BY " + lv[1].list() + ")" : std::string("0")) +
        " AS day_bytes, total_packets, total_bytes FROM placed";
    if (request.top) {
        q += " WHERE place <= ?";
        s.params.push_back(std::to_string(*request.top));
    }
    // Days in their order; any other key by bytes, largest first.
    std::string order = first.day ? first.order() : "group_bytes DESC, " + first.order();
    if (lv.size() == 2) order += ", " + (lv[1].day ? lv[1].order() : "bytes DESC, " + lv[1].order());
    q += "\nORDER BY " + order;
    return s;
}

}  // namespace report
