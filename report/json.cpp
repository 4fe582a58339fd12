// The JSON format: one array of objects, one per row, keyed by the column
// names; the unknown owner and a missing port are null; the last object,
// marked "total": true, holds the totals.
#include <cstdio>

#include "report.h"

namespace report {

namespace {

std::string string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A number column's value as a JSON number when it is one (a port of a
// hand-filled table may not be).
std::string number(const std::string& text) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return digits ? text : string(text);
}

std::string figures(const Figures& f, const std::string& share) {
    return "\"packets_in\": " + std::to_string(f.packets_in) + ", \"packets_out\": " + std::to_string(f.packets_out) +
           ", \"packets\": " + std::to_string(f.packets()) + ", \"bytes_in\": " + std::to_string(f.bytes_in) +
           ", \"bytes_out\": " + std::to_string(f.bytes_out) + ", \"bytes\": " + std::to_string(f.bytes()) +
           ", \"share\": " + share + "}";
}

}  // namespace

std::string format_json(const Report& report) {
    std::string out = "[\n";
    for (const Row& row : report.rows) {
        out += "  {";
        for (std::size_t i = 0; i < report.columns.size(); ++i) {
            const Column& c = report.columns[i];
            const std::optional<std::string>& key = row.keys[i];
            out += string(c.name) + ": " + (!key ? "null" : c.number ? number(*key) : string(*key)) + ", ";
        }
        out += figures(row.figures, row.share) + ",\n";
    }
    out += "  {\"total\": true, " + figures(report.total, report.total_share()) + "\n]\n";
    return out;
}

}  // namespace report
