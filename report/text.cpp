// The text format: an aligned table for the terminal and its total line.
#include <algorithm>

#include "report.h"

namespace report {

namespace {

// Columns are measured in characters: UTF-8 continuation bytes take no room.
std::size_t width(const std::string& text) {
    // A continuation byte has the top bits 10, so masking with 0xC0 leaves 0x80. "ë" is the bytes
    // C3 AB and counts as one.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Control characters would break the table: each shows as "?".
std::string printable(std::string text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // below 0x20 and every multi-byte letter would turn into "?".
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

struct Cell {
    std::string text;
    bool right;
};

}  // namespace

// The figure columns of every format, in order.
std::vector<std::string> figure_cells(const Report& report, const Figures& f, const std::string& share) {
    // The order must match the figure headings in `format_text`, which are listed separately
    // there.
    return {std::to_string(f.packets_in), std::to_string(f.packets_out), std::to_string(f.packets()),
            report.bytes(f.bytes_in), report.bytes(f.bytes_out), report.bytes(f.bytes()), share + "%"};
}

// All lines are collected as cells first, because a column's width is known only after its last
// cell.
std::string format_text(const Report& report) {
    std::vector<std::vector<Cell>> lines;
    std::vector<Cell> heading;
    for (const Column& c : report.columns) heading.push_back({c.name, c.number});
    for (const char* figure : {"packets in", "packets out", "packets", "bytes in", "bytes out", "bytes", "share"})
        heading.push_back({figure, true});
    lines.push_back(heading);

    const auto figures = [&](std::vector<Cell>& line, const Figures& f, const std::string& share) {
        for (const std::string& text : figure_cells(report, f, share)) line.push_back({text, true});
    };
    for (const Row& row : report.rows) {
        std::vector<Cell> line;
        // A missing value shows a label, which stands left even in a number column. `row.keys`
        // must hold an entry for each column.
        for (std::size_t i = 0; i < report.columns.size(); ++i)
            line.push_back({printable(report.label(row, i)), report.columns[i].number && row.keys[i]});
        figures(line, row.figures, row.share);
        lines.push_back(std::move(line));
    }
    // Empty cells fill the key columns so that the total's figures fall under the right headings.
    // At least one column is required, as the label goes into the first.
    std::vector<Cell> total(report.columns.size(), Cell{"", false});
    total[0].text = kTotalLabel;
    figures(total, report.total, report.total_share());
    lines.push_back(total);

    // Sized by the heading, so no line may have more cells than it.
    std::vector<std::size_t> widths(heading.size(), 0);
    for (const auto& line : lines)
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], width(line[i].text));

    std::string out = printable(describe(report)) + "\n\n";
    for (const auto& line : lines) {
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Never below zero, as the width is the maximum over these same cells.
            const std::size_t pad = widths[i] - width(line[i].text);
            if (i) out += "  ";
            if (line[i].right) out.append(pad, ' ');
            out += line[i].text;
            if (!line[i].right) out.append(pad, ' ');
        }
        // The search may run back past this line into earlier output; `start` keeps the trimming
        // within the line.
        const std::size_t end = out.find_last_not_of(' ');
        out.erase(end == std::string::npos || end < start ? start : end + 1);
        out += '\n';
    }
    return out;
}

}  // namespace report
