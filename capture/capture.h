// capture: the capture loop shared by pktlogA, pktlogB, pktlogC, pktlogD and
// pktsql.
//
// A packet source (a live interface or a capture file) hands packets to one
// loop, which counts each packet, prints its ordinal, builds the packet
// summary of an IPv4 packet and passes it to the program's recording step.
// The four log recorders differ only in a row of a table (LogVariant); pktsql
// is one more Recorder. Every byte of a packet is read through PacketView,
// which never reads past the captured length.
#pragma once

#include <pcap/pcap.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

namespace capture {

// ---- packet view ----
// The captured bytes after the link-layer header. Offsets count from the start
// of the network-layer header; a field that lies (partly) beyond the captured
// bytes reads as nullopt, "not captured".
class PacketView {
public:
    PacketView() = default;
    PacketView(const std::uint8_t* data, std::size_t captured, std::size_t link_header);

    std::optional<std::uint8_t> u8(std::size_t offset) const;
    std::optional<std::uint16_t> be16(std::size_t offset) const;  // network byte order
    std::optional<std::uint32_t> be32(std::size_t offset) const;  // network byte order

private:
    bool holds(std::size_t offset, std::size_t width) const;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Link-layer header length of a libpcap link type (DLT_*): Ethernet 14, Linux
// cooked 16 (v2: 20), raw IPv4 0, BSD loopback/null 4; nullopt for the others.
std::optional<std::size_t> link_header_length(int link_type);

// ---- packet summary ----
// The fields of one IPv4 packet. Addresses are dotted-decimal texts (at most
// 15 characters); the ports are read for protocol 6 (TCP) only, from behind
// the IPv4 header as its header-length field places it, fragment or not.
struct Summary {
    std::uint16_t total_length;
    std::uint8_t protocol;
    char source[16];
    char destination[16];
    bool has_ports;
    std::uint16_t source_port;
    std::uint16_t destination_port;
};

// nullopt for a packet that is not IPv4 (version field not 4), and for one
// whose captured bytes do not hold every field the summary reads (34 bytes of
// an Ethernet frame; for TCP also the two ports): such a packet is handled as
// a non-IPv4 packet.
std::optional<Summary> summarize(const PacketView& packet);

// "TCP" for 6, "UDP" for 17, "OTHER" for every other protocol number.
const char* protocol_name(std::uint8_t protocol);

// LAN filter: true when the destination's first two dotted words are "192"
// and "168", i.e. for 192.168.0.0 to 192.168.255.255.
bool lan_bound(const Summary& summary);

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

// ---- packet source ----
// A live interface opened for prompt delivery (snapshot length 5000,
// promiscuous off, timeout 0, immediate mode), or a capture file replayed
// ("-" is standard input). Each packet's instant is read once: the system
// clock when live, the recorded timestamp when replayed.
struct Packet {
    PacketView view;
    std::time_t when = 0;
};

class PacketSource {
public:
    enum class Read { packet, none, end, failed };

    // On failure prints "Error - pcap_open_live" (pcap_open_offline for a
    // file), the library's text and "End of error string" on the console, or
    // a message on standard error for an unsupported link type; null then.
    static std::unique_ptr<PacketSource> open(const char* program, const char* name, bool offline,
                                              std::FILE* console = stdout);

    // packet: packet is set (valid until the next call); none: nothing this
    // time, read again; end: the file ended or stop() was called; failed:
    // error() says why.
    Read next(Packet& packet);
    // Ends the loop at the next read. Safe in a signal handler.
    void stop();
    const char* error() const;
    void close();

    const char* program() const { return program_; }
    const char* name() const { return name_; }

private:
    struct Close {
        void operator()(pcap_t* p) const { pcap_close(p); }
    };
    PacketSource(std::unique_ptr<char[]> buffer, pcap_t* pcap, const char* program, const char* name, bool offline,
                 std::size_t link_header);
    std::unique_ptr<char[]> buffer_;  // a capture file's read buffer; outlives pcap_
    std::unique_ptr<pcap_t, Close> pcap_;
    const char* program_;
    const char* name_;
    bool offline_;
    std::size_t link_header_;
};

// ---- recording steps ----
class Recorder {
public:
    virtual ~Recorder() = default;
    // One handled packet (summary null: not IPv4) and the texts of its instant.
    virtual void record(int ordinal, const Summary* summary, const ClockText& clock) = 0;
    // The closing step; false when something recorded was lost.
    virtual bool close() { return true; }
};

// Appends lines to a log file (mode "ab"), flushed one by one. A line that
// cannot be written is reported on standard error and capture goes on.
class LogRecorder final : public Recorder {
public:
    // Null when the file cannot be opened (errno says why).
    static std::unique_ptr<LogRecorder> open(const LogVariant& variant, const char* path);
    void record(int ordinal, const Summary* summary, const ClockText& clock) override;
    bool close() override;  // false when a line was lost or the file did not close cleanly

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    LogRecorder(const LogVariant& variant, const char* path, std::FILE* file);
    const LogVariant& variant_;
    const char* path_;
    std::unique_ptr<std::FILE, Close> file_;
    bool lost_ = false;
};

// ---- capture loop ----
// The counter is a signed 32-bit integer; the loop ends after the packet
// numbered last_ordinal instead of letting it overflow. SIGINT and SIGTERM end
// it too. Then the closing sequence: recorder closed, source closed,
// "Number of packets = N". Exit status 0, or 1 when the source failed or the
// recorder lost something.
constexpr int kLastOrdinal = INT_MAX;
int run_capture(PacketSource& source, Recorder& recorder, int last_ordinal = kLastOrdinal, std::FILE* console = stdout);

// ---- programs ----
// Command line: PROGRAM INTERFACE TARGET, or PROGRAM -r CAPTURE-FILE TARGET to
// replay a capture file; the shell's -h/--help, -V/--version and "--" (cli.h).
struct Arguments {
    const char* program;
    const char* source;  // interface, or capture file when offline
    bool offline;
    const char* target;  // log file, or database name
};

// help: the text after the usage lines of --help. nullopt when the program
// ends here, with *status set: 0 after --help or --version, 1 after a usage
// error (usage on standard error).
std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, int argc,
                                         char** argv, int* status);

// The whole of pktlogA .. pktlogD: the row of kLogVariants named program.
int run_log_program(const char* program, int argc, char** argv);

}  // namespace capture
