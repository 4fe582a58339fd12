// pktdb DATABASE init|check|partitions|expire: sets up and keeps the
// database of the recorders.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "acct/tables.h"
#include "cli.h"
#include "db.h"
#include "dbadmin.h"

namespace {

using dbadmin::Day;
using dbadmin::DayTable;

// Turns a command line into one of four jobs on a database. main collects the options in a
// Request, refuses those that do not go with the command, and hands the Request and one connection
// to init, check, partitions or expire. These return false once a failure has been reported
// through fail(), and main makes the exit status of it. The init command ends in the same
// partitions() step as the partitions command, and both that step and expire change partitions
// through alter(), one table at a time.
enum : int { kGrant, kApply, kAhead, kKeep, kDryRun, kSchema };

// The last field of a row is the id that the switch in main handles, so a new option needs a row,
// an id and a case. The defaults in brackets are only text; the real ones are the value_or() calls
// on Request::ahead.
const cli::Option kOptions[] = {
    {"grant", 0, "ACCOUNT", "init: print the GRANTs of ACCOUNT (USER or USER@HOST)", kGrant},
    {"apply", 0, nullptr, "init: run those GRANTs too", kApply},
    {"ahead", 0, "DAYS", "partitions: days ahead of today [7]; check: days that must have one [1]", kAhead},
    {"keep", 0, "[TABLE=]DAYS", "expire: days kept, for every table or one (repeatable, or joined by ,)", kKeep},
    {"dry-run", 'n', nullptr, "partitions, expire: print the statements, change nothing", kDryRun},
    {"schema", 0, "FILE", "init, check: the schema to create [the installed schema.sql]", kSchema},
};

// The name also starts each message of fail() and is given to the connection, and the help names
// it as an option group, so renaming it reaches further than this text.
const cli::Program kProgram{
    "pktdb",
    {"DATABASE init [--grant ACCOUNT [--apply]]", "DATABASE check [--ahead DAYS]",
     "DATABASE partitions [--ahead DAYS] [--dry-run]", "DATABASE expire --keep [TABLE=]DAYS... [--dry-run]"},
    "Sets up and keeps the database of the recorders (pktsql, pktacct) and of the\n"
    "owner lookups and the report.\n"
    "\n"
    "  init        creates DATABASE when missing and every table of the schema that\n"
    "              is missing, then partitions Pack1, Traffic1 and TrafficDay1 by\n"
    "              day; running it again changes nothing. A TrafficDay1 it creates\n"
    "              is filled from Traffic1 (its sums per UTC day, without the\n"
    "              remote address). --grant prints the GRANTs an account needs\n"
    "              to run the recorders and the report (the account must exist).\n"
    "  check       says what is missing or wrong: tables, engines, columns, keys,\n"
    "              day partitions of the coming days; rows and bytes of each table.\n"
    "  partitions  adds the day partitions of Pack1, Traffic1 and TrafficDay1 up to\n"
    "              DAYS ahead.\n"
    "              Each table ends in a catch-all partition, so a row of a day\n"
    "              without a partition is stored all the same (adding days splits\n"
    "              it). A table not yet partitioned is partitioned (a full copy).\n"
    "  expire      drops the day partitions older than the kept days (today and the\n"
    "              DAYS - 1 days before, in UTC); never deletes row by row. Tables\n"
    "              given no --keep keep everything. TrafficDay1 keeps the days of\n"
    "              Traffic1.\n",
    kOptions,
    "Days are UTC days. The database server, account and password come from the\n"
    "client option files (/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and\n"
    "[pktdb]) or MYSQL_PWD.\n"
    "\n"
    "Exit status: 0 on success; 1 on any failure, and for check when something\n"
    "would make a recorder refuse rows.\n"};

// What the command line asked for. An empty optional or null pointer means the option was not
// given, which main relies on when it matches options to commands.
struct Request {
    std::string database;
    std::string command;
    // Borrowed from the option parser, not copied.
    const char* grant = nullptr;
    bool apply = false;
    // Left empty so that each command can apply its own default: 7 days for init and partitions, 1
    // for check.
    std::optional<int> ahead;
    // Used for the tables that have no entry of their own in keep.
    std::optional<int> keep_all;
    // Holds only tables that set their own days. parse_keep refuses a table that follows another,
    // so TrafficDay1 is never a key.
    std::map<std::string, int> keep;  // by table
    bool dry_run = false;
    std::string schema = dbadmin::installed_schema_path();
};

// Always returns false, so a caller can report and fail in one expression, as in "ok = fail(...)"
// or "run(...) || fail(...)".
bool fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str());
    return false;
}

// The UTC day, whatever the time zone of the machine, since day_of divides plain Unix seconds.
Day today() { return dbadmin::day_of(std::time(nullptr)); }

// Compares case as well, and returns null for a name that is not a day table. The pointer leads
// into the static kDayTables, so it stays valid.
const DayTable* day_table(std::string_view name) {
    for (const DayTable& t : dbadmin::kDayTables)
        if (name == t.name) return &t;
    return nullptr;
}

// Takes one --keep argument, which may hold several items: "30,Pack1=7" sets 30 days for all
// tables and 7 for Pack1. The order of items does not matter between the general and the named
// form, and a repeated one overwrites the earlier value. Items before a bad one are already
// stored, but false makes the option fail.
bool parse_keep(Request& r, const char* arg) {
    std::stringstream list(arg);
    for (std::string item; std::getline(list, item, ',');) {
        const std::size_t eq = item.find('=');
        // Without "=" the whole item is the number; otherwise only what follows the sign is.
        const auto days = cli::parse_number(item.substr(eq == std::string::npos ? 0 : eq + 1).c_str(), 1, 100000);
        // The comma operator drops the exit status of usage_error and returns false, which is what
        // the option handler expects.
        if (!days) return cli::usage_error(kProgram, "bad --keep \"" + item + "\" (DAYS: 1 to 100000)"), false;
        if (eq == std::string::npos) {
            r.keep_all = static_cast<int>(*days);
        } else if (const DayTable* t = day_table(item.substr(0, eq)); t && t->follows) {
            return cli::usage_error(kProgram, "--keep: " + std::string(t->name) + " keeps the days of " + t->follows +
                                                  " (give " + t->follows + "=DAYS)"),
                   false;
        } else if (day_table(item.substr(0, eq))) {
            r.keep[item.substr(0, eq)] = static_cast<int>(*days);
        } else {
            return cli::usage_error(kProgram, "--keep: no table \"" + item.substr(0, eq) +
                                                  "\" is kept by days (Pack1, Traffic1)"),
                   false;
        }
    }
    return true;
}

// Reports its own errors, both for a file that does not open and for one that does not parse, so
// callers just return false on an empty result.
std::optional<dbadmin::Schema> read_schema(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path + ": " + std::strerror(errno)), std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto schema = dbadmin::parse_schema(text.str(), &error);
    if (!schema) fail(path + ": " + error);
    return schema;
}

// Selects no database, because init has to connect before the database exists.
bool connect(db::Connection& c) { return c.connect() || fail(std::string("cannot connect: ") + c.error()); }

// Only the first 80 characters of the statement go into the message, as a partition plan can name
// thousands of days.
bool run(db::Connection& c, const std::string& statement) {
    return c.query(statement) || fail(c.error() + std::string(" (") + statement.substr(0, 80) + ")");
}

// A change of table's partitions with the table write-locked: the writers
// wait for it. Left online, the server lets rows in while it copies a
// partition that takes rows (the catch-all after a gap), and its
// AUTO_INCREMENT counter stays behind (MariaDB 10.11): from then on every
// insert into Pack1 is refused as a duplicate key.
bool alter(db::Connection& c, const char* table, const std::string& statement) {
    if (!run(c, std::string("LOCK TABLES ") + dbadmin::quote_name(table) + " WRITE")) return false;
    // The result is kept and not returned at once, so that the table is unlocked after a failed
    // statement too. UNLOCK TABLES stands left of the && for the same reason: the other way round
    // a failure would skip it.
    const bool ok = run(c, statement);
    return run(c, "UNLOCK TABLES") && ok;
}

// Only a missing table gets the hint to run init; for a server error that advice would not help.
std::string layout_error(const Request& r, const DayTable& table, const std::string& error) {
    return std::string(table.name) + ": " + error +
           (error == "missing" ? " (pktdb " + r.database + " init creates it)" : std::string());
}

// The day partitions of every day table up to ahead; false after a failure.
bool partitions(db::Connection& c, const Request& r, int ahead) {
    bool ok = true;
    for (const DayTable& table : dbadmin::kDayTables) {
        std::string error;
        const auto layout = dbadmin::read_layout(c, r.database, table, &error);
        if (!layout) {
            ok = fail(layout_error(r, table, error));
            continue;
        }
        // Stays empty for a partitioned table, where plan_ahead goes by the existing bounds, and
        // for an empty one, where it starts at today.
        std::optional<Day> first;
        if (!layout->partitioned) {
            const auto oldest = dbadmin::oldest_day(c, table, &error);
            if (!oldest) {
                ok = fail(std::string(table.name) + ": " + error);
                continue;
            }
            first = *oldest;
        }
        const auto statement = dbadmin::plan_ahead(table, *layout, today(), ahead, first);
        const std::string through = dbadmin::date_text(today() + ahead);
        // The order of these cases matters: no statement is a failure, an empty one means the days
        // are covered, and only a real one may be printed or run.
        if (!statement) {
            ok = fail(std::string(table.name) + ": partitioned other than by day; its partitions are left alone");
        } else if (statement->empty()) {
            std::printf("%s: day partitions up to %s already\n", table.name, through.c_str());
        } else if (r.dry_run) {
            std::printf("%s;\n", statement->c_str());
        } else if (alter(c, table.name, *statement)) {
            std::printf("%s: day partitions up to %s%s\n", table.name, through.c_str(),
                        layout->partitioned ? "" : " (the table is now partitioned by day)");
        } else {
            ok = false;
        }
    }
    return ok;
}

// Sets up in a fixed order: schema file, database, tables, sums, partitions, grants. The first
// failure ends it with the earlier steps in place, and a later run goes on from there.
bool init(db::Connection& c, const Request& r) {
    // Read before connecting, so an unreadable schema leaves the server untouched.
    const auto schema = read_schema(r.schema);
    if (!schema || !connect(c)) return false;
    const std::string name = dbadmin::quote_name(r.database);
    if (!run(c, "CREATE DATABASE IF NOT EXISTS " + name)) return false;
    if (!c.select(r.database.c_str())) return fail("cannot select " + r.database + ": " + c.error());
    // Collected before the schema runs, as afterwards an old table could not be told from a new
    // one.
    std::vector<std::string> created;
    for (const dbadmin::TableShape& table : schema->tables) {
        db::Statement exists(c, "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?");
        const std::string_view parameters[] = {r.database, table.name};
        db::Row row;
        if (!exists.execute(parameters) || !exists.store()) return fail(exists.error());
        if (exists.fetch(row) != db::Statement::Fetch::row) created.push_back(table.name);
    }
    // All statements run each time, not just those for missing tables, so each one in the schema
    // must succeed on a database that already has its tables.
    for (const std::string& statement : schema->statements)
        if (!run(c, statement)) return false;
    std::string list;
    for (const std::string& t : created) list += " " + t;
    std::printf("%s: %zu tables, created:%s\n", r.database.c_str(), schema->tables.size(),
                created.empty() ? " none" : list.c_str());
    // A day table made beside an older Traffic1 starts with its sums.
    if (std::find(created.begin(), created.end(), "TrafficDay1") != created.end()) {
        std::string error;
        if (!accounting::fill_day_table(c, &error)) return fail("cannot fill TrafficDay1 from Traffic1: " + error);
        std::printf("TrafficDay1: filled from Traffic1\n");
    }
    if (!partitions(c, r, r.ahead.value_or(7))) return false;
    if (!r.grant) return true;
    // Each grant is printed with or without --apply, and before it runs, so the output shows which
    // one failed.
    for (const std::string& grant : dbadmin::grants(r.database, dbadmin::quote_account(c, r.grant))) {
        std::printf("%s;\n", grant.c_str());
        if (r.apply && !run(c, grant)) return false;
    }
    if (r.apply) std::printf("granted to %s\n", r.grant);
    return true;
}

// For the commands that expect the database to exist; init connects and selects by itself.
bool select(db::Connection& c, const Request& r) {
    return connect(c) && (c.select(r.database.c_str()) || fail("cannot select " + r.database + ": " + c.error()));
}

// Findings go to standard output as a report, and faults to standard error as well. Warnings do
// not affect the result; a single fault makes it false.
bool check(db::Connection& c, const Request& r) {
    const auto schema = read_schema(r.schema);
    if (!schema || !select(c, r)) return false;
    std::size_t faults = 0;
    for (const dbadmin::Finding& f : dbadmin::check(c, r.database, *schema, today(), r.ahead.value_or(1))) {
        // Indexed by the kind of a finding, so the labels must keep the order of that enum.
        static const char* const kLabel[] = {"", "warning: ", "FAULT: "};
        std::printf("%s%s\n", kLabel[f.kind], f.text.c_str());
        if (f.kind == dbadmin::Finding::fault) {
            fail(f.text);
            ++faults;
        }
    }
    if (faults == 0) return true;
    return fail(r.database + ": " + std::to_string(faults) + (faults == 1 ? " fault" : " faults") +
                " that would make the recorders refuse rows");
}

// Plans and drops table by table. A table that fails is reported and the rest still get their
// turn, but the result stays false.
bool expire(db::Connection& c, const Request& r) {
    if (!select(c, r)) return false;
    bool ok = true;
    for (const DayTable& table : dbadmin::kDayTables) {
        // A following table looks up the days of the one it follows, so --keep Traffic1=30 applies
        // to TrafficDay1 too. A named value wins over the general one, and a table with neither is
        // skipped before the server is asked about it.
        const auto it = r.keep.find(table.follows ? table.follows : table.name);
        const std::optional<int> keep = it != r.keep.end() ? std::optional<int>(it->second) : r.keep_all;
        if (!keep) continue;
        std::string error;
        const auto layout = dbadmin::read_layout(c, r.database, table, &error);
        if (!layout) {
            ok = fail(layout_error(r, table, error));
            continue;
        }
        if (!layout->by_day) {
            ok = fail(std::string(table.name) + ": not partitioned by day, and expire never deletes row by row (pktdb " +
                      r.database + " partitions partitions it)");
            continue;
        }
        // Only for the messages; it repeats the formula of plan_expiry and must change with it.
        const Day first_kept = today() - *keep + 1;
        const std::vector<std::string> names = dbadmin::plan_expiry(*layout, today(), *keep);
        if (names.empty()) {
            std::printf("%s: nothing older than %s\n", table.name, dbadmin::date_text(first_kept).c_str());
            continue;
        }
        // Added up from the server's own row counts, which are estimates for InnoDB, hence "about"
        // in the message.
        std::uint64_t rows = 0;
        std::string list;
        for (const dbadmin::Partition& p : layout->partitions)
            if (std::find(names.begin(), names.end(), p.name) != names.end()) rows += p.rows;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + dbadmin::quote_name(n);
        // One statement drops all the days, so the table is locked once.
        const std::string statement = "ALTER TABLE " + dbadmin::quote_name(table.name) + " DROP PARTITION " + list;
        if (r.dry_run) {
            std::printf("%s;\n", statement.c_str());
        } else if (alter(c, table.name, statement)) {
            std::printf("%s: dropped %zu day partitions before %s (about %llu rows)\n", table.name, names.size(),
                        dbadmin::date_text(first_kept).c_str(), static_cast<unsigned long long>(rows));
        } else {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Request r;
    int status = 0;
    // Called by the parser for each option with its id and argument; false reports a bad one.
    const auto option = [&](int id, const char* arg) {
        switch (id) {
        case kGrant: r.grant = arg; return true;
        case kApply: r.apply = true; return true;
        case kDryRun: r.dry_run = true; return true;
        case kSchema: r.schema = arg; return true;
        case kKeep: return parse_keep(r, arg);
        case kAhead:
            // The comma stores the number and then returns true. 0 is allowed and means today
            // alone.
            if (const auto n = cli::parse_number(arg, 0, 3650)) return r.ahead = static_cast<int>(*n), true;
            return cli::usage_error(kProgram, std::string("bad --ahead \"") + arg + "\" (0 to 3650)"), false;
        }
        return false;
    };
    const auto operands = cli::parse(kProgram, argc, argv, option, &status);
    if (!operands) return status;
    if (!cli::expect_operands(kProgram, *operands, 2, &status)) return status;
    r.database = (*operands)[0];
    r.command = (*operands)[1];
    if (r.apply && !r.grant) return cli::usage_error(kProgram, "--apply needs --grant ACCOUNT");
    if (r.grant && r.command != "init") return cli::usage_error(kProgram, "--grant goes with init");
    // Refuses both mismatches at once: expire without --keep, and --keep with another command.
    // Expire thus always has a number of days to work with.
    if ((r.keep_all || !r.keep.empty()) != (r.command == "expire"))
        return cli::usage_error(kProgram, r.command == "expire" ? "expire needs --keep DAYS" : "--keep goes with expire");
    if (r.dry_run && r.command != "partitions" && r.command != "expire")
        return cli::usage_error(kProgram, "--dry-run goes with partitions or expire");

    db::Connection c(kProgram.name);
    bool ok = false;
    if (r.command == "init") ok = init(c, r);
    else if (r.command == "check") ok = check(c, r);
    else if (r.command == "partitions") ok = select(c, r) && partitions(c, r, r.ahead.value_or(7));
    else if (r.command == "expire") ok = expire(c, r);
    else return cli::usage_error(kProgram, "unknown command \"" + r.command + "\" (init, check, partitions, expire)");
    return ok ? 0 : 1;
}
