// report: who received how much traffic, from Pack1 and User1.
//
// The stages hand over in one direction: the request (what the user asked
// for, every value checked) becomes one SQL statement with bound values; the
// server does all counting and summing and returns the finished rows; a
// formatter turns those rows into text, CSV, JSON or an HTML page; the output
// goes to standard output or, complete, to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Connection;
}

namespace report {

// ---- the request: groupings, range, narrowing, format ----
// Groupings name a key of a Pack1 row: the owner of its destination address
// (the first User1 name, as ipowner picks it), that address, the day D1, the
// protocol (number N2 and name S1) and the TCP destination port PD.
enum class Key { owner, address, day, protocol, port };
enum class Format { text, csv, json, html };

struct Request {
    std::vector<Key> by{Key::owner};     // one or two levels
    std::optional<std::string> from;     // YYYY-MM-DD, inclusive, a real day
    std::optional<std::string> to;       // YYYY-MM-DD, inclusive
    std::optional<long long> top;        // keep the N first-level groups with the most bytes
    std::optional<std::string> owner;    // only this owner; kUnknownOwner: addresses without one
    std::optional<std::string> address;  // only this destination address (dotted IPv4, canonical)
    Format format = Format::text;
};

inline constexpr std::string_view kUnknownOwner = "(unknown)";
inline constexpr const char* kTotalLabel = "(total)";  // the key of the total line in text and CSV

// Each parser returns nullopt for text it does not accept.
std::optional<std::vector<Key>> parse_grouping(std::string_view text);  // "owner" or "owner,day"
std::optional<Format> parse_format(std::string_view text);
std::optional<std::string> parse_day(std::string_view text);      // a real day in YYYY-MM-DD, years 1000-9999
std::optional<std::string> parse_address(std::string_view text);  // dotted IPv4, returned canonical
const char* key_name(Key key);

// ---- the statement: one query per report, every value bound ----
// The statement's ? stand for params, in order. The result has the key
// columns of report_columns(), then packets, bytes, the share of the total
// bytes in tenths of a percent (rounded half up; NULL for no bytes at all),
// the bytes of the row's first-level group, the bytes of the row's day among
// the rows shown (0 when the second level is not the day), and the total
// packets and bytes of the whole range (narrowed, before --top).
struct Statement {
    std::string text;
    std::vector<std::string> params;
};
Statement build_statement(const Request& request);

// ---- the report as the server computed it ----
// A key column as shown: its heading, whether it holds a number (right-aligned,
// a JSON number), the label of an SQL NULL (the unknown owner, a packet
// without a TCP port), and the level of the grouping it belongs to (0, 1).
struct Column {
    const char* name;
    bool number;
    const char* none;
    std::size_t level = 0;
};
std::vector<Column> report_columns(const std::vector<Key>& by);

struct Row {
    std::vector<std::optional<std::string>> keys;  // one per column; nullopt for SQL NULL
    std::uint64_t packets = 0, bytes = 0;
    std::string share;  // "33.3"
    std::uint64_t group_bytes = 0, day_bytes = 0;
};

struct Report {
    Request request;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::uint64_t total_packets = 0, total_bytes = 0;

    std::string label(const Row& row, std::size_t column) const;       // the key's text, or the column's none
    std::string group_label(const Row& row, std::size_t level) const;  // the level's labels, blank-separated
    std::string total_share() const { return total_bytes ? "100.0" : "0.0"; }
};

// Runs the statement on an open connection. False with *error set when the
// server refuses it (a missing table, a lost connection).
bool fetch(db::Connection& connection, const Request& request, Report* report, std::string* error);

// ---- formats: each writes the whole report ----
std::string format_text(const Report& report);  // aligned table, total line
std::string format_csv(const Report& report);   // RFC 4180: CRLF, header row, total row last
std::string format_json(const Report& report);  // one array of objects; the last is the total
std::string format_html(const Report& report);  // one self-contained page: table and SVG bar charts

// Charts of the HTML page: bars in the order shown, one per group.
struct Bar {
    std::string label;
    std::uint64_t bytes;
};
struct Chart {
    std::string title;
    std::vector<Bar> bars;
};
// Bytes per first-level group, and per day when the second level is the day.
std::vector<Chart> report_charts(const Report& report);

// ---- output ----
// Writes text to path through a temporary file in the same folder renamed
// into place, so that the file appears only complete. False with *error set.
bool write_file_whole(const std::string& path, std::string_view text, std::string* error);

// ---- the program: pktreport DATABASE [options] ----
int run(int argc, char** argv);

}  // namespace report
