// pktsql INTERFACE DATABASE: one row of table Pack1 per LAN-bound IPv4 packet.
#include "capture/loop.h"
#include "capture/sql_recorder.h"
#include "db.h"
#include "program.h"

namespace {

constexpr const char* kProgram = "pktsql";

constexpr const char* kHelp =
    "Inserts one row into table Pack1 of DATABASE for every IPv4 packet bound for the\n"
    "local network (destination 192.168.0.0 to 192.168.255.255) captured on\n"
    "INTERFACE, or read from CAPTURE-FILE (- for standard input): date, total length,\n"
    "source and destination address, protocol number and name and, for TCP, the\n"
    "source and destination port. A row the server refuses is reported and lost;\n"
    "the capture goes on.\n"
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktsql]) or MYSQL_PWD.\n";

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const auto args = capture::parse_arguments(kProgram, "DATABASE", kHelp, argc, argv, &status);
    if (!args) return status;
    db::Connection connection(kProgram);
    if (!db::start(connection, kProgram, args->target)) return 1;
    std::fputs("Main!\n", stdout);
    const auto source = capture::PacketSource::open(kProgram, args->source, args->offline);
    if (!source) return 1;
    capture::SqlRecorder recorder(connection);
    return capture::run_capture(*source, recorder);
}
