// pktreport DATABASE [options]: arguments, connection, one query, one format.
#include <cstdio>
#include <ctime>

#include "cli.h"
#include "db.h"
#include "report.h"

namespace report {

namespace {

// Runs the whole program once, from arguments to exit status. run reads the clock, lets cli::parse
// feed the options to its handler, which fills one Request, and checks what can be checked without
// a database. make_report then connects, completes the Request with what find_tables sees in the
// database, and returns either the SQL or the formatted report as one string. Only when that
// string is complete does run write it, to the file or to standard output. The values below tie
// the rows of kOptions to the cases of the handler.
enum Id {
    kBy,
    kSource,
    kFrom,
    kTo,
    kTop,
    kOwner,
    kOwnersNow,
    kAddress,
    kDirection,
    kGateway,
    kBytes,
    kFormat,
    kOutput,
    kSql
};

// A null value name marks an option without an argument, and 0 one without a short letter. A new
// option needs a value in Id, a row here and a case in run's handler; without the case the handler
// refuses it and prints no reason.
const cli::Option kOptions[] = {
    {"by", 'b', "KEYS",
     "group by KEYS: owner (default), address, remote, day, hour, month, protocol, port, service, gateway, "
     "direction, or two such as owner,day",
     kBy},
    {"source", 's', "SOURCE", "traffic (table Traffic1, the default when it exists) or packets (table Pack1)", kSource},
    {"from", 0, "DAY", "only traffic from this day on: YYYY-MM-DD, today, yesterday, -Nd, this-month, last-month",
     kFrom},
    {"to", 0, "DAY", "only traffic up to this day (inclusive), as --from", kTo},
    {"top", 'n', "N", "only the N first-level groups with the most bytes", kTop},
    {"owner", 0, "NAME", "only addresses owned by NAME ((unknown): those without an owner)", kOwner},
    {"owners-now", 0, nullptr, "charge all traffic to today's owners, not to the owners of its time", kOwnersNow},
    {"address", 0, "PREFIX", "only local addresses in PREFIX: 192.168.1.5, 192.168.1.0/24, 2001:db8::/48", kAddress},
    {"direction", 0, "DIR", "only traffic in this direction: in, out, lan or transit (Traffic1)", kDirection},
    {"gateway", 0, "NAME", "only traffic counted by this gateway (Traffic1)", kGateway},
    {"bytes", 0, "UNITS", "bytes in text and HTML: binary (1.4 GiB, the default) or exact", kBytes},
    {"format", 'f', "FORMAT", "text (default), csv, json or html", kFormat},
    {"output", 'o', "FILE", "write to FILE (it appears only when complete) instead of standard output", kOutput},
    {"sql", 0, nullptr, "print the queries (values as comments) instead of running them", kSql},
};

const cli::Program kProgram{
    "pktreport",
    {"DATABASE [OPTION]..."},
    "Reports who used how much of the network: the counters of pktacct (table\n"
    "Traffic1 of DATABASE) or the packets of pktsql (table Pack1), grouped in the\n"
    "server by one key or two joined by a comma. Each row shows packets and bytes\n"
    "in (to the local address), out (from it) and in total, and the share of all\n"
    "bytes in the range; a total line ends the table. Periods are sorted in time\n"
    "order, other keys by bytes, the largest first.\n"
    "\n"
    "The owner of a local address is the name it had at the time of the traffic\n"
    "(the history that pktowners keeps; a Pack1 day counts under the name of its\n"
    "start), or with --owners-now the name in User1 today, the first as ipowner\n"
    "finds it; (unknown) without one. Days, hours and months are in the local time\n"
    "zone (its offset at the time of the report); Pack1 holds only packets to the\n"
    "LAN, all of them in, by day, without gateway.\n"
    "\n"
    "Where it gives the same answer (days of UTC, no remote address, no hour),\n"
    "the report reads the day sums that pktacct also keeps (table TrafficDay1)\n"
    "instead of every interval: --sql shows which.\n",
    kOptions,
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktreport]) or MYSQL_PWD.\n"
    "\n"
    "Exit status: 0 after the report (also an empty one), 1 on a bad argument or\n"
    "a database failure.\n",
};

// Returns false so that the handler can report and refuse a value in one statement.
bool bad(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return false;
}

// Returns 1, the exit status of a failure, so that run can pass it on; make_report uses only the
// message.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return 1;
}

std::string quoted(const char* text) {
    return std::string("'") + text + "'";
}

// A value as an SQL string literal on one line, for --sql.
std::string literal(const std::string& value) {
    // A raw line break would end the comment that sql_text puts the value in, and the rest would
    // stand as SQL. O'Neil becomes 'O''Neil'; the backslash is doubled because MySQL by default
    // reads it as an escape.
    std::string out = "'";
    for (char c : value) switch (c) {
            case '\'':
                out += "''";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    return out + "'";
}

// The settings come first, then the statement, then one comment line for each parameter, numbered
// from 1 in the order of params: -- ?1 = 'ann'.
std::string sql_text(const Request& request) {
    const Statement statement = build_statement(request);
    std::string text = std::string(kSessionSettings) + ";\n" + statement.text + ";\n";
    for (std::size_t i = 0; i < statement.params.size(); ++i)
        text += "-- ?" + std::to_string(i + 1) + " = " + literal(statement.params[i]) + "\n";
    return text;
}

// Which of the tables the report may read the database has; false after a failure.
bool find_tables(db::Connection& connection, bool* traffic, bool* history, bool* days) {
    // DATABASE() is the database selected on the connection, so select must come first. A table
    // that does not exist simply yields no row.
    static const std::string_view kTables =
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
        " AND TABLE_NAME IN ('Traffic1', 'OwnerHistory', 'TrafficDay1')";
    MYSQL* m = connection.handle();
    if (mysql_real_query(m, kTables.data(), kTables.size()) != 0) return false;
    // Fetches all rows at once, which leaves the connection free for the next query. Null is a
    // failure here, since a successful SELECT has a result set even when it is empty.
    db::UniqueResult result(mysql_store_result(m));
    if (!result) return false;
    *traffic = *history = *days = false;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const std::string name = row[0] ? row[0] : "";
        if (name == "Traffic1") *traffic = true;
        if (name == "OwnerHistory") *history = true;
        if (name == "TrafficDay1") *days = true;
    }
    return true;
}

// The report (or with show_sql its statement) in the requested format;
// nullopt after a failure, which it reports.
std::optional<std::string> make_report(Request request, const char* database, bool show_sql,
                                       const std::string& written) {
    // Prints the message at once; run sees only nullopt and returns 1 without another.
    const auto failed = [](const std::string& message) {
        fail(message);
        return std::nullopt;
    };
    db::Connection connection(kProgram.name);
    if (!connection.connect()) return failed(std::string("cannot connect: ") + connection.error());
    if (!connection.select(database))
        return failed("cannot select database " + quoted(database) + ": " + connection.error());
    // Names reach every format as UTF-8, whatever the option files say.
    if (mysql_set_character_set(connection.handle(), "utf8mb4") != 0)
        return failed(std::string("cannot use UTF-8: ") + connection.error());
    bool traffic = false;
    // history and day_table go straight into this function's own copy of the Request; traffic only
    // serves to choose the source below.
    if (!find_tables(connection, &traffic, &request.history, &request.day_table))
        return failed(std::string("cannot read the tables of ") + quoted(database) + ": " + connection.error());
    // An explicit --source is kept. source_fault is asked after this line, so that it judges the
    // source that will be used.
    if (!request.source) request.source = traffic ? Source::traffic : Source::packets;
    if (const char* fault = source_fault(request)) return failed(fault);
    // Even --sql connects and looks for the tables first, because the statement is built from the
    // Request completed above.
    if (show_sql) return sql_text(request);

    Report report;
    report.database = database;
    report.written = written;
    std::string error;
    if (!fetch(connection, request, &report, &error)) return failed("cannot make the report: " + error);
    // Without a default a compiler can warn when a new Format has no case. The return after the
    // switch prints nothing.
    switch (request.format) {
        case Format::text:
            return format_text(report);
        case Format::csv:
            return format_csv(report);
        case Format::json:
            return format_json(report);
        case Format::html:
            return format_html(report);
    }
    return std::nullopt;
}

}  // namespace

int run(int argc, char** argv) {
    // The one reading of the clock: today, the zone's offset, the time of writing.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so a tm_mon of 2 is March.
    const std::chrono::year_month_day today{std::chrono::year(local.tm_year + 1900),
                                            std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                            std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    char written[32];
    // The text takes 25 characters and the end mark, within the 32 of the buffer.
    std::strftime(written, sizeof written, "%Y-%m-%d %H:%M:%S %z", &local);

    Request request;
    request.utc_offset = local.tm_gmtoff;
    std::string output;
    bool show_sql = false;
    // Returns true when the value is accepted and false after bad has printed why. The comma form
    // stores the value and then yields true; an option given twice keeps the last value.
    const auto handler = [&](int id, const char* arg) {
        switch (id) {
            case kBy:
                if (auto by = parse_grouping(arg)) return request.by = *by, true;
                return bad("unknown grouping " + quoted(arg) +
                           ": one or two of owner, address, remote, day, hour, month, protocol, port, service,"
                           " gateway, direction, joined by a comma");
            case kSource:
                if (std::string_view(arg) == "traffic") return request.source = Source::traffic, true;
                if (std::string_view(arg) == "packets") return request.source = Source::packets, true;
                return bad("unknown source " + quoted(arg) + ": traffic or packets");
            case kFrom:
            case kTo:
                // The flag tells parse_date whether the day ends the range, as a word such as
                // last-month covers more than one day. today comes from the single clock reading
                // above.
                if (auto day = parse_date(arg, today, id == kTo))
                    return (id == kFrom ? request.from : request.to) = *day, true;
                return bad(std::string(id == kFrom ? "--from " : "--to ") + quoted(arg) +
                           " is not a real day in the form YYYY-MM-DD, nor today, yesterday, -Nd, this-month or "
                           "last-month");
            case kTop:
                if (auto n = cli::parse_number(arg, 1, 1000000000)) return request.top = *n, true;
                return bad("--top " + quoted(arg) + " is not a whole number from 1 to 1000000000");
            case kOwner:
                return request.owner = arg, true;
            case kOwnersNow:
                return request.owners_now = true;
            case kAddress:
                if (auto prefix = parse_prefix(arg)) return request.address = *prefix, true;
                return bad("--address " + quoted(arg) +
                           " is not an address or prefix such as 192.168.0.5, 192.168.0.0/24 or 2001:db8::/48");
            case kDirection:
                for (const char* d : {"in", "out", "lan", "transit"})
                    if (std::string_view(arg) == d) return request.direction = arg, true;
                return bad("unknown direction " + quoted(arg) + ": in, out, lan or transit");
            case kGateway:
                return request.gateway = arg, true;
            case kBytes:
                if (std::string_view(arg) == "binary") return request.units = Units::binary, true;
                if (std::string_view(arg) == "exact") return request.units = Units::exact, true;
                return bad("--bytes " + quoted(arg) + ": binary or exact");
            case kFormat:
                if (auto format = parse_format(arg)) return request.format = *format, true;
                return bad("unknown format " + quoted(arg) + ": text, csv, json or html");
            case kOutput:
                // An empty name would look below like no --output at all, and the report would go
                // to standard output.
                if (!*arg) return bad("--output needs a file name");
                return output = arg, true;
            case kSql:
                return show_sql = true;
        }
        return false;
    };
    int status = 0;
    const auto operands = cli::parse(kProgram, argc, argv, handler, &status);
    // No operands object means that parse has ended the run, and status holds the exit status it
    // chose.
    if (!operands) return status;
    if (operands->empty()) return cli::usage_error(kProgram, "missing DATABASE");
    if (operands->size() > 1) return cli::usage_error(kProgram, "unexpected operand " + quoted((*operands)[1]));
    // Checked after parsing, as the options may come in any order. The days compare as text, which
    // works with the year first and zeros kept: 09 sorts before 10. Equal days pass and give a
    // range of one day.
    if (request.from && request.to && *request.from > *request.to)
        return cli::usage_error(kProgram, "--from " + *request.from + " is after --to " + *request.to);
    const char* database = operands->front();
    const std::optional<std::string> text = make_report(request, database, show_sql, written);
    // The output file has not been touched yet, so a failure up to here leaves an existing one as
    // it was.
    if (!text) return 1;
    if (!output.empty()) {
        std::string error;
        return write_file_whole(output, *text, &error) ? 0 : fail("cannot write " + error);
    }
    // The flush brings out errors that buffering hides: on a full disk fwrite may succeed and only
    // fflush fail, and without the test the exit status would be 0.
    if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0)
        return fail("cannot write standard output");
    return 0;
}

}  // namespace report
