// Command line and start-up of the capture programs; the log programs whole.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "program.h"

namespace capture {

namespace {

// The --help text of a log program, told by its row.
std::string log_help(const LogVariant& v) {
    std::string help = v.keep == Keep::lan_bound_ipv4
                           ? "Appends one line to LOG-FILE for every IPv4 packet bound for the local network\n"
                             "(--lan; 192.168.0.0/16 unless given) captured on INTERFACE, or read from\n"
                             "CAPTURE-FILE (- for standard input).\n"
                           : "Appends one line to LOG-FILE for every packet captured on INTERFACE, or read\n"
                             "from CAPTURE-FILE (- for standard input).\n";
    help += v.format.time_column ? "Each line holds the date, the time, " : "Each line holds the date, ";
    help +=
        "the total length, the source and\n"
        "destination address, the protocol number and name (TCP, UDP, OTHER) and, for\n"
        "TCP, the source and destination port, each followed by two blanks; it ends in\n";
    help += std::strcmp(v.format.line_end, "\r\n") == 0 ? "CR LF.\n" : "LF.\n";
    help += v.keep == Keep::every_packet
                ? "A packet that is not IPv4, or whose captured part misses a field, gives the line\n"
                  "\"DATE  TIME  strange  wrong  IP4  packet  STRANGE\".\n"
                : "Packets that are not IPv4, or whose captured part misses a field, are counted,\n"
                  "not recorded.\n";
    help +=
        "An Ethernet frame is IPv4 when its type field says so, behind up to two VLAN\n"
        "tags (802.1Q, 802.1ad).\n";
    help +=
        "Lines that cannot be written are reported on standard error (once, and their\n"
        "number at the end); the capture goes on, and ends with exit status 1. The\n"
        "lines of packets read together leave in one write. SIGHUP reopens LOG-FILE\n"
        "by its name (after a rotation), and so does a LOG-FILE found renamed or\n"
        "deleted. A symbolic link as LOG-FILE is followed only when root or the running\n"
        "user owns it. With -Z, LOG-FILE is opened, and reopened, as USER.\n";
    return help;
}

// Looks the row up by the exact name that a log program's main() passes in, not by argv[0], so a
// renamed or linked binary keeps its behaviour. An unknown name gives null, on which
// run_log_program() returns 1.
const LogVariant* find_variant(const char* program) {
    for (const LogVariant& v : kLogVariants)
        if (std::strcmp(v.program, program) == 0) return &v;
    return nullptr;
}

// The options of every capture program; --lan only where the program keeps
// LAN-bound packets.
enum OptionId { kRead, kFilter, kBuffer, kQuiet, kList, kUser, kLan };

const cli::Option kOptions[] = {
    {"read", 'r', "CAPTURE-FILE", "replay CAPTURE-FILE (- for standard input)", kRead},
    {"filter", 'f', "EXPRESSION", "capture only what EXPRESSION accepts (pcap-filter(7))", kFilter},
    {"buffer-size", 'B', "KiB", "kernel buffer of a live capture (default 32768)", kBuffer},
    {"quiet", 'q', nullptr, "no line per packet on the console", kQuiet},
    {"list-interfaces", 'D', nullptr, "list the interfaces to capture on and exit", kList},
    {"user", 'Z', "USER", "once the capture is open, run as USER, with its groups and no capability", kUser},
};
const cli::Option kLanOption = {"lan", 0, "CIDR", "a local network (repeatable; default 192.168.0.0/16)", kLan};

constexpr const char* kCaptureHelp =
    "\n"
    "The ordinal of every packet is printed (-q: not); packets that the filter (-f)\n"
    "refuses are neither counted nor recorded. SIGINT or SIGTERM ends the capture\n"
    "with \"Number of packets = N\", as does the end of CAPTURE-FILE. A live capture\n"
    "then prints the kernel's counters on standard error: packets received by the\n"
    "filter, dropped by the kernel, dropped by the interface; SIGUSR1 prints them\n"
    "while the capture goes on. When standard output cannot be written any more,\n"
    "this is reported once and the capture goes on recording. Date and time are\n"
    "local time: when each packet is handled, or in replay its recorded timestamp.\n";

// The value of an option, or a message on standard error and false.
bool take_option(const char* program, int id, const char* arg, Arguments& args, std::vector<AddressRange>& lan,
                 bool& list) {
    switch (id) {
        case kRead:
            // The source and the filter are kept as pointers, not copies, so the argument texts
            // must outlive args.
            args.source = arg;
            args.offline = true;
            return true;
        case kFilter:
            args.capture.filter = arg;
            return true;
        case kBuffer:
            // The limit, 2,097,151 KiB, keeps the size within an int once it is turned into bytes,
            // the unit and type that pcap_set_buffer_size takes.
            if (const auto kib = cli::parse_number(arg, 1, INT_MAX / 1024)) {
                args.capture.buffer_kib = static_cast<int>(*kib);
                return true;
            }
            std::fprintf(stderr, "%s: invalid buffer size '%s': KiB from 1 to %d\n", program, arg, INT_MAX / 1024);
            return false;
        case kQuiet:
            args.loop.quiet = true;
            return true;
        case kList:
            list = true;
            return true;
        case kUser:
            // The assignment is intended: the account is stored and tested in one step. Looking it
            // up during parsing makes an unknown user end the program before a capture or an
            // output is opened.
            if ((args.user = find_account(arg))) return true;
            std::fprintf(stderr, "%s: -Z %s: no such user\n", program, arg);
            return false;
        case kLan:
            if (const auto range = AddressRange::parse(arg)) {
                // Each --lan adds a range to this list, which parse_arguments() puts in place of
                // the default networks once parsing is done.
                lan.push_back(*range);
                return true;
            }
            std::fprintf(stderr, "%s: invalid network '%s': ADDRESS/PREFIX with no host bit set, as 10.0.0.0/8\n",
                         program, arg);
            return false;
    }
    return false;
}

}  // namespace

std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, Keep keep, int argc,
                                         char** argv, int* status, const OwnOptions& own) {
    std::vector<cli::Option> options(std::begin(kOptions), std::end(kOptions));
    if (keep == Keep::lan_bound_ipv4) options.push_back(kLanOption);
    options.insert(options.end(), own.options.begin(), own.options.end());
    const cli::Program shell{
        program,
        {std::string("INTERFACE ") + target, std::string("-r CAPTURE-FILE ") + target, "-D"},
        std::string(help) + kCaptureHelp,
        options,
        own.exit_status ? own.exit_status
                        : "Exit status: 0 when the capture ends, 1 when it cannot start, fails, or loses a\n"
                          "packet's record (a packet the kernel dropped included) or the console.\n",
    };
    Arguments args{program, nullptr, false, nullptr, {}, {}, {}};
    std::vector<AddressRange> lan;
    bool list = false;
    const auto operands = cli::parse(
        shell, argc, argv,
        [&](int id, const char* arg) {
            return id >= kFirstOwnOption ? own.handler(id, arg) : take_option(program, id, arg, args, lan, list);
        },
        status);
    if (!operands) return std::nullopt;
    if (list) {
        if (!operands->empty() || args.source)
            *status = cli::usage_error(shell, "-D stands alone");
        else
            *status = list_interfaces(program, stdout) ? 0 : 1;
        return std::nullopt;
    }
    if (!cli::expect_operands(shell, *operands, args.offline ? 1 : 2, status)) return std::nullopt;
    if (!args.offline) args.source = operands->at(0);
    args.target = operands->back();
    if (!lan.empty()) args.loop.lan = Lan(std::move(lan));
    return args;
}

int run_log_program(const char* program, int argc, char** argv) {
    const LogVariant* variant = find_variant(program);
    if (!variant) return 1;
    int status = 0;
    // The temporary help string lives until this full expression ends, and parse_arguments()
    // copies it into a string of its own, so the pointer from c_str() is valid for as long as it
    // is used.
    const std::optional<Arguments> args =
        parse_arguments(program, "LOG-FILE", log_help(*variant).c_str(), variant->keep, argc, argv, &status);
    if (!args) return status;
    std::fputs("Main!\n", stdout);
    // Opening a live interface usually takes a capability such as CAP_NET_RAW, so this comes
    // before either call of drop_privileges().
    std::unique_ptr<PacketSource> source = PacketSource::open(program, args->source, args->offline, args->capture);
    if (!source) return 1;
    // With -Z the log is opened as USER, as every reopening is, so that a link
    // planted in its path reaches only what USER may write.
    const bool as_user = args->user.has_value();
    if (as_user && !drop_privileges(program, args->user)) return 1;
    std::unique_ptr<LogRecorder> log = LogRecorder::open(*variant, args->target);
    if (!log) return 1;
    // Without -Z the log is opened first, with the rights the process started with, and the
    // capabilities go afterwards. Exactly one of the two calls is made on the way to the capture,
    // so no packet is read before the privileges are dropped.
    if (!as_user && !drop_privileges(program, args->user)) return 1;
    // Both objects are only lent to the loop, which closes them before it returns; its result, 0
    // or 1, becomes the exit status of the program.
    return run_capture(*source, *log, args->loop);
}

}  // namespace capture
