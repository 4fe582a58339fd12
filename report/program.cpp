// pktreport DATABASE [options]: arguments, connection, one query, one format.
#include <cstdio>

#include "cli.h"
#include "db.h"
#include "report.h"

namespace report {

namespace {

// Turns the command line into a Request, the Request into one finished text, and only then writes
// that text. The handler in run checks each option's value and stores it in locals of run; checks
// that involve several arguments follow once parsing is over. From there the path forks: sql_text
// shows the statement without a database connection, while make_report opens one, fetches the rows
// and picks the formatter. Both yield a complete string, so a failure up to that point leaves the
// output untouched.
enum Id { kBy, kFrom, kTo, kTop, kOwner, kAddress, kFormat, kOutput, kSql };

// The last field ties an entry to its case in run's handler, so a new option needs an Id, an entry
// here and a case there.
const cli::Option kOptions[] = {
    {"by", 'b', "KEYS", "group by KEYS: owner (default), address, day, protocol, port, or two such as owner,day", kBy},
    {"from", 0, "YYYY-MM-DD", "only packets from this day on", kFrom},
    {"to", 0, "YYYY-MM-DD", "only packets up to this day (inclusive)", kTo},
    {"top", 'n', "N", "only the N first-level groups with the most bytes", kTop},
    {"owner", 0, "NAME", "only addresses owned by NAME ((unknown): those without an owner)", kOwner},
    {"address", 0, "ADDRESS", "only packets to this IPv4 address", kAddress},
    {"format", 'f', "FORMAT", "text (default), csv, json or html", kFormat},
    {"output", 'o', "FILE", "write to FILE (it appears only when complete) instead of standard output", kOutput},
    {"sql", 0, nullptr, "print the query (its values as comments) instead of running it", kSql},
};

const cli::Program kProgram{
    "pktreport",
    {"DATABASE [OPTION]..."},
    "Reports who received how much traffic: the packets that table Pack1 of DATABASE\n"
    "holds, grouped by the owner of their destination address (table User1, the\n"
    "first name as ipowner finds it; (unknown) without one), the address, the day,\n"
    "the protocol or the TCP destination port, and by a second key after a comma.\n"
    "Each row shows packets, bytes (the sum of the total lengths) and its share of\n"
    "all bytes in the range; a total line ends the table. Days are sorted in order,\n"
    "other keys by bytes, the largest first.\n",
    kOptions,
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktreport]) or MYSQL_PWD.\n"
    "\n"
    "Exit status: 0 after the report (also an empty one), 1 on a bad argument or\n"
    "a database failure.\n",
};

// The false is the handler's refusal, so a case can print its message and refuse the option in one
// return statement.
bool bad(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return false;
}

// Yields the exit status for run; make_report uses only the message and drops the number.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return 1;
}

// For messages only: the text goes in unchanged, so this cannot stand in for literal.
std::string quoted(const char* text) {
    return std::string("'") + text + "'";
}

// A value as an SQL string literal on one line, for --sql.
std::string literal(const std::string& value) {
    std::string out = "'";
    // Quotes are doubled, so O'Neil becomes 'O''Neil'. Line breaks turn into two visible
    // characters because sql_text puts each value behind "-- ", and a raw line break would end
    // that comment early.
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

std::string sql_text(const Request& request) {
    const Statement statement = build_statement(request);
    std::string text = statement.text + ";\n";
    // Numbers follow the order of the ? in the statement: with --from 2024-03-01 and --top 5, ?1
    // is '2024-03-01' and ?2 is '5'.
    for (std::size_t i = 0; i < statement.params.size(); ++i)
        text += "-- ?" + std::to_string(i + 1) + " = " + literal(statement.params[i]) + "\n";
    return text;
}

// The report in the requested format; nullopt after a failure, which it reports.
std::optional<std::string> make_report(const Request& request, const char* database) {
    // The nullopt converts to make_report's return type, so each step below can report and leave
    // in one return.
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

    Report report;
    std::string error;
    if (!fetch(connection, request, &report, &error)) return failed("cannot make the report: " + error);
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
    // Reached only by a value outside the enumerators, since each case above returns.
    return std::nullopt;
}

}  // namespace

int run(int argc, char** argv) {
    Request request;
    std::string output;
    bool show_sql = false;
    // True accepts the option, false refuses it. The comma operator runs the assignment first and
    // then gives true as the result, so a field changes only after its parser has accepted the
    // text.
    const auto handler = [&](int id, const char* arg) {
        switch (id) {
            case kBy:
                if (auto by = parse_grouping(arg)) return request.by = *by, true;
                return bad("unknown grouping " + quoted(arg) +
                           ": one or two of owner, address, day, protocol, port, joined by a comma");
            case kFrom:
            case kTo:
                // Both fields have the same type, so the conditional picks the one to assign to.
                if (auto day = parse_day(arg)) return (id == kFrom ? request.from : request.to) = *day, true;
                return bad(std::string(id == kFrom ? "--from " : "--to ") + quoted(arg) +
                           " is not a real day in the form YYYY-MM-DD");
            case kTop:
                if (auto n = cli::parse_number(arg, 1, 1000000000)) return request.top = *n, true;
                return bad("--top " + quoted(arg) + " is not a whole number from 1 to 1000000000");
            // Taken as it stands, with no form to check; build_statement turns kUnknownOwner into
            // a test for a null owner.
            case kOwner:
                return request.owner = arg, true;
            case kAddress:
                if (auto address = parse_address(arg)) return request.address = *address, true;
                return bad("--address " + quoted(arg) + " is not an IPv4 address such as 192.168.0.5");
            case kFormat:
                if (auto format = parse_format(arg)) return request.format = *format, true;
                return bad("unknown format " + quoted(arg) + ": text, csv, json or html");
            case kOutput:
                // An empty name has to be refused here, because run takes an empty output to mean
                // standard output.
                if (!*arg) return bad("--output needs a file name");
                return output = arg, true;
            case kSql:
                return show_sql = true;
        }
        return false;
    };
    int status = 0;
    const auto operands = cli::parse(kProgram, argc, argv, handler, &status);
    if (!operands) return status;
    if (operands->empty()) return cli::usage_error(kProgram, "missing DATABASE");
    if (operands->size() > 1) return cli::usage_error(kProgram, "unexpected operand " + quoted((*operands)[1]));
    // Comparing as text gives date order, since parse_day lets through only ten-character days
    // with four-digit years: "2024-02-10" is after "2024-01-31" at the seventh character. Equal
    // days pass and select that one day, as both ends are inclusive.
    if (request.from && request.to && *request.from > *request.to)
        return cli::usage_error(kProgram, "--from " + *request.from + " is after --to " + *request.to);
    const char* database = operands->front();
    // With --sql the database name goes unused, though it is still required above.
    const std::optional<std::string> text = show_sql ? sql_text(request) : make_report(request, database);
    // make_report has already printed the reason, so only the status is left to give.
    if (!text) return 1;
    if (!output.empty()) {
        std::string error;
        // The error text begins with the path, which completes the sentence: "cannot write
        // out.csv: " and then the system's reason.
        return write_file_whole(output, *text, &error) ? 0 : fail("cannot write " + error);
    }
    // Standard output may be buffered, so a full disk can show up only at the flush; without it
    // the program could return 0 for a report that was cut short.
    if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0)
        return fail("cannot write standard output");
    return 0;
}

}  // namespace report
