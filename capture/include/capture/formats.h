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
// time. set() formats anew only when the second differs from the last one.
class ClockText {
public:
    static constexpr std::size_t kSize = 16;  // bytes of each text's buffer
    void set(std::time_t second);
    const char* date() const { return date_; }
    const char* time() const { return time_; }

private:
    std::optional<std::time_t> second_;
    char date_[kSize] = "";
    char time_[kSize] = "";
};

// ---- log lines and statements ----
// What one log recorder writes. The four programs are one row each.
struct LogVariant {
    const char* program;
    bool time_column;  // the time text after the date
    bool lan_only;     // only lines that pass the LAN filter are written
    const char* line_end;
    bool non_ipv4_line;  // a non-IPv4 packet gives "date  time  strange  wrong  IP4  packet  STRANGE"
};

inline constexpr LogVariant kLogVariants[] = {
    // program   time   LAN only  line end  non-IPv4 line
    {"pktlogA", true, false, "\n", true},
    {"pktlogB", false, true, "\n", false},
    {"pktlogC", true, true, "\r\n", false},
    {"pktlogD", false, true, "\r\n", false},
};

// Room for the longest line or statement with its end and NUL (a TCP log line
// has 85 characters before its end, the longest statement 133).
constexpr std::size_t kLineSize = 1024;

// The log line of one packet (summary null: not IPv4), line end included, in
// line (kLineSize bytes). Its length; 0 (and "") when the variant writes nothing for it.
std::size_t log_line(const LogVariant& variant, const Summary* summary, const ClockText& clock, char* line);

// The INSERT INTO Pack1 statement of a LAN-bound packet in statement
// (kLineSize bytes), D1 being the clock's date as YYYY-MM-DD. Its length; 0
// (and "") when the packet does not pass the LAN filter. Every value is produced here
// (numbers, dotted addresses, fixed words), so the text needs no escaping.
std::size_t insert_statement(const Summary& summary, const ClockText& clock, char* statement);

}  // namespace capture
