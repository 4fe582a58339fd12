// The CSV format (RFC 4180): CRLF line ends, a header row, fields quoted when
// they hold a comma, a quote or a line break, the total row last.
#include "report.h"

namespace report {

namespace {

std::string field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? "\"\"" : std::string(1, c);
    return quoted + "\"";
}

std::string record(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += field(fields[i]);
    }
    return line + "\r\n";
}

std::vector<std::string> figures(const Figures& f, const std::string& share) {
    return {std::to_string(f.packets_in), std::to_string(f.packets_out), std::to_string(f.packets()),
            std::to_string(f.bytes_in),   std::to_string(f.bytes_out),   std::to_string(f.bytes()),
            share};
}

}  // namespace

std::string format_csv(const Report& report) {
    std::vector<std::string> heading;
    for (const Column& c : report.columns) heading.push_back(c.name);
    for (const char* figure : {"packets_in", "packets_out", "packets", "bytes_in", "bytes_out", "bytes", "share"})
        heading.push_back(figure);
    std::string out = record(heading);

    for (const Row& row : report.rows) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < report.columns.size(); ++i) fields.push_back(report.label(row, i));
        for (std::string& f : figures(row.figures, row.share)) fields.push_back(std::move(f));
        out += record(fields);
    }
    std::vector<std::string> total(report.columns.size());
    total[0] = kTotalLabel;
    for (std::string& f : figures(report.total, report.total_share())) total.push_back(std::move(f));
    return out + record(total);
}

}  // namespace report
