// pktowners DATABASE import|add|remove|list ...: fills the owner table User1.
#include <cerrno>
#include <cstring>
#include <string>

#include "cli.h"
#include "unique_file.h"
#include "db.h"
#include "owner_table.h"

namespace {

using owner_table::Kind;
using owner_table::Owner;
using owner_table::Table;

// Maintains a database table of address owners from the command line. main parses the arguments
// into a Request, finds the command word in kCommands and runs its handler, whose bool becomes the
// exit status. import, add and remove check their input before any connection is made; import and
// add then share store, while remove and list open the Table themselves. A failing step prints its
// message through fail, and the false that fail returns travels up unchanged, so callers add no
// second message.
constexpr int kLeases = 1, kReplace = 2, kHistory = 3;
constexpr std::size_t kFaultsShown = 20;

const cli::Option kOptions[] = {
    {"leases", 'l', nullptr, "read FILE as a dnsmasq lease file (default: tell by its first line)", kLeases},
    {"replace", 0, nullptr, "let the names of a lease file replace those of an owner file or add", kReplace},
    {"history", 0, nullptr, "list: every name each address had, with its time span", kHistory},
};

const cli::Program kProgram{
    "pktowners",
    {"DATABASE import [--leases [--replace]] FILE", "DATABASE add ADDRESS NAME", "DATABASE remove ADDRESS",
     "DATABASE list [--history]"},
    "Fills table User1 of DATABASE, where ipowner and ipownerdom find the user of an\n"
    "address. An address (four numbers 0-255 joined by dots, no leading zeros) has\n"
    "one name: storing a name replaces every row the address had. Every change is\n"
    "also kept in table OwnerHistory (address, name, since, until, in UTC), from\n"
    "which pktreport charges traffic to the owner of its time; the first name an\n"
    "address gets counts since before the history began.\n"
    "\n"
    "  import  stores the names of FILE (- for standard input) in one transaction:\n"
    "          lines \"ADDRESS NAME...\" or a dnsmasq lease file. Any bad line is\n"
    "          reported with its number and nothing is stored. A lease name does\n"
    "          not replace a name from an owner file or add (nor one that was in\n"
    "          User1 before the history) unless --replace is given.\n"
    "  add     stores NAME for ADDRESS\n"
    "  remove  removes the rows of ADDRESS\n"
    "  list    writes \"ADDRESS<TAB>NAME\" for every row, sorted by address; with\n"
    "          --history \"ADDRESS<TAB>NAME<TAB>SINCE<TAB>UNTIL<TAB>SOURCE\" for every\n"
    "          name each address had (\"-\": since ever, held still)\n",
    kOptions,
    "The database server, account and password come from the client option files\n"
    "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [pktowners]) or MYSQL_PWD.\n"
    "\n"
    "Exit status: 0 on success, 1 on any failure.\n"};

// "pktowners: MESSAGE" on standard error; false, the result of a failed step.
bool fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return false;
}

// Only 1 takes the singular: 0 gives "0 old rows", 1 gives "1 old row".
std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Request {
    const char* database;
    // The handlers index this without looking at its size; main has already compared the size with
    // the command's entry in kCommands.
    std::vector<const char*> operands;  // after the command word
    bool leases = false;
    bool replace = false;
    bool history = false;
};

// Connects with the settings of [pktowners], selects the database and
// prepares the session; false after saying why.
bool open(db::Connection& connection, Table& table, const char* database) {
    if (!connection.connect()) return fail(std::string("cannot connect: ") + connection.error());
    if (!connection.select(database)) return fail(std::string("cannot select ") + database + ": " + connection.error());
    // fail runs only when open_session returns false, and its own false then becomes the result.
    return table.open_session() || fail(table.error());
}

std::optional<std::string> read_all(const char* path) {
    common::UniqueFile opened;
    std::FILE* in = stdin;
    // For "-" the stream stays stdin and opened stays empty, so opened only ever holds a file that
    // this function opened itself.
    if (std::strcmp(path, "-") != 0) {
        opened.reset(std::fopen(path, "rb"));
        if (!opened) return std::nullopt;
        in = opened.get();
    }
    std::string text;
    char buffer[65536];
    // fread returns 0 both at the end and on an error, so the loop cannot tell them apart; ferror
    // does afterwards. Empty input therefore gives an empty string, not nullopt.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    if (std::ferror(in)) return std::nullopt;
    return text;
}

// Stores the owners in DATABASE in one transaction; false after saying why not.
bool store(const char* database, std::span<const Owner> owners, Table::Replaced* done, Table::Origin origin) {
    db::Connection connection(kProgram.name);
    // Table is built on the connection, so it is declared second and destroyed first.
    Table table(connection);
    // open has already reported its own failure, and && then skips the rest; only a failed replace
    // reaches this fail.
    return open(connection, table, database) && (table.replace(owners, done, origin) || fail(table.error()));
}

bool import(const Request& r) {
    const char* path = r.operands[0];
    const std::optional<std::string> text = read_all(path);
    if (!text) return fail(std::string(path) + ": " + std::strerror(errno));
    // Without --leases the reader decides the format itself, which is why the code below asks
    // file.kind and not r.leases.
    const owner_table::OwnerFile file = owner_table::read_owner_file(*text, r.leases ? Kind::leases : Kind::detect);
    if (!file.faults.empty()) {
        // With 23 bad lines the first 20 are printed, then "... and 3 more bad lines"; with 21 the
        // last message says "1 more bad line". The results of these fail calls are dropped because
        // the return below ends the import.
        for (std::size_t i = 0; i < file.faults.size() && i < kFaultsShown; ++i)
            fail(std::string(path) + ":" + file.faults[i]);
        if (file.faults.size() > kFaultsShown)
            fail(std::string(path) + ": ... and " +
                 plural(file.faults.size() - kFaultsShown, "more bad line", "more bad lines"));
        // Returning before store means that one bad line keeps the whole file out of the database.
        return fail(std::string(path) + ": nothing imported");
    }
    Table::Replaced done;
    const bool leases = file.kind == Kind::leases;
    // The origin pairs the source word with the replace flag, which is passed on whichever kind
    // the file turned out to be.
    if (!store(r.database, file.owners, &done, {leases ? "leases" : "owners", r.replace})) return false;
    // The parenthesis opened here is closed by the printf below, after the optional parts. A lease
    // file with 3 addresses stored, 1 row removed and 2 leases skipped gives "3 addresses imported
    // (1 old row replaced, 2 leases skipped)".
    std::string summary = plural(done.stored, "address", "addresses") + " imported (" +
                          plural(done.removed, "old row", "old rows") + " replaced";
    if (leases) summary += ", " + plural(file.skipped, "lease", "leases") + " skipped";
    if (done.kept)
        summary += ", " + plural(done.kept, "name", "names") + " from an owner file or add kept (--replace replaces them)";
    std::printf("%s)\n", summary.c_str());
    return true;
}

bool check_address(const char* address) {
    return owner_table::valid_address(address) ||
           fail(std::string("bad address \"") + address + "\" (four numbers 0-255 joined by dots, no leading zeros)");
}

bool add(const Request& r) {
    // The name is trimmed before name_fault sees it, so the text that is checked is the text that
    // is stored.
    const Owner owner{r.operands[0], std::string(owner_table::trim(r.operands[1]))};
    if (!check_address(r.operands[0])) return false;
    // A null result means that the name is acceptable; otherwise the pointer is the reason to
    // print.
    if (const char* fault = owner_table::name_fault(owner.name)) return fail(std::string("bad name: ") + fault);
    Table::Replaced done;
    // The single owner is passed as a span of length one. The flag is always true here, where
    // import passes the user's --replace.
    return store(r.database, {&owner, 1}, &done, {"add", true});
}

bool remove(const Request& r) {
    const char* address = r.operands[0];
    if (!check_address(address)) return false;
    db::Connection connection(kProgram.name);
    Table table(connection);
    if (!open(connection, table, r.database)) return false;
    std::uint64_t removed = 0;
    if (!table.remove(address, &removed)) return fail(table.error());
    // An address without rows counts as a failure, so the exit status tells whether anything was
    // removed.
    return removed > 0 || fail(std::string(address) + " is not in User1");
}

bool list(const Request& r) {
    db::Connection connection(kProgram.name);
    Table table(connection);
    return open(connection, table, r.database) &&
           ((r.history ? table.list_history(stdout) : table.list(stdout)) || fail(table.error()));
}

struct Command {
    const char* name;
    std::size_t operands;
    const char* operand_names;  // for the usage message
    bool (*run)(const Request&);
};

// The operand count of each row must cover every index its handler uses: add reads operands 0 and
// 1, import and remove only 0, list none.
const Command kCommands[] = {
    {"import", 1, "FILE", import},
    {"add", 2, "ADDRESS NAME", add},
    {"remove", 1, "ADDRESS", remove},
    {"list", 0, "no operands", list},
};

}  // namespace

int main(int argc, char** argv) {
    Request request{};
    int status = 0;
    // The callback only records the flags, because the command word is not known yet; whether a
    // flag fits the command is checked in the loop below.
    const auto operands = cli::parse(
        kProgram, argc, argv,
        [&](int id, const char*) {
            if (id == kLeases) request.leases = true;
            if (id == kReplace) request.replace = true;
            if (id == kHistory) request.history = true;
            return true;
        },
        &status);
    // No operands means that parsing settled the outcome, and status holds the exit code to
    // return.
    if (!operands) return status;
    // Must come before the indexing below, which reads the first two operands.
    if (operands->size() < 2) return cli::usage_error(kProgram, "expected DATABASE and a command");
    request.database = (*operands)[0];
    const std::string word = (*operands)[1];
    request.operands.assign(operands->begin() + 2, operands->end());
    for (const Command& command : kCommands) {
        if (word != command.name) continue;
        if (request.operands.size() != command.operands)
            return cli::usage_error(kProgram, word + " takes " + command.operand_names);
        // --replace is accepted without --leases, since import can also recognise a lease file by
        // itself.
        if ((request.leases || request.replace) && word != "import")
            return cli::usage_error(kProgram, "--leases and --replace go with import only");
        if (request.history && word != "list") return cli::usage_error(kProgram, "--history goes with list only");
        return command.run(request) ? 0 : 1;
    }
    // Reached only when no name matched, since a matching command returns from inside the loop.
    return cli::usage_error(kProgram, "unknown command \"" + word + "\"");
}
