// The HTML format: one self-contained page (no script, nothing fetched: a
// content security policy forbids every load) with a title that says what
// the page covers and when it was written, inline SVG bar charts with a
// value axis and a legend (bytes in and out per first-level group, and, with
// a day, hour or month level beside another, bytes per period stacked by the
// other level's groups), then the table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report.h"

namespace report {

namespace {

// Turns a finished Report into the text of one HTML page. format_html calls report_charts, which
// merges the rows into groups and returns plain Chart data: bars, their segments and the series
// names. chart_svg then scales a chart through make_axis and draws it, and legend lists its
// series. Both ask colour for the fill, which apart from kOthers goes by the position in
// Chart::series, so a segment must carry one of those names to match its swatch. Everything is
// built as strings, and text from the data passes through escape on its way into the markup.
constexpr double kPlotHeight = 200;  // the axis, in pixels
constexpr int kBarWidth = 28, kGap = 8, kTop = 20, kAxis = 70;
// Series colours, bottom first; "others" is grey.
constexpr const char* kColours[] = {"#4a78b5", "#e08a2c", "#4f9d55", "#c8493f", "#8a66b8", "#8c6d4f",
                                    "#d47fbf", "#3fa6b0", "#b5b53a", "#5d5d9e", "#9e5d5d", "#5d9e8c"};
constexpr const char* kOthersColour = "#9a9a9a";

// Quotes are replaced too, because the result also goes into quoted attributes such as aria-label
// and data-series.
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

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string by_text(const Request& r) {
    std::string what;
    for (Key k : r.by) what += (what.empty() ? "" : ", ") + std::string(key_name(k));
    return what;
}

// The value axis: a round step in the unit of the largest bar (1, 2 or 5
// times a power of ten of KiB, MiB, ...; of bytes with --bytes exact), and
// the top of the axis, the first step at or above the largest bar.
struct Axis {
    double unit = 1, step = 1;
    int steps = 1;
    const char* unit_name = "";
    int decimals = 0;
    double top() const { return unit * step * steps; }
    std::string label(int i) const {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f%s%s", decimals, step * i, *unit_name ? " " : "", unit_name);
        return text;
    }
};

Axis make_axis(std::uint64_t largest, Units units) {
    static const char* const kNames[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    Axis a;
    if (units == Units::binary) {
        a.unit_name = kNames[0];
        // Moves up a unit while the largest bar fills at least one of the next: 1536 stops at KiB,
        // since it is below 1024 * 1024. The bound on k ends the climb at EiB.
        for (std::size_t k = 1; k < std::size(kNames) && static_cast<double>(largest) >= a.unit * 1024; ++k) {
            a.unit *= 1024;
            a.unit_name = kNames[k];
        }
    }
    // At least 1, so that a chart whose bars are all zero still gets an axis, and neither log10
    // here nor the division in chart_svg meets a zero.
    const double value = std::max(1.0, static_cast<double>(largest) / a.unit);
    // About five steps.
    const double raw = value / 5;
    // The power of ten at or below raw. For 1536 bytes value is 1.5, raw 0.3 and power 0.1; of the
    // candidates 0.1, 0.2, 0.5 and 1 the first not below raw is 0.5.
    const double power = std::pow(10, std::floor(std::log10(raw)));
    a.step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            a.step = m * power;
            break;
        }
    // Bytes don't divide, so a step in bytes is whole and at least 1: a largest bar of 2 bytes
    // gives 0.5, raised to 1.
    if (units == Units::exact || a.unit == 1) a.step = std::max(1.0, std::round(a.step));
    // The small subtraction keeps a rounding error from adding an empty step: a quotient a hair
    // above 3 must still give 3.
    a.steps = static_cast<int>(std::ceil(value / a.step - 1e-9));
    a.steps = std::max(a.steps, 1);
    a.decimals = a.step < 1 ? static_cast<int>(std::ceil(-std::log10(a.step) - 1e-9)) : 0;
    return a;
}

// The index wraps, so a thirteenth series would get the first colour again. kOthers is tested
// first because it may stand in the series and must stay grey there.
std::string colour(const std::vector<std::string>& series, const std::string& name) {
    if (name == kOthers) return kOthersColour;
    for (std::size_t i = 0; i < series.size(); ++i)
        if (series[i] == name) return kColours[i % std::size(kColours)];
    return kOthersColour;
}

std::string chart_svg(const Chart& chart, const Report& report) {
    std::uint64_t largest = 0;
    std::size_t longest = 0;
    for (const Bar& b : chart.bars) {
        largest = std::max(largest, b.bytes);
        longest = std::max(longest, b.label.size());
    }
    const Axis axis = make_axis(largest, report.request.units);
    // Labels stand at 45 degrees below the bars.
    const int labels = 12 + static_cast<int>(std::min<std::size_t>(longest, 40) * 5);
    const int bars_end = kAxis + static_cast<int>(chart.bars.size()) * (kBarWidth + kGap);
    const int width = bars_end + labels;  // the last label reaches out to the right
    const int height = kTop + static_cast<int>(kPlotHeight) + labels;
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"" + escape(chart.title) +
                      "\">\n";
    // SVG counts y downwards: the base line lies at 20 + 200 = 220 and the top of the axis at 20.
    // y_of returns a height above the base, so it is subtracted to get a position.
    const double base = kTop + kPlotHeight;
    const auto y_of = [&](double bytes) { return kPlotHeight * bytes / axis.top(); };
    for (int i = 0; i <= axis.steps; ++i) {
        const double value = axis.unit * axis.step * i;
        const double y = base - y_of(value);
        svg += "<line class=\"grid\" x1=\"" + std::to_string(kAxis) + "\" y1=\"" + decimal(y) + "\" x2=\"" +
               std::to_string(bars_end) + "\" y2=\"" + decimal(y) + "\"/>";
        svg += "<text class=\"tick\" x=\"" + std::to_string(kAxis - 6) + "\" y=\"" + decimal(y + 4) +
               "\" text-anchor=\"end\" data-value=\"" + decimal(value) + "\">" + escape(axis.label(i)) + "</text>\n";
    }
    svg += "<line class=\"axis\" x1=\"" + std::to_string(kAxis) + "\" y1=\"" + decimal(kTop) + "\" x2=\"" +
           std::to_string(kAxis) + "\" y2=\"" + decimal(base) + "\"/>\n";
    int x = kAxis + kGap / 2;
    for (const Bar& b : chart.bars) {
        const std::string label = escape(b.label);
        const int middle = x + kBarWidth / 2;
        svg += "<g class=\"bar\" data-bytes=\"" + std::to_string(b.bytes) + "\"><title>" + label + ": " +
               escape(report.bytes(b.bytes)) + "</title>";
        // A rect hangs down from its y, so top moves up by the segment's height before the segment
        // is drawn. On an axis of 2000 bytes, 1000 in and 500 out give heights of 100 and 50 and
        // tops at 120 and 70.
        double top = base;
        for (const Segment& s : b.segments) {
            const double h = y_of(static_cast<double>(s.bytes));
            top -= h;
            svg += "<rect class=\"segment\" x=\"" + std::to_string(x) + "\" y=\"" + decimal(top) + "\" width=\"" +
                   std::to_string(kBarWidth) + "\" height=\"" + decimal(h) + "\" fill=\"" +
                   colour(chart.series, s.series) + "\" data-series=\"" + escape(s.series) + "\" data-bytes=\"" +
                   std::to_string(s.bytes) + "\"><title>" + label + ", " + escape(s.series) + ": " +
                   escape(report.bytes(s.bytes)) + "</title></rect>";
        }
        // The rotation names the label's own start as its centre; without it the text would swing
        // round the corner of the picture.
        svg += "</g><text class=\"label\" x=\"" + std::to_string(middle) + "\" y=\"" + decimal(base + 12) +
               "\" transform=\"rotate(45 " + std::to_string(middle) + " " + decimal(base + 12) + ")\">" + label +
               "</text>\n";
        x += kBarWidth + kGap;
    }
    svg += "<line class=\"axis\" x1=\"" + std::to_string(kAxis) + "\" y1=\"" + decimal(base) + "\" x2=\"" +
           std::to_string(bars_end) + "\" y2=\"" + decimal(base) + "\"/>\n";
    return svg + "</svg>\n";
}

std::string legend(const Chart& chart) {
    std::string out = "<ul class=\"legend\">";
    for (const std::string& s : chart.series)
        out += "<li><span class=\"swatch\" style=\"background:" + colour(chart.series, s) + "\"></span>" + escape(s) +
               "</li>";
    return out + "</ul>\n";
}

// Goes into the page as it stands, without escape. The class names must match those written by
// chart_svg, legend and format_html. print-color-adjust keeps the swatches, whose colour is a
// background that browsers tend to leave out in print.
const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:1.5em}"
    "th,td{padding:.2em .8em;border-bottom:1px solid #ddd;text-align:left}"
    "td{white-space:nowrap}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tfoot th,tfoot td{font-weight:bold;border-top:2px solid #888}"
    ".scroll{overflow-x:auto}"
    ".axis{stroke:#555}.grid{stroke:#e4e4e4}"
    "svg text{font-size:11px;fill:#333}"
    ".legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.3em 1.2em;font-size:.9em}"
    ".swatch{display:inline-block;width:.9em;height:.9em;margin-right:.4em;vertical-align:-.1em;"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "svg rect{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "@media print{body{margin:0}.scroll{overflow:visible}h2{break-after:avoid}svg,table{break-inside:avoid}}";

// The first-level groups in the order shown, each with its rows' figures.
struct Group {
    std::string label;
    Figures figures;
};
// Works for either level. The map holds each label's place in out, so rows with the same label add
// up wherever they stand: for (a, x), (b, x), (a, y) level 0 gives a with the sums of two rows,
// then b.
std::vector<Group> groups(const Report& report, std::size_t level) {
    std::vector<Group> out;
    std::map<std::string, std::size_t> at;
    for (const Row& row : report.rows) {
        const std::string label = report.group_label(row, level);
        auto [it, added] = at.emplace(label, out.size());
        if (added) out.push_back({label, {}});
        Figures& f = out[it->second].figures;
        f.packets_in += row.figures.packets_in;
        f.packets_out += row.figures.packets_out;
        f.bytes_in += row.figures.bytes_in;
        f.bytes_out += row.figures.bytes_out;
    }
    return out;
}

}  // namespace

// Needs at least one key in by. Without rows the result is empty, which format_html shows as no
// traffic; otherwise it holds one chart or two.
std::vector<Chart> report_charts(const Report& report) {
    const Request& r = report.request;
    std::vector<Chart> charts;

    // Bytes in and out per first-level group; past kChartGroups, one bar of the rest.
    Chart per_group{"Bytes per " + std::string(key_name(r.by[0])), {}, {"in", "out"}};
    const std::vector<Group> first = groups(report, 0);
    std::vector<Group> shown = first;
    // One group over the limit still gets its own bar, since a bar of the rest would take the same
    // room. Periods are not folded.
    if (!is_period(r.by[0]) && shown.size() > kChartGroups + 1) {
        Group others{kOthers, {}};
        for (std::size_t i = kChartGroups; i < shown.size(); ++i) {
            others.figures.bytes_in += shown[i].figures.bytes_in;
            others.figures.bytes_out += shown[i].figures.bytes_out;
        }
        shown.resize(kChartGroups);
        shown.push_back(others);
    }
    for (const Group& g : shown)
        per_group.bars.push_back(
            {g.label, g.figures.bytes(), {{"in", g.figures.bytes_in}, {"out", g.figures.bytes_out}}});
    if (!per_group.bars.empty()) charts.push_back(std::move(per_group));

    // Bytes per period stacked by the other level's groups, the largest first.
    if (r.by.size() == 2 && (is_period(r.by[0]) != is_period(r.by[1]))) {
        const std::size_t period = is_period(r.by[0]) ? 0 : 1, other = 1 - period;
        std::vector<Group> series = groups(report, other);
        // Stable, so groups with equal bytes keep their row order. This order decides which groups
        // get a series and a colour, and how they stack.
        std::stable_sort(series.begin(), series.end(),
                         [](const Group& a, const Group& b) { return a.figures.bytes() > b.figures.bytes(); });
        Chart stacked{"Bytes per " + std::string(key_name(r.by[period])) + " and " + key_name(r.by[other]), {}, {}};
        std::map<std::string, std::string> series_of;  // group -> its series
        for (std::size_t i = 0; i < series.size(); ++i) {
            // With a limit of L, L + 1 groups all get a series of their own; with L + 2 the last
            // two share kOthers. The test that adds kOthers after the loop must agree with this
            // one.
            const bool own = i < kChartGroups || series.size() == kChartGroups + 1;
            series_of[series[i].label] = own ? series[i].label : kOthers;
            if (own) stacked.series.push_back(series[i].label);
        }
        if (series.size() > kChartGroups + 1) stacked.series.push_back(kOthers);
        // The map sorts by label text, which is time order as long as the labels put the year
        // first and pad with zeros. A period without rows gets no bar.
        std::map<std::string, std::map<std::string, std::uint64_t>> periods;  // in time order
        for (const Row& row : report.rows)
            periods[report.group_label(row, period)][series_of[report.group_label(row, other)]] +=
                row.figures.bytes();
        for (const auto& [label, parts] : periods) {
            // Segments follow stacked.series and not parts, which is sorted by name, so the bars
            // stack in the legend's order. A series absent from the period gets no segment.
            Bar bar{label, 0, {}};
            for (const std::string& s : stacked.series)
                if (auto it = parts.find(s); it != parts.end()) {
                    bar.segments.push_back({s, it->second});
                    bar.bytes += it->second;
                }
            stacked.bars.push_back(std::move(bar));
        }
        if (!stacked.bars.empty()) charts.push_back(std::move(stacked));
    }
    return charts;
}

std::string format_html(const Report& report) {
    const std::string title = "Traffic by " + by_text(report.request);
    // The policy's style-src is needed for the style block and for the style attributes of the
    // swatches; without it the page would lose its layout.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<title>" +
        escape(title + " - " + report.database) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
        escape(title) + "</h1>\n<p class=\"about\">" + escape(describe(report)) + "</p>\n<p class=\"written\">Written " +
        escape(report.written) + "</p>\n";

    auto head = [](const std::string& text, bool number) {
        return std::string(number ? "<th class=\"n\">" : "<th>") + escape(text) + "</th>";
    };
    auto cell = [](const std::string& text, bool number) {
        return std::string(number ? "<td class=\"n\">" : "<td>") + escape(text) + "</td>";
    };
    // Body rows and the total share this, so its seven cells must keep the order of the names in
    // the header loop below.
    const auto figures = [&](const Figures& f, const std::string& share) {
        return cell(std::to_string(f.packets_in), true) + cell(std::to_string(f.packets_out), true) +
               cell(std::to_string(f.packets()), true) + cell(report.bytes(f.bytes_in), true) +
               cell(report.bytes(f.bytes_out), true) + cell(report.bytes(f.bytes()), true) + cell(share + "%", true);
    };
    std::string table = "<table>\n<thead><tr>";
    for (const Column& c : report.columns) table += head(c.name, c.number);
    for (const char* f : {"packets in", "packets out", "packets", "bytes in", "bytes out", "bytes", "share"})
        table += head(f, true);
    table += "</tr></thead>\n<tbody>\n";
    for (const Row& row : report.rows) {
        table += "<tr>";
        for (std::size_t i = 0; i < report.columns.size(); ++i)
            table += cell(report.label(row, i), report.columns[i].number);
        table += figures(row.figures, row.share) + "</tr>\n";
    }
    table += "</tbody>\n<tfoot><tr><th>" + escape(kTotalLabel) + "</th>";
    // Starts at 1 because the total's label fills the first column; the blank cells bring the sums
    // under their headings.
    for (std::size_t i = 1; i < report.columns.size(); ++i) table += "<td></td>";
    table += figures(report.total, report.total_share()) + "</tr></tfoot>\n</table>\n";

    // The charts first: a table of 1,000 groups would push them out of sight.
    const std::vector<Chart> charts = report_charts(report);
    if (charts.empty()) out += "<p>No traffic.</p>\n";
    for (const Chart& chart : charts)
        out += "<h2>" + escape(chart.title) + "</h2>\n" + legend(chart) + "<div class=\"scroll\">\n" +
               chart_svg(chart, report) + "</div>\n";
    return out + "<h2>Figures</h2>\n" + table + "</body>\n</html>\n";
}

}  // namespace report
