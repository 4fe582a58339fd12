// pktacct INTERFACE DATABASE: packets and bytes per interval and key, IPv4
// and IPv6, in table Traffic1, and their sums per day in TrafficDay1.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "acct/recorder.h"
#include "acct/tables.h"
#include "capture/loop.h"
#include "cli.h"
#include "database_program.h"

namespace {

constexpr const char* kProgram = "pktacct";

constexpr const char* kHelp =
    "Counts every IPv4 and IPv6 packet captured on INTERFACE, or read from\n"
    "CAPTURE-FILE (- for standard input), per interval and key, and adds the\n"
    "counts to table Traffic1 of DATABASE (created when missing), and their sums\n"
    "per UTC day without the remote address to table TrafficDay1 (created when\n"
    "missing, and then filled from Traffic1), through the same writer.\n"
    "A packet is in (its destination local, its source not), out (the other way),\n"
    "lan (both local: counted once, under the destination) or transit (neither:\n"
    "counted, stored only with --transit, under the destination). The local\n"
    "network is given by --lan (default 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16,\n"
    "fc00::/7, fe80::/10).\n"
    "Intervals are aligned on multiples of --interval seconds since the epoch (UTC;\n"
    "in replay the packets' timestamps decide). Keys: local address, remote\n"
    "address, direction, protocol, service port (for TCP and UDP the lower of the\n"
    "two ports, 0 otherwise); --aggregate keeps some of them, the others are\n"
    "stored empty or 0. Bytes are the IP packet's length (IPv4 total length, IPv6\n"
    "payload length + 40). An interval holds at most --max-keys keys; the packets\n"
    "of further keys are counted under one overflow key per direction (every other\n"
    "key empty or 0), so the totals stay exact.\n"
    "At each interval's end its counts become rows, up to 25 to a statement, shared\n"
    "out in runs of consecutive rows among --writers writers (pktsql's writer, each\n"
    "on a connection of its own), which send them in batches side by side: a row\n"
    "adds to the one already there (INSERT ... ON DUPLICATE KEY UPDATE), so a\n"
    "restart within an interval adds up, and each writer's commit mark in table\n"
    "PktsqlCommit makes sure that none of its batches adds twice. At the end the\n"
    "partial interval is written, then the queue is emptied (a second SIGINT or\n"
    "SIGTERM ends the wait), and standard error gets the packets seen, accounted, not\n"
    "IP and transit, the rows written and lost (with the packets and bytes the lost\n"
    "rows held) and the statements refused. SIGUSR1 prints the counters so far.\n"
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktacct]) or MYSQL_PWD.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 when every packet seen is in a stored row, or was not IP, or\n"
    "was transit without --transit; 1 when pktacct cannot start, the capture fails,\n"
    "a row was refused or lost, or the kernel dropped packets.\n";

// The ids tie a row of kOptions to its case in main's switch, so a new option needs an entry here,
// in the table and in the switch. They start at capture::kFirstOwnOption.
enum {
    kQueue = capture::kFirstOwnOption,
    kDrainSeconds,
    kLan,
    kInterval,
    kAggregate,
    kMaxKeys,
    kTransit,
    kName,
    kWriters,
};

// The last field of a row is the id that main's option handler gets. A null value name marks an
// option without an argument, as --transit. The defaults in brackets are only text: the 4 of
// --writers, for one, is set in main and must be changed in both places.
const cli::Option kOptions[] = {
    {"lan", 0, "PREFIX", "a local network, IPv4 or IPv6 (repeatable)", kLan},
    {"interval", 0, "SECONDS", "length of an interval, 10 to 86400 [60]", kInterval},
    {"aggregate", 0, "KEYS", "keys kept: local,remote,direction,proto,port [all]", kAggregate},
    {"max-keys", 0, "N", "at most N keys per interval [1000000]", kMaxKeys},
    {"transit", 0, nullptr, "store transit packets too", kTransit},
    {"name", 0, "GATEWAY", "column GATEWAY of the rows [the host name]", kName},
    {"writers", 0, "N", "N writers, each on its own connection, 1 to 16 [4]", kWriters},
    {"queue", 0, "ROWS|SIZE", "at most ROWS rows wait, or SIZE bytes (64M) [600000]", kQueue},
    {"drain-seconds", 0, "N", "at the end, wait at most N s for the queue [10]", kDrainSeconds},
};

// Gives the empty string when the system call fails. main passes the result through valid_gateway,
// which refuses an empty name, so a failure ends the start instead of storing rows without a
// gateway.
std::string host_name() {
    char name[HOST_NAME_MAX + 1] = "";
    if (gethostname(name, sizeof name) != 0) return {};
    // POSIX leaves open whether a name that was cut to fit ends in a null byte, so the last byte
    // is set here.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

}  // namespace

// Reads the options, settles the gateway name, creates both tables over one connection, and only
// then starts the writers and the capture. A table that cannot be created thus ends the program
// with status 1 before anything is counted. After that, run_capture's result is the exit status.
int main(int argc, char** argv) {
    db::WriterSettings writing;
    accounting::Settings settings;
    // Gathered apart from settings.lan, so that the first --lan replaces the default networks
    // instead of adding to them. With no --lan the vector stays empty and the default is kept.
    std::vector<accounting::Prefix> lan;
    // Set by --name. The host name is then not looked up at all, so a host whose name would be
    // refused can still run with a given one.
    bool named = false;
    std::size_t writers = 4;
    // Called by parse_arguments with an option's id and argument. It stores the value in main's
    // locals through references and returns true, or prints what was expected and returns false.
    const auto option = [&](int id, const char* arg) {
        const auto refuse = [&](const char* name, const char* expected) {
            std::fprintf(stderr, "%s: invalid %s '%s': expected %s\n", kProgram, name, arg, expected);
            return false;
        };
        switch (id) {
            case kQueue:
                // refuse runs only when set_queue returned false, and as it returns false itself,
                // the whole expression is the answer for the option.
                return capture::set_queue(arg, writing) || refuse("--queue", "a number of rows, or a size such as 64M");
            case kDrainSeconds:
                // The condition tests whether a number came back, not the number itself, so
                // --drain-seconds 0 is accepted and means no wait.
                if (const auto seconds = cli::parse_number(arg, 0, 86400)) {
                    settings.drain_limit = std::chrono::seconds(*seconds);
                    return true;
                }
                return refuse("--drain-seconds", "a number of seconds from 0 to 86400");
            case kLan:
                if (const auto prefix = accounting::Prefix::parse(arg)) {
                    lan.push_back(*prefix);
                    return true;
                }
                return refuse("--lan", "ADDRESS/LENGTH with no host bit set, as 10.0.0.0/8 or fd00::/8");
            case kInterval:
                if (const auto seconds = cli::parse_number(arg, 10, 86400)) {
                    settings.interval = static_cast<std::time_t>(*seconds);
                    return true;
                }
                return refuse("--interval", "a number of seconds from 10 to 86400");
            case kAggregate:
                if (const auto keys = accounting::parse_aggregate(arg)) {
                    settings.keys = *keys;
                    return true;
                }
                return refuse("--aggregate", "keys among local,remote,direction,proto,port, separated by commas");
            case kMaxKeys:
                // 1LL << 32 is 4294967296, the limit named in the message. The LL matters:
                // shifting a 32-bit int by 32 is undefined.
                if (const auto keys = cli::parse_number(arg, 1, 1LL << 32)) {
                    settings.max_keys = static_cast<std::size_t>(*keys);
                    return true;
                }
                return refuse("--max-keys", "a number of keys from 1 to 4294967296");
            case kTransit:
                settings.transit = true;
                return true;
            case kWriters:
                if (const auto n = cli::parse_number(arg, 1, 16)) {
                    writers = static_cast<std::size_t>(*n);
                    return true;
                }
                return refuse("--writers", "a number from 1 to 16");
            case kName:
                // The name is put between quotes into the text of the INSERT statements, so a
                // character that could end the quotes has to be refused here.
                if (!accounting::valid_gateway(arg))
                    return refuse("--name", "1 to 64 letters, digits, '.', '-' or '_'");
                settings.gateway = arg;
                named = true;
                return true;
        }
        return false;
    };
    int status = 0;
    const auto args = capture::parse_arguments(kProgram, "DATABASE", kHelp, capture::Keep::every_packet, argc, argv,
                                               &status, {kOptions, option, kExitStatus});
    if (!args) return status;
    if (!lan.empty()) settings.lan = accounting::LocalNetwork(std::move(lan));
    if (!named) {
        settings.gateway = host_name();
        // The host name did not come through the --name case above, so it gets the same check
        // here.
        if (!accounting::valid_gateway(settings.gateway)) {
            std::fprintf(stderr, "%s: the host name '%s' is not a gateway name: give one with --name\n", kProgram,
                         settings.gateway.c_str());
            return 1;
        }
    }
    db::Connection connection(kProgram);
    if (!db::start(connection, kProgram, args->target)) return 1;
    // Traffic1 has to exist first: the fill of TrafficDay1 selects from it.
    if (!connection.query(accounting::kCreateTraffic1)) {
        std::fprintf(stderr, "%s: cannot create table Traffic1: %s\n", kProgram, connection.error());
        return 1;
    }
    // Becomes true only when TrafficDay1 is created by this run. A table that already exists is
    // taken as it is and not filled again.
    bool filled = false;
    std::string error;
    if (!accounting::create_day_table(connection, &filled, &error)) {
        std::fprintf(stderr,
                     "%s: cannot create table TrafficDay1 from Traffic1: %s (pktdb %s init creates and fills it;"
                     " pktdb %s init --grant ACCOUNT prints what its account needs)\n",
                     kProgram, error.c_str(), args->target, args->target);
        return 1;
    }
    if (filled) std::fprintf(stderr, "%s: table TrafficDay1 created, filled from Traffic1\n", kProgram);
    // --queue bounds all writers together: each holds its share.
    writing.queue_rows = (writing.queue_rows + writers - 1) / writers;
    // Rounded up like the rows, so that a small limit does not become 0 for each writer. With 4
    // writers, 10 rows give (10 + 3) / 4 = 3 each, 12 together, so the total can exceed the limit
    // by up to writers - 1. The default of 600000 rows gives 150000 each. writers is at least 1,
    // so the division is defined.
    writing.queue_bytes = (writing.queue_bytes + writers - 1) / writers;
    // The connection is moved from here on, so anything main has to ask the server comes before
    // this line.
    auto started = capture::start_database_capture(std::move(connection), *args, writing, writers);
    if (!started) return 1;
    // Reading a file can pause until a writer has room, so a replay need not lose rows to a full
    // queue. Live packets keep coming, so there the recorder does not wait.
    settings.wait_for_room = args->offline;
    // Live, the recorder runs a clock thread that ends intervals even when no packet comes. In
    // replay the packets' timestamps alone end them.
    settings.live = !args->offline;
    // The settings must be complete by now: they are moved into the recorder, whose constructor
    // may already start the clock thread that reads them.
    accounting::AcctRecorder recorder(std::move(started->writers), std::move(settings));
    return capture::run_capture(*started->source, recorder, args->loop);
}
