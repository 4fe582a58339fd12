// pktsql INTERFACE DATABASE: one row of table Pack1 per LAN-bound IPv4 packet.
#include "capture.h"
#include "db.h"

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

// The recording step: the statement of a LAN-bound packet, sent as text.
class SqlRecorder final : public capture::Recorder {
public:
    explicit SqlRecorder(db::Connection& connection) : connection_(connection) {}

    void record(int, const capture::Summary* summary, const capture::ClockText& clock) override {
        if (!summary) return;
        char statement[capture::kLineSize];
        const std::size_t length = capture::insert_statement(*summary, clock, statement);
        if (length > 0 && !connection_.query({statement, length}))
            std::printf("Cannot make query...\n%s\n", connection_.error());
    }

private:
    db::Connection& connection_;
};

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
    SqlRecorder recorder(connection);
    return capture::run_capture(*source, recorder);
}
