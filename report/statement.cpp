// The report's one statement: Traffic1 or Pack1 grouped in the server, owners
// of the time or of today, every value of the request bound.
//
// The stages, as common table expressions:
//   moves    (owners of the time, Traffic1) the address-days in which an
//            address changed hands at another time than midnight UTC, with
//            the first such change of the day
//   moved    (with TrafficDay1, owners of the time) Traffic1's rows of moves
//            from that first change on
//   base     rows in the range, summed per raw key (address, the instant its
//            owner is taken at, day, protocol, ...): in and out apart. From
//            the day sums of TrafficDay1 where they give the same answer
//            (see below), with the moved rows from Traffic1.
//   named    each row with its owner
//   grouped  the report's groups c1, c2, ... with their figures
// and the final select: the groups in the order of their keys. Ranking the
// first level's groups by bytes, --top, the totals and the shares are left
// to fetch, which has every group anyway: in the server they were a third of
// the time of a large report.
//
// An owner of the time is the OwnerHistory row of the address that covers
// the instant. On a day in which the address did not change hands that is
// the owner of the day's start, so base keeps those days whole (one row per
// address and day) and only the days of a change interval by interval: the
// owner is looked up once per address and day, not once per counter row.
// An address without any history has its User1 name, as ipowner finds it.
//
// TrafficDay1 holds Traffic1's sums per UTC day without the remote address.
// A report that needs neither the remote address nor the hour, with days of
// UTC (offset 0), reads it in place of Traffic1: every address-day at once,
// charged to the owner of the day's start. On an address-day of moves that
// owner held the address until the day's first change; the intervals from
// then on come from Traffic1 (stage moved) twice in base: once with the
// owner of their own instant, and once negated under the day's start, which
// takes them out of its day sum (UNION ALL: the later stages sum whatever
// base gives them). Traffic1's key starts with the gateway, so its rows of
// those days are read one gateway and day at a time: the days and the
// gateways first (STRAIGHT_JOIN), then ranges of the key whose bounds come
// from them (a gateway compared as a range, not equal, so that the server
// takes both key parts for each range). A LIMIT that limits nothing keeps a
// stage a table of its own: moved, merged into base, whose GROUP BY makes
// the server prefer one scan of all of Traffic1 through a join buffer; named,
// whose owners are then looked up once per row of base, not again per group.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "report.h"

namespace report {

namespace {

// A column of the grouped stage: what it shows, its expression over the
// base stage's aliases, and its sort order ("@" stands for the column's alias).
struct ColumnSpec {
    Column shown;
    std::string expression;
    const char* order;
};

// A column of the base stage, named r_... so that no column of the tables
// it reads can take the alias's place in GROUP BY. Pack1's texts are grouped as their bytes (as
// ipowner compares them; grouping bytes also takes half the time of
// grouping collated text).
struct RawColumn {
    std::string expression;
    const char* alias;
};

struct KeySpec {
    std::vector<RawColumn> raw;  // what base groups by
    ColumnSpec column;
    std::optional<ColumnSpec> beside;  // shown next to it (the address's owner, the protocol's name)
};

// The local time of a Traffic1 row: T1 moved by the report's fixed offset.
std::string local_time(const Request& r) {
    return r.utc_offset ? "t.T1 + INTERVAL " + std::to_string(r.utc_offset) + " SECOND" : std::string("t.T1");
}

// Protocol names of the numbers Traffic1 holds; pktsql stores its own in Pack1.
const char* kProtocolNames =
    "CASE r_protocol WHEN 1 THEN 'ICMP' WHEN 2 THEN 'IGMP' WHEN 6 THEN 'TCP' WHEN 17 THEN 'UDP' WHEN 41 THEN 'IPv6'"
    " WHEN 47 THEN 'GRE' WHEN 50 THEN 'ESP' WHEN 51 THEN 'AH' WHEN 58 THEN 'ICMPv6' WHEN 132 THEN 'SCTP'"
    " ELSE 'OTHER' END";

const ColumnSpec kOwner{{"owner", false, "(unknown)"}, "owner", "@"};

// day_rows: the columns of TrafficDay1 (DAY in place of T1), for its part of base.
KeySpec spec(Key key, const Request& r, bool day_rows = false) {
    const bool traffic = r.source != Source::packets;
    const RawColumn ip = traffic ? RawColumn{"t.LOCAL", "r_ip"} : RawColumn{"CAST(p.IPD AS BINARY)", "r_ip"};
    const ColumnSpec address{{"address", false, ""}, "r_ip", "INET6_ATON(@), @"};
    const std::string when = day_rows ? "t.DAY" : traffic ? local_time(r) : "p.D1";
    switch (key) {
        case Key::owner:
            return {{ip}, kOwner, std::nullopt};
        case Key::address:
            return {{ip}, address, kOwner};
        case Key::remote:
            return {{traffic ? RawColumn{"t.REMOTE", "r_remote"} : RawColumn{"CAST(p.IPS AS BINARY)", "r_remote"}},
                    {{"remote", false, ""}, "r_remote", "INET6_ATON(@), @"},
                    std::nullopt};
        case Key::day:
            return {{{traffic && !day_rows ? "DATE(" + when + ")" : when, "r_day"}},
                    {{"day", false, ""}, "r_day", "@"},
                    {}};
        case Key::hour:
            return {
                {{"DATE_FORMAT(" + when + ", '%Y-%m-%d %H:00')", "r_hour"}}, {{"hour", false, ""}, "r_hour", "@"}, {}};
        case Key::month:
            return {{{"DATE_FORMAT(" + when + ", '%Y-%m')", "r_month"}}, {{"month", false, ""}, "r_month", "@"}, {}};
        case Key::protocol:
            if (traffic)
                return {{{"t.PROTO", "r_protocol"}},
                        {{"protocol", true, ""}, "r_protocol", "@"},
                        ColumnSpec{{"name", false, ""}, kProtocolNames, "@"}};
            return {{{"p.N2", "r_protocol"}, {"CAST(p.S1 AS BINARY)", "r_name"}},
                    {{"protocol", true, ""}, "r_protocol", "@"},
                    ColumnSpec{{"name", false, ""}, "r_name", "@"}};
        case Key::port:
            // Pack1: packets other than TCP have PD '': one group without a port.
            if (traffic) return {{{"t.PORT", "r_port"}}, {{"port", true, "(no port)"}, "NULLIF(r_port, 0)", "@"}, {}};
            return {{{"CAST(p.PD AS BINARY)", "r_port"}},
                    {{"port", true, "(not TCP)"}, "NULLIF(r_port, '')", "LENGTH(@), @"},
                    {}};
        case Key::service: {
            Column shown{"service", false, traffic ? "(no port)" : "(not TCP)", 0, true};
            if (traffic)
                return {{{"t.PROTO", "r_protocol"}, {"t.PORT", "r_port"}},
                        {shown,
                         "IF(r_port > 0, CONCAT(r_port, CASE r_protocol WHEN 6 THEN '/tcp' WHEN 17 THEN '/udp'"
                         " WHEN 132 THEN '/sctp' END), NULL)",
                         "@"},
                        {}};
            // The service port of a TCP packet is the lower of its two ports.
            return {{{"IF(p.N2 = 6 AND p.PS <> '' AND p.PD <> '', LEAST(CAST(p.PS AS UNSIGNED),"
                      " CAST(p.PD AS UNSIGNED)), NULL)",
                      "r_sport"}},
                    {shown, "CONCAT(r_sport, '/tcp')", "@"},
                    {}};
        }
        case Key::gateway:
            return {{{"t.GATEWAY", "r_gateway"}}, {{"gateway", false, ""}, "r_gateway", "@"}, {}};
        case Key::direction:
            return {{{"t.DIR", "r_direction"}}, {{"direction", false, ""}, "r_direction", "@"}, {}};
    }
    return {};
}

// A LIMIT that limits nothing: it keeps a stage a table of its own, made once.
const std::string kAll = " LIMIT " + std::to_string(UINT64_MAX);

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
    bool period = false;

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

// "c1", "c2", ...: the names of the grouped columns in the statement. Built
// piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "c" + string.
std::string alias(int n) {
    std::string name = "c";
    name += std::to_string(n);
    return name;
}

std::vector<Level> levels(const Request& r) {
    std::vector<Level> out;
    int n = 0;
    for (Key key : r.by) {
        const KeySpec s = spec(key, r);
        Level level;
        level.period = is_period(key);
        level.columns.push_back(s.column);
        // The address's owner, unless the owner is a level of its own.
        if (s.beside && !(key == Key::address && has(r.by, Key::owner))) level.columns.push_back(*s.beside);
        for (std::size_t i = 0; i < level.columns.size(); ++i) level.aliases.push_back(alias(++n));
        out.push_back(std::move(level));
    }
    return out;
}

// Local midnight of a day (YYYY-MM-DD) plus days, as a UTC DATETIME text.
std::string utc_midnight(const std::string& day, int plus, long offset) {
    using namespace std::chrono;
    const year_month_day d{year(std::stoi(day.substr(0, 4))), month(static_cast<unsigned>(std::stoi(day.substr(5, 2)))),
                           std::chrono::day(static_cast<unsigned>(std::stoi(day.substr(8, 2))))};
    const sys_seconds at = sys_days(d) + days(plus) - seconds(offset);
    const year_month_day ymd(floor<days>(at));
    const hh_mm_ss<seconds> hms(at - floor<days>(at));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return text;
}

// Names compared and grouped byte for byte (no case folding, trailing
// blanks count), as ipowner prints them.
const char* kNameText = "CONVERT(@.NAME USING utf8mb4) COLLATE utf8mb4_nopad_bin";
std::string name_of(const char* table) {
    return replace_all(kNameText, "@", table);
}

}  // namespace

std::vector<Column> report_columns(const Request& request) {
    std::vector<Column> columns;
    std::size_t n = 0;
    for (const Level& level : levels(request)) {
        for (const ColumnSpec& c : level.columns) {
            columns.push_back(c.shown);
            columns.back().level = n;
        }
        ++n;
    }
    return columns;
}

// Whether the report can read TrafficDay1 and give the same answer as from Traffic1.
bool reads_days(const Request& r) {
    return r.source != Source::packets && r.day_table && r.utc_offset == 0 && !has(r.by, Key::remote) &&
           !has(r.by, Key::hour);
}

Statement build_statement(const Request& request) {
    Statement s;
    const bool traffic = request.source != Source::packets;
    const bool days = reads_days(request);
    const std::vector<Level> lv = levels(request);
    const bool owners = has(request.by, Key::owner) || has(request.by, Key::address) || request.owner;
    const bool of_the_time = owners && request.history && !request.owners_now;

    // The table each part of base reads: Traffic1 (or Pack1), or TrafficDay1.
    enum class Part { rows, moved_rows, day_sums };
    // The raw columns of a part, and the list base groups by.
    const auto raw_of = [&](Part part, std::string* columns, std::string* list) {
        std::vector<RawColumn> raw;
        auto use = [&](const RawColumn& column) {
            for (const RawColumn& r : raw)
                if (std::string_view(r.alias) == column.alias) return;
            raw.push_back(column);
        };
        const bool day_rows = part == Part::day_sums;
        if (owners) use(spec(Key::owner, request, day_rows).raw.front());
        if (of_the_time) {
            if (!traffic)
                use({"CAST(p.D1 AS DATETIME) - INTERVAL " + std::to_string(request.utc_offset) + " SECOND", "r_at"});
            else if (part == Part::rows)
                use({"IF(m.IP IS NULL, CAST(DATE(t.T1) AS DATETIME), t.T1)", "r_at"});
            else
                use({part == Part::moved_rows ? "IF(s.sign > 0, t.T1, CAST(DATE(t.T1) AS DATETIME))"
                                              : "CAST(t.DAY AS DATETIME)",
                     "r_at"});
        }
        for (Key key : request.by)
            for (const RawColumn& column : spec(key, request, day_rows).raw) use(column);
        for (const RawColumn& column : raw) {
            *columns += column.expression + " AS " + column.alias + ", ";
            *list += (list->empty() ? "" : ", ") + std::string(column.alias);
        }
    };

    // The narrowing of a part; its values go to s.params in the order of the text.
    const auto where_of = [&](Part part, std::string where) {
        auto condition = [&](const std::string& text, std::vector<std::string> values) {
            where += (where.empty() ? " WHERE " : " AND ") + text;
            for (std::string& v : values) s.params.push_back(std::move(v));
        };
        const std::string local = traffic ? "t.LOCAL" : "p.IPD";
        if (part == Part::day_sums) {  // UTC days: the range's days themselves
            if (request.from) condition("t.DAY >= ?", {*request.from});
            if (request.to) condition("t.DAY <= ?", {*request.to});
        } else if (traffic) {
            if (request.from) condition("t.T1 >= ?", {utc_midnight(*request.from, 0, request.utc_offset)});
            if (request.to) condition("t.T1 < ?", {utc_midnight(*request.to, 1, request.utc_offset)});
        } else {
            if (request.from) condition("p.D1 >= ?", {*request.from});
            if (request.to) condition("p.D1 <= ?", {*request.to});
        }
        if (const auto& a = request.address) {
            if (a->single)
                condition(local + " = ?", {a->first});
            else  // INET6_ATON: 4 bytes for IPv4, 16 for IPv6, compared as bytes
                condition("LENGTH(INET6_ATON(" + local + ")) = " + (a->v6 ? "16" : "4") + " AND INET6_ATON(" +
                              local + ") BETWEEN INET6_ATON(?) AND INET6_ATON(?)",
                          {a->first, a->last});
        }
        if (request.direction) condition("t.DIR = ?", {*request.direction});
        if (request.gateway) condition("t.GATEWAY = ?", {*request.gateway});
        return where;
    };

    const char* figures = traffic ? "SUM(IF(t.DIR = 'out', 0, t.PACKETS)) AS pin, SUM(IF(t.DIR = 'out', t.PACKETS, 0))"
                                    " AS pout, SUM(IF(t.DIR = 'out', 0, t.BYTES)) AS bin, SUM(IF(t.DIR = 'out',"
                                    " t.BYTES, 0)) AS bout"
                                  : "COUNT(*) AS pin, 0 AS pout, SUM(p.N1) AS bin, 0 AS bout";
    // A moved row's figures count with its sign (DECIMAL: the unsigned counters may not turn negative).
    const std::string signed_figures =
        replace_all(replace_all(figures, "t.PACKETS", "t.PACKETS * s.sign"), "t.BYTES", "t.BYTES * s.sign");
    const auto select = [&](Part part, const std::string& from, const std::string& where) {
        std::string columns, list;
        raw_of(part, &columns, &list);
        return "SELECT " + columns + (part == Part::moved_rows ? signed_figures : figures) + " FROM " + from +
               where_of(part, where) + (list.empty() ? "" : " GROUP BY " + list);
    };

    std::string& q = s.text;
    q = "WITH ";
    if (of_the_time && traffic)
        q += "moves AS (SELECT IP, DATE(at) AS day, MIN(at) AS first FROM (SELECT IP, SINCE AS at FROM OwnerHistory"
             " WHERE SINCE <> DATE(SINCE) UNION ALL SELECT IP, UNTIL FROM OwnerHistory WHERE UNTIL <> DATE(UNTIL)) c"
             " GROUP BY IP, DATE(at)),\n";
    if (!days) {
        std::string from = traffic ? "Traffic1 t" : "Pack1 p";
        if (of_the_time && traffic) from += " LEFT JOIN moves m ON m.IP = t.LOCAL AND m.day = DATE(t.T1)";
        q += "base AS (" + select(Part::rows, from, "") + "),\n";
    } else if (!of_the_time) {
        q += "base AS (" + select(Part::day_sums, "TrafficDay1 t", "") + "),\n";
    } else {
        // The days of moves in the range only; the other narrowing on its rows in base. (A
        // condition on t here would make the server prefer one scan of Traffic1 again.)
        std::string days_in_range;
        if (request.from) {
            days_in_range += " WHERE day >= ?";
            s.params.push_back(*request.from);
        }
        if (request.to) {
            days_in_range += request.from ? " AND day <= ?" : " WHERE day <= ?";
            s.params.push_back(*request.to);
        }
        // Traffic1's rows of each moving address-day from its first change on;
        // the earlier ones have the owner of the day's start, as its day sum.
        q += "moved AS (SELECT t.* FROM (SELECT day, MIN(first) AS first, CAST(day AS DATETIME) + INTERVAL 1 DAY"
             " AS after FROM moves" +
             days_in_range +
             " GROUP BY day) md STRAIGHT_JOIN (SELECT DISTINCT GATEWAY FROM Traffic1) g STRAIGHT_JOIN Traffic1 t ON"
             " t.GATEWAY >= g.GATEWAY AND t.GATEWAY <= g.GATEWAY AND t.T1 >= md.first AND t.T1 < md.after"
             " STRAIGHT_JOIN moves m ON m.IP = t.LOCAL AND m.day = md.day AND t.T1 >= m.first" +
             kAll + "),\n";
        // Every day sum, charged to the owner of the day's start; each moved row
        // once with its own instant's owner and once negated with the day's start.
        // One part after the other: each adds its values to s.params in the order of the text.
        const std::string moved = select(Part::moved_rows,
                                         "moved t JOIN (SELECT CAST(1 AS DECIMAL(1)) AS sign"
                                         " UNION ALL SELECT -1) s",
                                         "");
        const std::string summed = select(Part::day_sums, "TrafficDay1 t", "");
        q += "base AS (" + moved + "\nUNION ALL " + summed + "),\n";
    }

    const std::string today = "(SELECT " + name_of("u") + " FROM User1 u WHERE u.IP = b.r_ip LIMIT 1)";
    if (!owners)
        q += "named AS (SELECT * FROM base),\n";
    else if (!of_the_time)
        q += "named AS (SELECT b.*, " + today + " AS owner FROM base b" + kAll + "),\n";
    else
        q += "named AS (SELECT b.*, IF(EXISTS (SELECT 1 FROM OwnerHistory h WHERE h.IP = b.r_ip), (SELECT " +
             name_of("h") +
             " FROM OwnerHistory h WHERE h.IP = b.r_ip AND h.SINCE <= b.r_at AND (h.UNTIL IS NULL OR b.r_at < h.UNTIL)"
             " ORDER BY h.SINCE DESC LIMIT 1), " +
             today + ") AS owner FROM base b" + kAll + "),\n";

    std::string group_columns, group_list;
    for (const Level& level : lv)
        for (std::size_t i = 0; i < level.columns.size(); ++i) {
            group_columns += level.columns[i].expression + " AS " + level.aliases[i] + ", ";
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
    // A group's figures are never below 0, even where TrafficDay1 lags behind
    // Traffic1 on a day whose moved rows it gives back.
    q += "grouped AS (SELECT " + group_columns +
         "GREATEST(SUM(pin), 0) AS pin, GREATEST(SUM(pout), 0) AS pout, GREATEST(SUM(bin), 0) AS bin,"
         " GREATEST(SUM(bout), 0) AS bout FROM named" +
         narrow + " GROUP BY " + group_list + ")\n";
    // The groups in the order of their keys, the second level by bytes where it
    // is not a period; fetch ranks the first level's groups by bytes and sums
    // the totals.
    q += "SELECT " + group_list + ", pin, pout, bin, bout FROM grouped";
    std::string order = lv.front().order();
    if (lv.size() == 2) order += ", " + (lv[1].period ? lv[1].order() : "bin + bout DESC, " + lv[1].order());
    q += "\nORDER BY " + order;
    return s;
}

}  // namespace report
