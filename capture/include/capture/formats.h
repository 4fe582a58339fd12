// The format stage: the date and time texts of a packet, its log line and its
// INSERT statement.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>

#include "capture/packet.h"

namespace capture {

// ---- date and time of a packet ----
// The date text "DD.MM.YYYY" and time text "hh:mm:ss" of one instant in local
// time, and the date as a row holds it. set() formats anew only when the
// second differs from the last one.
class ClockText {
public:
    static constexpr std::size_t kSize = 16;  // bytes of each text's buffer
    void set(std::time_t second);
    const char* date() const { return date_; }
    const char* time() const { return time_; }
    std::size_t date_length() const { return date_length_; }
    std::size_t time_length() const { return time_length_; }
    const char* row_date() const { return row_date_; }  // YYYY-MM-DD, as column D1 holds it

private:
    std::optional<std::time_t> second_;
    std::size_t date_length_ = 0, time_length_ = 0;
    char date_[kSize] = "";
    char time_[kSize] = "";
    char row_date_[kSize] = "";
};

// ---- log lines and statements ----
// Formatters only format: the filter has decided before that the packet is
// recorded. Each writes its text with a NUL into a buffer of kLineSize bytes
// and returns its length.

// Room for the longest line or statement with its end and NUL (a TCP log line
// has 85 characters before its end, the longest statement 133).
constexpr std::size_t kLineSize = 1024;

// The columns and the line end of a log line.
struct LineFormat {
    bool time_column;  // the time text after the date
    const char* line_end;
};

// The log line of one packet, line end included: its fields, each followed by
// two blanks; for a packet that is not IPv4 (summary null) the date, the time
// when the format has its column, and "strange  wrong  IP4  packet  STRANGE".
// Built for speed, every length known (it runs for every packet recorded).
std::size_t log_line(const LineFormat& format, const Summary* summary, const ClockText& clock, char* line);

// The INSERT INTO Pack1 statement of a packet, D1 being the clock's date as
// YYYY-MM-DD (row_date). Every value is produced here (numbers, dotted
// addresses, fixed words), so the text needs no escaping.
std::size_t insert_statement(const Summary& summary, const ClockText& clock, char* statement);

// The clock's date as column D1 holds it, YYYY-MM-DD, in date (ClockText::kSize bytes).
void row_date(const ClockText& clock, char* date);

}  // namespace capture
