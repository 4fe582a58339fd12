// report: who used how much of the network, from Traffic1 (pktacct's
// counters) or Pack1 (pktsql's packets), with the owners of User1 and of
// their history.
//
// The stages hand over in one direction: the request (what the user asked
// for, every value checked, relative dates resolved) becomes one SQL
// statement with bound values; the server does all counting and summing and
// returns one row per group; fetch ranks the groups and adds the totals and
// shares; a formatter turns those rows into text, CSV, JSON or an HTML page;
// the output goes to standard output or, complete, to a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Connection;
}

namespace report {

// ---- the request: source, groupings, range, narrowing, format ----
// Traffic1 rows count both directions: DIR out is a local address's upload,
// every other direction (in, lan, transit: stored under the destination) its
// download. Pack1 rows are packets to the LAN: all of them count as in.
enum class Source { traffic, packets };
// Groupings. owner: the name of the local address at the time of the
// traffic (OwnerHistory), or today's (User1) with --owners-now; address: the
// local address (Pack1: the destination); remote: the other end; service:
// protocol and service port (Pack1: TCP only); port: the service port
// (Pack1: the TCP destination port, as pktsql stores it); day, hour, month:
// in the local time zone; gateway, direction: Traffic1 only.
enum class Key { owner, address, day, protocol, port, service, remote, hour, month, gateway, direction };
bool is_period(Key key);  // day, hour, month: shown in time order
enum class Format { text, csv, json, html };
enum class Units { binary, exact };  // bytes in text and HTML: 1.4 GiB, or every digit

// An address or a prefix of the local addresses, IPv4 or IPv6.
struct Prefix {
    std::string text;         // canonical: "192.168.1.0/24", "2001:db8::/48", or an address alone
    std::string first, last;  // the first and last address it covers, as text
    bool v6 = false;
    bool single = false;      // an address without a length (or /32, /128)
};

struct Request {
    std::vector<Key> by{Key::owner};     // one or two levels
    std::optional<Source> source;        // nullopt: Traffic1 when the database has it
    std::optional<std::string> from;     // YYYY-MM-DD, local, inclusive
    std::optional<std::string> to;       // YYYY-MM-DD, local, inclusive
    std::optional<long long> top;        // keep the N first-level groups with the most bytes
    std::optional<std::string> owner;    // only this owner; kUnknownOwner: addresses without one
    std::optional<Prefix> address;       // only local addresses in this prefix
    std::optional<std::string> direction;  // in, out, lan or transit
    std::optional<std::string> gateway;
    bool owners_now = false;
    bool history = true;                 // false when the database has no OwnerHistory
    bool day_table = false;              // the database has TrafficDay1 (Traffic1's sums per UTC day)
    long utc_offset = 0;                 // seconds east of UTC of the local time, fixed for the report
    Units units = Units::binary;
    Format format = Format::text;
};

inline constexpr std::string_view kUnknownOwner = "(unknown)";
inline constexpr const char* kTotalLabel = "(total)";  // the key of the total line in text and CSV

// Each parser returns nullopt for text it does not accept.
std::optional<std::vector<Key>> parse_grouping(std::string_view text);  // "owner" or "owner,day"
std::optional<Format> parse_format(std::string_view text);
std::optional<std::string> parse_day(std::string_view text);      // a real day in YYYY-MM-DD, years 1000-9999
std::optional<Prefix> parse_prefix(std::string_view text);        // "10.1.2.3", "192.168.1.0/24", "2001:db8::/48"
std::optional<std::string> parse_address(std::string_view text);  // one IPv4 or IPv6 address, canonical
// A day as --from and --to take it: YYYY-MM-DD, today, yesterday, -Nd (N
// days before today), this-month, last-month; a month is its first day for
// --from (end false) and its last for --to (end true).
std::optional<std::string> parse_date(std::string_view text, std::chrono::year_month_day today, bool end);
const char* key_name(Key key);
const char* source_table(Source source);  // "Traffic1", "Pack1"
// Why the request cannot be answered from its source, or null.
const char* source_fault(const Request& request);

// ---- the statement: one query per report, every value bound ----
// With the day table, a report of UTC days without the remote address or the
// hour reads TrafficDay1 (and Traffic1 only for the days on which an address
// changed hands during the day): the same answer from far fewer rows.
// The statement's ? stand for params, in order. The result has the key
// columns of report_columns(), then packets in, packets out, bytes in, bytes
// out: one row per group, ordered by the first level's keys, then by the
// second level's (a period) or its bytes, largest first (any other key).
struct Statement {
    std::string text;
    std::vector<std::string> params;
};
// Run before the statement, in the same session: its stages' temporary tables
// kept in memory. Their rows are wide there (a name's VARCHAR at full
// length), and at the server's default of 16 MiB a month's owners and days
// went to disk, a third of the report's time.
inline constexpr const char* kSessionSettings =
    "SET SESSION tmp_table_size = 268435456, max_heap_table_size = 268435456";
Statement build_statement(const Request& request);

// ---- the report as the server computed it ----
// A key column as shown: its heading, whether it holds a number (right-aligned,
// a JSON number), the label of an SQL NULL (the unknown owner, a packet
// without a port), the level of the grouping it belongs to (0, 1), and
// whether it is a service ("443/tcp"), which fetch names from the system's
// services database ("443/tcp https").
struct Column {
    const char* name;
    bool number;
    const char* none;
    std::size_t level = 0;
    bool service = false;
};
std::vector<Column> report_columns(const Request& request);

struct Figures {
    std::uint64_t packets_in = 0, packets_out = 0, bytes_in = 0, bytes_out = 0;
    std::uint64_t packets() const { return packets_in + packets_out; }
    std::uint64_t bytes() const { return bytes_in + bytes_out; }
};

struct Row {
    std::vector<std::optional<std::string>> keys;  // one per column; nullopt for SQL NULL
    Figures figures;
    std::string share;  // "33.3"
    std::uint64_t group_bytes = 0;
};

struct Report {
    Request request;
    std::string database;
    std::string written;  // local time of writing, "YYYY-MM-DD hh:mm:ss"
    std::vector<Column> columns;
    std::vector<Row> rows;
    Figures total;

    std::string label(const Row& row, std::size_t column) const;       // the key's text, or the column's none
    std::string group_label(const Row& row, std::size_t level) const;  // the level's labels, blank-separated
    std::string total_share() const { return total.bytes() ? "100.0" : "0.0"; }
    std::string bytes(std::uint64_t n) const;  // in the request's units
};

// One line on what the report covers: source, database, grouping, range.
std::string describe(const Report& report);

// "512 B", "1.5 KiB", "1.4 GiB": one decimal from KiB on.
std::string binary_units(std::uint64_t bytes);

// "443/tcp" named from the system's services database: "443/tcp https";
// the text as it is when the database does not know the port.
std::string service_label(const std::string& text);

// Runs the statement on an open connection and ranks its groups: the first
// level's by bytes, largest first (a period's in time order), only --top of
// them; the totals of all groups (narrowed, before --top) and each row's
// share of them. False with *error set when the server refuses it (a missing
// table, a lost connection).
bool fetch(db::Connection& connection, const Request& request, Report* report, std::string* error);

// ---- formats: each writes the whole report ----
std::string format_text(const Report& report);  // a header line, the aligned table, total line
std::string format_csv(const Report& report);   // RFC 4180: CRLF, header row, total row last
std::string format_json(const Report& report);  // one array of objects; the last is the total
std::string format_html(const Report& report);  // one self-contained page: table and SVG bar charts

// Charts of the HTML page. A plain chart has one bar per group in the order
// shown (the top kChartGroups, the rest as one "others" bar); a chart per
// period (day, hour, month) has one bar per period, stacked by the other
// level's groups (the top kChartGroups by bytes, the rest as "others").
inline constexpr std::size_t kChartGroups = 12;
inline constexpr const char* kOthers = "others";
struct Segment {
    std::string series;  // the group it stands for
    std::uint64_t bytes;
};
struct Bar {
    std::string label;
    std::uint64_t bytes;            // the bar's whole height
    std::vector<Segment> segments;  // a stacked bar's parts, bottom first; empty for a plain bar
};
struct Chart {
    std::string title;
    std::vector<Bar> bars;
    std::vector<std::string> series;  // the legend of a stacked chart
};
std::vector<Chart> report_charts(const Report& report);

// ---- output ----
// Writes text to path through a temporary file in the same folder renamed
// into place, so that the file appears only complete. False with *error set.
bool write_file_whole(const std::string& path, std::string_view text, std::string* error);

// ---- the program: pktreport DATABASE [options] ----
int run(int argc, char** argv);

}  // namespace report
