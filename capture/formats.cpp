// Date and time of a packet, log lines and INSERT statements.
#include "capture/formats.h"
#include "textkit.h"

namespace capture {

namespace {

constexpr const char* kSeparator = "  ";
constexpr const char* kStrange = "strange  wrong  IP4  packet  STRANGE";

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

}  // namespace

// ---- date and time of a packet ----

void ClockText::set(std::time_t second) {
    // second_ starts empty and equals no time, so the first call formats even for second 0.
    if (second_ == second) return;
    second_ = second;
    GetDateAt(second, date_, '.');
    GetTimeAt(second, time_, ':');
}

// ---- log lines and statements ----

std::size_t log_line(const LineFormat& format, const Summary* summary, const ClockText& clock, char* line) {
    Text text(line);
    text.add(clock.date()).add(kSeparator);
    if (format.time_column) text.add(clock.time()).add(kSeparator);
    // This must come before the first use of summary, which is null here.
    if (!summary) return text.add(kStrange).add(format.line_end).length();
    text.add(summary->total_length).add(kSeparator);
    text.add(summary->source).add(kSeparator);
    text.add(summary->destination).add(kSeparator);
    text.add(summary->protocol).add(kSeparator);
    text.add(protocol_name(summary->protocol)).add(kSeparator);
    // Without ports the two columns are left out, not blanked, so such a line is two fields
    // shorter.
    if (summary->has_ports) {
        text.add(summary->source_port).add(kSeparator);
        text.add(summary->destination_port).add(kSeparator);
    }
    return text.add(format.line_end).length();
}

void row_date(const ClockText& clock, char* date) {
    char day[ClockText::kSize], month[ClockText::kSize], year[ClockText::kSize];
    // Words count from 1: "05.03.2024" splits into 05, 03 and 2024 and is joined as "2024-03-05".
    CpWordN(clock.date(), day, '.', 1);
    CpWordN(clock.date(), month, '.', 2);
    CpWordN(clock.date(), year, '.', 3);
    Text(date).add(year).add("-").add(month).add("-").add(day);
}

std::size_t insert_statement(const Summary& summary, const ClockText& clock, char* statement) {
    Text text(statement);
    char date[ClockText::kSize];
    row_date(clock, date);

    text.add("INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES (");
    text.add("'").add(date).add("',");
    text.add(summary.total_length).add(",");
    text.add("'").add(summary.source).add("',");
    text.add("'").add(summary.destination).add("',");
    text.add(summary.protocol).add(",");
    text.add("'").add(protocol_name(summary.protocol)).add("',");
    if (summary.has_ports) {
        text.add("'").add(summary.source_port).add("',");
        text.add("'").add(summary.destination_port).add("'");
    } else {
        // Two empty strings keep the values at eight, matching the column list: a UDP packet ends
        // in 17,'UDP','','').
        text.add("'',''");
    }
    return text.add(")").length();
}

}  // namespace capture
