// pktsql INTERFACE DATABASE: one row of table Pack1 per LAN-bound IPv4 packet.
#include <cstring>
#include <string>

#include "capture/loop.h"
#include "capture/sql_recorder.h"
#include "cli.h"
#include "database_program.h"

namespace {

constexpr const char* kProgram = "pktsql";

constexpr const char* kHelp =
    "Inserts one row into table Pack1 of DATABASE for every IPv4 packet bound for the\n"
    "local network (--lan; 192.168.0.0/16 unless given) captured on INTERFACE, or\n"
    "read from CAPTURE-FILE (- for standard input): date, total length,\n"
    "source and destination address, protocol number and name and, for TCP, the\n"
    "source and destination port. A row the server refuses is reported and lost;\n"
    "the capture goes on.\n"
    "The capture never waits for the database: rows wait in a queue and are sent\n"
    "in batches of up to 1,000 (at least every 100 ms), each batch one transaction\n"
    "of the usual INSERT statements. A lost connection is made again (at once, then\n"
    "after pauses of 100 ms doubling up to 5 s) from the settings as read, a host\n"
    "list (host=n1:3311,n2:3312) tried in order; a server silent for --db-timeout\n"
    "is a lost connection. Meanwhile the rows wait, and standard error says when\n"
    "the connection was lost, why it cannot be made again, and when it is back. A\n"
    "server that cannot take rows now (full, read-only, a lock, a cluster node out\n"
    "of its primary component) keeps them waiting too. No batch is written twice,\n"
    "on one server or a cluster: table PktsqlCommit (created when missing) holds\n"
    "the last batch committed, moved inside each batch's transaction. SIGUSR1\n"
    "prints the writer's counters beside the kernel's. With --bulk each batch is\n"
    "one prepared INSERT with array binding: use it when the traffic stays above\n"
    "what the default mode inserts (tens of thousands of rows a second), unless\n"
    "something reads the INSERT statements themselves from the server's logs.\n"
    "At the end the queue is emptied (a second SIGINT or SIGTERM ends the wait), and\n"
    "standard error gets the rows inserted, refused and lost.\n"
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktsql]) or MYSQL_PWD,\n"
    "read once: with -Z, a lost connection is made again with what was read.\n";

// Given to parse_arguments() in OwnOptions, this text replaces the exit status text that the log
// programs show.
constexpr const char* kExitStatus =
    "Exit status: 0 when every LAN-bound packet became a row; 1 when pktsql cannot\n"
    "start, the capture fails, or a row was refused or lost or the kernel dropped\n"
    "packets.\n";

enum { kQueue = capture::kFirstOwnOption, kBulk, kDrainSeconds, kDbTimeout };

const cli::Option kOptions[] = {
    {"queue", 0, "ROWS|SIZE", "at most ROWS rows wait, or SIZE bytes (64M) [600000]", kQueue},
    {"bulk", 0, nullptr, "each batch one prepared INSERT with array binding", kBulk},
    {"drain-seconds", 0, "N", "at the end, wait at most N s for the queue [10]", kDrainSeconds},
    {"db-timeout", 0, "SECONDS", "a server silent this long is a lost connection [10]", kDbTimeout},
};

// Table Pack1 as the rows need it; else one warning now, besides each row's
// "Cannot make query..." later.
void check_pack1(db::Connection& connection, const char* database) {
    if (connection.query("SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 LIMIT 0")) return;
    std::fprintf(stderr, "%s: table Pack1 cannot take the rows (%s); make the tables with: pktdb %s init\n", kProgram,
                 connection.error(), database);
}

}  // namespace

int main(int argc, char** argv) {
    db::WriterSettings writing;
    capture::SqlRecorder::Settings recording;
    const auto option = [&](int id, const char* arg) {
        const auto refuse = [&](const char* expected) {
            const char* name = id == kQueue ? "--queue" : id == kDbTimeout ? "--db-timeout" : "--drain-seconds";
            std::fprintf(stderr, "%s: invalid %s '%s': expected %s\n", kProgram, name, arg, expected);
            return false;
        };
        switch (id) {
            case kQueue:
                return capture::set_queue(arg, writing) || refuse("a number of rows, or a size such as 64M");
            case kBulk:
                writing.bulk = true;
                return true;
            case kDrainSeconds:
                if (const auto seconds = cli::parse_number(arg, 0, 86400)) {
                    recording.drain_limit = std::chrono::seconds(*seconds);
                    return true;
                }
                return refuse("a number of seconds from 0 to 86400");
            case kDbTimeout:
                if (const auto seconds = cli::parse_number(arg, 1, 86400)) {
                    writing.timeout_seconds = static_cast<unsigned>(*seconds);
                    return true;
                }
                return refuse("a number of seconds from 1 to 86400");
        }
        return false;
    };
    int status = 0;
    const auto args = capture::parse_arguments(kProgram, "DATABASE", kHelp, capture::Keep::lan_bound_ipv4, argc, argv,
                                               &status, {kOptions, option, kExitStatus});
    if (!args) return status;
    db::Connection connection(kProgram);
    connection.set_timeouts(0, writing.timeout_seconds);
    if (!db::start(connection, kProgram, args->target)) return 1;
    check_pack1(connection, args->target);
    auto started = capture::start_database_capture(std::move(connection), *args, writing);
    if (!started) return 1;
    recording.wait_for_room = args->offline;
    capture::SqlRecorder recorder(std::move(started->writers.front()), recording);
    return capture::run_capture(*started->source, recorder, args->loop);
}
