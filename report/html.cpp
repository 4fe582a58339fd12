// The HTML format: one self-contained page (no script, nothing fetched: a
// content security policy forbids every load) with the table and inline SVG
// bar charts of the bytes per group, and per day when the grouping has a day.
#include <algorithm>
#include <cstdio>
#include <map>

#include "report.h"

namespace report {

namespace {

constexpr double kPlotHeight = 200;  // the largest bar, in pixels
// One bar takes 28 + 8 = 36 pixels across, counting its gap.
constexpr int kBarWidth = 28, kGap = 8, kTop = 20, kLeft = 10;

// Works through the input once, so the '&' of an entity it has just written is not escaped again.
// Both kinds of quotes are covered, which makes the result fit for attribute values as well as for
// element text.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    return out;
}

// Meant for pixel coordinates, which are far shorter than the buffer; snprintf would cut anything
// longer.
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string describe(const Request& r) {
    std::string what;
    for (Key k : r.by) what += (what.empty() ? "" : ", ") + std::string(key_name(k));
    return what;
}

// The days come first, with a wording for each combination of limits, then the filters that are
// set. The text is returned unescaped, and format_html escapes it as a whole.
std::string range(const Request& r) {
    std::string text = r.from && r.to ? "from " + *r.from + " to " + *r.to
                       : r.from       ? "from " + *r.from
                       : r.to         ? "up to " + *r.to
                                      : "all days";
    if (r.owner) text += "; owner " + *r.owner;
    if (r.address) text += "; address " + *r.address;
    if (r.top) text += "; top " + std::to_string(*r.top);
    return text;
}

// The drawing grows with its contents. Three bars with a longest label of 10 bytes give labels =
// 12 + 50 = 62, bars_end = 10 + 3 * 36 = 118, a width of 180 and a height of 20 + 200 + 62 = 282.
std::string chart_svg(const Chart& chart) {
    std::uint64_t largest = 0;
    std::size_t longest = 0;
    for (const Bar& b : chart.bars) {
        largest = std::max(largest, b.bytes);
        longest = std::max(longest, b.label.size());
    }
    // Labels stand at 45 degrees below the bars.
    const int labels = 12 + static_cast<int>(std::min<std::size_t>(longest, 40) * 5);
    const int bars_end = kLeft + static_cast<int>(chart.bars.size()) * (kBarWidth + kGap);
    const int width = bars_end + labels;  // the last label reaches out to the right
    const int height = kTop + static_cast<int>(kPlotHeight) + labels;
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"" + escape(chart.title) +
                      "\">\n";
    // SVG counts y downwards, so the foot of the bars is at 220 and a bar of height h begins at
    // 220 - h.
    const double base = kTop + kPlotHeight;
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + decimal(base) + "\" x2=\"" + std::to_string(bars_end) +
           "\" y2=\"" + decimal(base) + "\" class=\"axis\"/>\n";
    // Half a gap goes before the first bar and half remains after the last one.
    int x = kLeft + kGap / 2;
    for (const Bar& b : chart.bars) {
        // Scaled against the largest bar: 50 bytes beside a largest of 200 give 50 pixels. When
        // all bars are zero the division is skipped and they get no height.
        const double h = largest ? kPlotHeight * static_cast<double>(b.bytes) / static_cast<double>(largest) : 0;
        const std::string label = escape(b.label);
        const int middle = x + kBarWidth / 2;
        svg += "<g><rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" + decimal(base - h) + "\" width=\"" +
               std::to_string(kBarWidth) + "\" height=\"" + decimal(h) + "\" data-bytes=\"" + std::to_string(b.bytes) +
               "\"><title>" + label + ": " + std::to_string(b.bytes) + " bytes</title></rect>";
        // The label turns around its own starting point, so it stays attached to the middle of its
        // bar while running down to the right.
        svg += "<text x=\"" + std::to_string(middle) + "\" y=\"" + decimal(base + 12) + "\" transform=\"rotate(45 " +
               std::to_string(middle) + " " + decimal(base + 12) + ")\">" + label + "</text></g>\n";
        x += kBarWidth + kGap;
    }
    return svg + "</svg>\n";
}

// The class names must match those written by chart_svg and format_html. The text goes into the
// page unescaped, and the page's policy has to allow inline styles for it to work.
const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:1.5em}"
    "th,td{padding:.2em .8em;border-bottom:1px solid #ddd;text-align:left}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tfoot th,tfoot td{font-weight:bold;border-top:2px solid #888}"
    ".scroll{overflow-x:auto}"
    ".bar{fill:#4a78b5}.axis{stroke:#888}"
    "svg text{font-size:11px;fill:#333}";

}  // namespace

// Needs at least one key in the request. The first chart follows the first key; a second is added
// only for two keys with the day in second place, since a day in first place is already covered by
// the first chart.
std::vector<Chart> report_charts(const Report& report) {
    const Request& r = report.request;
    std::vector<Chart> charts;
    Chart groups{"Bytes per " + std::string(key_name(r.by[0])), {}};
    std::string previous;
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        // A new bar starts whenever the label changes, using the group's own figure from its first
        // row. Rows of a group that were not adjacent would give it several bars. The test for i
        // == 0 is needed because the first label can be empty and so equal to the initial
        // `previous`.
        const std::string label = report.group_label(report.rows[i], 0);
        // Rows of one first-level group stand together.
        if (i == 0 || label != previous) groups.bars.push_back({label, report.rows[i].group_bytes});
        previous = label;
    }
    charts.push_back(std::move(groups));
    if (r.by.size() == 2 && r.by[1] == Key::day) {
        std::map<std::string, std::uint64_t> days;  // in order of the day
        // Each row already carries the figure for its whole day, so it is assigned; adding would
        // count a day once for every group that has it.
        for (const Row& row : report.rows) days[report.group_label(row, 1)] = row.day_bytes;
        Chart per_day{"Bytes per day", {}};
        for (const auto& [day, bytes] : days) per_day.bars.push_back({day, bytes});
        charts.push_back(std::move(per_day));
    }
    return charts;
}

// Builds the page from top to bottom as one string. Labels, names and titles are escaped where
// they are inserted, so the report can hold plain text.
std::string format_html(const Report& report) {
    const std::string title = "Traffic by " + describe(report.request);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<title>" +
        escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + escape(title) +
        "</h1>\n<p>" + escape(range(report.request)) + "</p>\n";

    // The flag gives a heading the class that aligns numbers to the right; the cells below need
    // the same flag to line up with it.
    auto head = [](const std::string& text, bool number) {
        return std::string(number ? "<th class=\"n\">" : "<th>") + escape(text) + "</th>";
    };
    auto cell = [](const std::string& text, bool number) {
        return std::string(number ? "<td class=\"n\">" : "<td>") + escape(text) + "</td>";
    };
    out += "<table>\n<thead><tr>";
    for (const Column& c : report.columns) out += head(c.name, c.number);
    out += head("packets", true) + head("bytes", true) + head("share", true) + "</tr></thead>\n<tbody>\n";
    for (const Row& row : report.rows) {
        out += "<tr>";
        for (std::size_t i = 0; i < report.columns.size(); ++i)
            out += cell(report.label(row, i), report.columns[i].number);
        // The share is stored as a bare number, and the percent sign is added only for display.
        out += cell(std::to_string(row.packets), true) + cell(std::to_string(row.bytes), true) +
               cell(row.share + "%", true) + "</tr>\n";
    }
    out += "</tbody>\n<tfoot><tr><th>" + escape(kTotalLabel) + "</th>";
    // The total label takes the first key column, so counting starts at 1. With three key columns,
    // two empty cells follow and the totals stand under their headings.
    for (std::size_t i = 1; i < report.columns.size(); ++i) out += "<td></td>";
    out += cell(std::to_string(report.total_packets), true) + cell(std::to_string(report.total_bytes), true) +
           cell(report.total_share() + "%", true) + "</tr></tfoot>\n</table>\n";

    for (const Chart& chart : report_charts(report)) {
        out += "<h2>" + escape(chart.title) + "</h2>\n";
        // A report without rows still gets its chart headings, each with a sentence in place of an
        // empty drawing. A wide chart scrolls inside its own box.
        out += chart.bars.empty() ? "<p>No traffic.</p>\n" : "<div class=\"scroll\">\n" + chart_svg(chart) + "</div>\n";
    }
    return out + "</body>\n</html>\n";
}

}  // namespace report
