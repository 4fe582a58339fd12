// The owner history: every name an address had in User1, with the time it
// got it and the time it lost it, written in the same transaction as User1.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "owner_table.h"

namespace owner_table {

namespace {

// Used as SINCE, this sorts before every time utc_now gives, so a first name covers all earlier
// traffic. list_history repeats the same literal in its SQL to print it as "-", so the two must
// change together.
constexpr const char* kEver = "1000-01-01 00:00:00";  // SINCE of a name held since before the history
constexpr std::size_t kBulkRows = 1000;

// UNTIL is NULL while a name is still held. The key allows one row per address and second, which
// is why record_history and end_history treat changes within one second specially.
const char* kCreate =
    "CREATE TABLE IF NOT EXISTS OwnerHistory (IP VARBINARY(255) NOT NULL, NAME VARCHAR(255) NULL,"
    " SINCE DATETIME NOT NULL, UNTIL DATETIME NULL, SOURCE VARCHAR(8) CHARACTER SET ascii NOT NULL,"
    " PRIMARY KEY (IP, SINCE)) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4";

// This process's clock in UTC, as a DATETIME text: the one reading per change.
std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // Each field is zero-padded and runs from year to second, so comparing two of these texts as
    // strings compares the times; record_history relies on that.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

using Values = std::vector<std::string>;

// Runs text once for each row of values with array binding (one round trip
// per kBulkRows rows). False with *error set.
bool bulk(MYSQL* m, const char* text, const std::vector<Values>& rows, std::string* error) {
    // With no rows there is nothing to prepare, and rows.front() below needs at least one.
    if (rows.empty()) return true;
    db::UniqueStatement stmt(mysql_stmt_init(m));
    if (!stmt || mysql_stmt_prepare(stmt.get(), text, std::strlen(text)) != 0) {
        *error = stmt ? mysql_stmt_error(stmt.get()) : "out of memory";
        return false;
    }
    const std::size_t columns = rows.front().size();
    for (std::size_t at = 0; at < rows.size(); at += kBulkRows) {
        // The last round may be shorter: 2,500 rows go as 1,000, 1,000 and 500.
        const std::size_t n = std::min(kBulkRows, rows.size() - at);
        // Array binding is by column: data[c][i] points at the text of column c in row i. The
        // pointers lead straight into rows, which must stay unchanged until the execution is over.
        std::vector<std::vector<char*>> data(columns, std::vector<char*>(n));
        std::vector<std::vector<unsigned long>> lengths(columns, std::vector<unsigned long>(n));
        std::vector<MYSQL_BIND> binds(columns, MYSQL_BIND{});
        for (std::size_t c = 0; c < columns; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                data[c][i] = const_cast<char*>(rows[at + i][c].data());
                lengths[c][i] = rows[at + i][c].size();
            }
            binds[c].buffer_type = MYSQL_TYPE_STRING;
            binds[c].buffer = data[c].data();
            binds[c].length = lengths[c].data();
        }
        unsigned int size = static_cast<unsigned int>(n);
        // A failure in a later round leaves the earlier rounds executed, so the caller has to roll
        // back the transaction.
        if (mysql_stmt_attr_set(stmt.get(), STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
            mysql_stmt_bind_param(stmt.get(), binds.data()) != 0 || mysql_stmt_execute(stmt.get()) != 0) {
            *error = mysql_stmt_error(stmt.get());
            return false;
        }
    }
    return true;
}

// Every row of a query without parameters, each value as text (NULL: nullopt).
using Text = std::optional<std::string>;
bool rows_of(MYSQL* m, std::string_view query, std::vector<std::vector<Text>>* out, std::string* error) {
    if (mysql_real_query(m, query.data(), query.size()) != 0) {
        *error = mysql_error(m);
        return false;
    }
    // The rows are streamed from the server, so all of them must be fetched before the connection
    // can take its next query.
    db::UniqueResult result(mysql_use_result(m));
    if (!result) {
        *error = mysql_error(m);
        return false;
    }
    const unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<Text> values;
        for (unsigned i = 0; i < columns; ++i)
            values.push_back(row[i] ? Text(std::string(row[i], lengths[i])) : std::nullopt);
        out->push_back(std::move(values));
    }
    // mysql_fetch_row returns null both at the end and on a lost row; only the error number tells
    // them apart.
    if (mysql_errno(m) != 0) {
        *error = mysql_error(m);
        return false;
    }
    return true;
}

// The history row an address has open; since is kept because, with the address, it is the key the
// updates need.
struct Open {
    std::string name, source, since;
};

}  // namespace

// Sorts each owner into lists of rows to end, rename, close or open, then writes each list in
// bulk. It must run inside the transaction and before User1's rows are deleted, because it reads
// the old names there. *owners shrinks to those that replace should store.
bool Table::record_history(std::vector<const Owner*>* owners, Origin origin, Replaced* done) {
    MYSQL* m = connection_.handle();
    std::string error;
    const auto failed = [&] { return fail(error); };
    // The names held now, with their origin; addresses with any history; User1's names.
    std::vector<std::vector<Text>> open_rows, known_rows, user_rows;
    if (!rows_of(m, "SELECT IP, NAME, SOURCE, SINCE FROM OwnerHistory WHERE UNTIL IS NULL FOR UPDATE", &open_rows,
                 &error) ||
        !rows_of(m, "SELECT DISTINCT IP FROM OwnerHistory", &known_rows, &error) ||
        !rows_of(m, "SELECT IP, NAME FROM User1 ORDER BY ID", &user_rows, &error))
        return failed();
    std::map<std::string, Open> open;
    for (auto& r : open_rows) open[*r[0]] = {r[1].value_or(""), *r[2], *r[3]};
    std::set<std::string> known;
    for (auto& r : known_rows) known.insert(*r[0]);
    std::map<std::string, std::string> user;  // the first name of each address, as ipowner finds it
    for (auto& r : user_rows)
        if (!user.count(*r[0]) && r[1]) user[*r[0]] = *r[1];

    // One reading serves the whole change, so an ended name's UNTIL equals the next name's SINCE,
    // with no gap or overlap.
    const std::string now = utc_now();
    std::vector<Values> ends, renames, opened, closed;
    std::vector<const Owner*> stored;
    for (const Owner* o : *owners) {
        const auto held = open.find(o->address);
        // A name in User1 whose address has no history at all counts as written by hand. An
        // address that was removed has history but no open row, so a lease may take it.
        const bool hand = held != open.end() ? held->second.source != "leases"
                                              : !known.count(o->address) && user.count(o->address);
        const std::string current = held != open.end()                                         ? held->second.name
                                    : !known.count(o->address) && user.count(o->address) ? user[o->address]
                                                                                               : std::string();
        const bool has_name = held != open.end() || (!known.count(o->address) && user.count(o->address));
        // A lease does not replace a name written by hand (an owner file, add).
        if (std::string_view(origin.source) == "leases" && !origin.replace_kept && has_name && hand &&
            current != o->name) {
            ++done->kept;
            continue;
        }
        // Added before the checks below, so an owner whose name is unchanged still has its User1
        // row rewritten.
        stored.push_back(o);
        if (held != open.end()) {
            if (held->second.name == o->name && held->second.source == origin.source) continue;
            // If a name held since 12:00:05 changes at 12:00:05, a new row would have the same
            // key, so the open row is rewritten instead. The >= also covers a clock that was set
            // back.
            if (held->second.name == o->name || held->second.since >= now)  // the same name, or a change within this second
                renames.push_back({o->name, origin.source, o->address, held->second.since});
            else {
                ends.push_back({now, o->address, held->second.since});
                opened.push_back({o->address, o->name, now, origin.source});
            }
        } else if (known.count(o->address)) {  // removed earlier, now back
            opened.push_back({o->address, o->name, now, origin.source});
        } else if (user.count(o->address) && user[o->address] != o->name) {  // a name from before the history
            // The old name gets a closed row from kEver to now, and the new one starts at now.
            closed.push_back({o->address, user[o->address], kEver, now, "table"});
            opened.push_back({o->address, o->name, now, origin.source});
        } else {
            // Either the address is new or User1 already holds this very name, so no earlier owner
            // needs a row.
            opened.push_back({o->address, o->name, kEver, origin.source});
        }
    }
    *owners = std::move(stored);
    // Each list's values stand in the order of its statement's question marks. The last statement
    // meets an existing key when an address is removed and added again within one second; it then
    // reopens that row by clearing UNTIL.
    return (bulk(m, "UPDATE OwnerHistory SET UNTIL = ? WHERE IP = ? AND SINCE = ?", ends, &error) &&
            bulk(m, "UPDATE OwnerHistory SET NAME = ?, SOURCE = ? WHERE IP = ? AND SINCE = ?", renames, &error) &&
            bulk(m, "INSERT INTO OwnerHistory (IP, NAME, SINCE, UNTIL, SOURCE) VALUES (?, ?, ?, ?, ?)", closed,
                 &error) &&
            bulk(m,
                 "INSERT INTO OwnerHistory (IP, NAME, SINCE, SOURCE) VALUES (?, ?, ?, ?) ON DUPLICATE KEY UPDATE"
                 " NAME = VALUES(NAME), SOURCE = VALUES(SOURCE), UNTIL = NULL",
                 opened, &error)) ||
           failed();
}

// Runs before remove deletes from User1, since a name without history can only be read there.
bool Table::end_history(std::string_view address) {
    MYSQL* m = connection_.handle();
    std::string error;
    const std::string a(address), now = utc_now();
    std::vector<std::vector<Text>> known, named;
    // The escaped address is a dotted IPv4 text (checked by the caller); bound values would need a statement each.
    std::string quoted(a.size() * 2 + 1, '\0');
    // Escaping can double each byte and adds a terminator, hence the buffer size; the returned
    // length cuts the text to what was written.
    quoted.resize(mysql_real_escape_string(m, quoted.data(), a.data(), a.size()));
    if (!rows_of(m, "SELECT 1 FROM OwnerHistory WHERE IP = '" + quoted + "' LIMIT 1 FOR UPDATE", &known, &error) ||
        !rows_of(m, "SELECT NAME FROM User1 WHERE IP = '" + quoted + "' AND NAME IS NOT NULL ORDER BY ID LIMIT 1",
                 &named, &error))
        return fail(error);
    if (known.empty() && !named.empty())  // a name from before the history: it held until now
        return bulk(m, "INSERT INTO OwnerHistory (IP, NAME, SINCE, UNTIL, SOURCE) VALUES (?, ?, ?, ?, ?)",
                    {{a, *named[0][0], kEver, now, "table"}}, &error) ||
               fail(error);
    // UNTIL never falls before SINCE: with SINCE 12:00:05 and a clock now at 12:00:03, UNTIL
    // becomes 12:00:05. An address with no open row matches nothing, which is still success.
    return bulk(m, "UPDATE OwnerHistory SET UNTIL = IF(SINCE < ?, ?, SINCE) WHERE IP = ? AND UNTIL IS NULL",
                {{now, now, a}}, &error) ||
           fail(error);
}

bool Table::list_history(std::FILE* out) {
    MYSQL* m = connection_.handle();
    std::vector<std::vector<Text>> rows;
    std::string error;
    if (!rows_of(m,
                 "SELECT IP, NAME, IF(SINCE = '1000-01-01 00:00:00', '-', SINCE), COALESCE(UNTIL, '-'), SOURCE"
                 " FROM OwnerHistory ORDER BY INET_ATON(IP), IP, SINCE",
                 &rows, &error))
        return fail(error);
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i) line += '\t';
            // A NULL name becomes an empty field, so the line keeps its five columns.
            line += r[i].value_or("");
        }
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return fail(std::string("writing the history: ") + std::strerror(errno));
    }
    // Output may still sit in the stream's buffer, so a full disk can show up only here.
    if (std::fflush(out) != 0) return fail(std::string("writing the history: ") + std::strerror(errno));
    return true;
}

bool create_history(db::Connection& connection) {
    return connection.query(kCreate);
}

}  // namespace owner_table
