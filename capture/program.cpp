// Command line and start-up of the capture programs; the log programs whole.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "capture/loop.h"
#include "cli.h"
#include "program.h"

namespace capture {

namespace {

// The --help text of a log program, told by its row.
std::string log_help(const LogVariant& v) {
    std::string help = v.keep == Keep::lan_bound_ipv4
                           ? "Appends one line to LOG-FILE for every IPv4 packet bound for the local network\n"
                             "(destination 192.168.0.0 to 192.168.255.255) captured on INTERFACE, or read from\n"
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
        "A line that cannot be written is reported on standard error; the capture goes\n"
        "on, and ends with exit status 1.\n";
    return help;
}

const LogVariant* find_variant(const char* program) {
    for (const LogVariant& v : kLogVariants)
        if (std::strcmp(v.program, program) == 0) return &v;
    return nullptr;
}

}  // namespace

std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, int argc,
                                         char** argv, int* status, const OwnOptions& own) {
    constexpr int kRead = -3;  // the program's own options have ids 0 or more
    std::vector<cli::Option> options = {
        {"read", 'r', "CAPTURE-FILE", "replay CAPTURE-FILE (- for standard input)", kRead},
    };
    options.insert(options.end(), own.options.begin(), own.options.end());
    const cli::Program shell{
        program,
        {std::string("INTERFACE ") + target, std::string("-r CAPTURE-FILE ") + target},
        std::string(help) +
            "\n"
            "The ordinal of every packet is printed; SIGINT or SIGTERM ends the capture\n"
            "with \"Number of packets = N\", as does the end of CAPTURE-FILE. Date and time are\n"
            "local time: when each packet is handled, or in replay its recorded timestamp.\n",
        options,
        own.exit_status,
    };
    const char* capture_file = nullptr;
    const auto operands = cli::parse(
        shell, argc, argv,
        [&](int id, const char* arg) {
            if (id != kRead) return own.handler(id, arg);
            capture_file = arg;
            return true;
        },
        status);
    if (!operands || !cli::expect_operands(shell, *operands, capture_file ? 1 : 2, status)) return std::nullopt;
    if (capture_file) return Arguments{program, capture_file, true, operands->at(0)};
    return Arguments{program, operands->at(0), false, operands->at(1)};
}

int run_log_program(const char* program, int argc, char** argv) {
    const LogVariant* variant = find_variant(program);
    if (!variant) return 1;
    int status = 0;
    const std::optional<Arguments> args =
        parse_arguments(program, "LOG-FILE", log_help(*variant).c_str(), argc, argv, &status);
    if (!args) return status;
    std::fputs("Main!\n", stdout);
    std::unique_ptr<PacketSource> source = PacketSource::open(program, args->source, args->offline);
    if (!source) return 1;
    std::unique_ptr<LogRecorder> log = LogRecorder::open(*variant, args->target);
    if (!log) {
        std::fprintf(stderr, "%s: cannot open log file %s: %s\n", program, args->target, std::strerror(errno));
        return 1;
    }
    return run_capture(*source, *log);
}

}  // namespace capture
