// Date and time of a packet, log lines and INSERT statements.
#include "capture/formats.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "textkit.h"

namespace capture {

namespace {

constexpr const char* kSeparator = "  ";
constexpr std::string_view kStrange = "strange  wrong  IP4  packet  STRANGE";

// Appends texts to a buffer with textkit's StrCat, keeping the length so that
// each append starts at the end instead of searching for it.
class Text {
public:
    explicit Text(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
    Text& add(const char* text) {
        // The append starts on the current NUL, where StrCat sees an empty destination, so its
        // result can be added to length_ as the length of text alone. Room is not checked: the
        // caller's buffer must hold the whole text and its NUL.
        length_ += StrCat(text, buffer_ + length_);
        return *this;
    }
    Text& add(int number) {  // 0 .. 99999
        // Five digits and the NUL. The 8-bit and 16-bit summary fields promote to int and land
        // here, at most 65535.
        char digits[6];
        INTtoSTR(number, digits);
        return add(digits);
    }
    std::size_t length() const { return static_cast<std::size_t>(length_); }

private:
    char* buffer_;
    int length_ = 0;
};

// Appends texts of known length and numbers to a buffer that has room for
// them (kLineSize bytes hold the longest line many times over).
class Line {
public:
    explicit Line(char* buffer) : start_(buffer), end_(buffer) {}
    Line& add(const char* text, std::size_t length) {
        std::memcpy(end_, text, length);
        end_ += length;
        return *this;
    }
    Line& add(std::string_view text) { return add(text.data(), text.size()); }
    Line& add(unsigned number) {  // 0 .. 65535
        end_ = std::to_chars(end_, end_ + 5, number).ptr;
        return *this;
    }
    Line& separator() { return add(kSeparator, 2); }
    std::size_t finish() {
        *end_ = '\0';
        return static_cast<std::size_t>(end_ - start_);
    }

private:
    char* start_;
    char* end_;
};

}  // namespace

// ---- date and time of a packet ----

void ClockText::set(std::time_t second) {
    if (second_ == second) return;
    second_ = second;
    GetDateAt(second, date_, '.');
    GetTimeAt(second, time_, ':');
    date_length_ = std::strlen(date_);
    time_length_ = std::strlen(time_);
    char day[kSize], month[kSize], year[kSize];
    CpWordN(date_, day, '.', 1);
    CpWordN(date_, month, '.', 2);
    CpWordN(date_, year, '.', 3);
    Text(row_date_).add(year).add("-").add(month).add("-").add(day);
}

// ---- log lines and statements ----

std::size_t log_line(const LineFormat& format, const Summary* summary, const ClockText& clock, char* line) {
    Line text(line);
    text.add(clock.date(), clock.date_length()).separator();
    if (format.time_column) text.add(clock.time(), clock.time_length()).separator();
    if (!summary) return text.add(kStrange).add(format.line_end).finish();
    text.add(summary->total_length).separator();
    text.add(summary->source).separator();
    text.add(summary->destination).separator();
    text.add(summary->protocol).separator();
    text.add(protocol_name(summary->protocol)).separator();
    if (summary->has_ports) {
        text.add(summary->source_port).separator();
        text.add(summary->destination_port).separator();
    }
    return text.add(format.line_end).finish();
}

void row_date(const ClockText& clock, char* date) {
    std::memcpy(date, clock.row_date(), ClockText::kSize);
}

std::size_t insert_statement(const Summary& summary, const ClockText& clock, char* statement) {
    Line text(statement);
    text.add("INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES ('").add(clock.row_date()).add("',");
    text.add(summary.total_length).add(",'");
    text.add(summary.source).add("','");
    text.add(summary.destination).add("',");
    text.add(summary.protocol).add(",'");
    text.add(protocol_name(summary.protocol)).add("',");
    if (summary.has_ports) {
        text.add("'").add(summary.source_port).add("','");
        text.add(summary.destination_port).add("'");
    } else {
        text.add("'',''");
    }
    return text.add(")").finish();
}

}  // namespace capture
