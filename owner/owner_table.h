// owner_table: filling the owner table User1, the table that ipowner and
// ipownerdom read (pktowners).
//
// The lookups compare User1.IP with the first word of a list line byte for
// byte, so an address is stored only in the one form that such a word has:
// dotted IPv4 text, four decimal numbers 0-255 without leading zeros. An
// address gets one row: storing a name for an address first removes every
// row it had.
//
// OwnerHistory keeps every name an address had, from SINCE until UNTIL (UTC,
// the clock of this process), so that a report can charge old traffic to
// the owner of its time. The first name an address gets counts since ever
// (SINCE 1000-01-01): traffic from before the history began goes to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace owner_table {

// ---- addresses and names ----
// The longest name User1.NAME holds (VARCHAR(255) in sql/schema.sql), in
// characters. A longer name is refused, never cut.
constexpr std::size_t kNameLimit = 255;

// "10.0.0.1": four decimal numbers 0-255 joined by dots; "0" is a number,
// "01" is not (inet_aton would read it as octal, and a list never matches it).
bool valid_address(std::string_view text);

// Why a name cannot be stored, or null when it can: a name is 1 to kNameLimit
// characters of UTF-8 text without control characters (a tab is allowed).
// Callers trim it first.
const char* name_fault(std::string_view name);

// The text between leading and trailing blanks and tabs.
std::string_view trim(std::string_view text);

// ---- owner files ----
// Two kinds of file, both read line by line (LF or CR LF; the last line may
// lack its line end). Empty lines and lines whose first non-blank is '#' are
// skipped in both; a '#' later in a line is part of it.
//   owners: "ADDRESS NAME...": blanks or tabs after the address, the name is
//           the rest of the line without its surrounding blanks and tabs.
//   leases: dnsmasq's lease file, "EXPIRY MAC ADDRESS HOSTNAME CLIENT-ID".
//           A lease without a host name ("*") and an IPv6 lease are skipped
//           (counted), as is dnsmasq's "duid ..." line.
// detect takes leases when the first line that is not skipped is a "duid"
// line or has five words of which the first is a decimal number (an expiry
// time), owners otherwise.
enum class Kind { detect, owners, leases };

struct Owner {
    std::string address;
    std::string name;
};

struct OwnerFile {
    Kind kind = Kind::owners;   // the kind the lines were read as
    std::vector<Owner> owners;  // one per address, in order of first mention; a later line's name wins
    std::size_t skipped = 0;    // leases without host name or IPv4 address
    // One per bad line, "LINE: what is wrong" (LINE counts from 1); any
    // fault means the file must not be imported.
    std::vector<std::string> faults;
};

OwnerFile read_owner_file(std::string_view text, Kind kind);

// ---- the table ----
// Creates OwnerHistory when it is missing (outside any transaction: a
// CREATE commits). False after a failure, which connection.error() tells.
bool create_history(db::Connection& connection);

// Every call returns true on success; on failure error() says why: the server's text, or the system's for a failed
// write. Statements are prepared with bound values; nothing from a file is pasted into SQL.
class Table {
public:
    explicit Table(db::Connection& connection) : connection_(connection) {}

    // Sends names as UTF-8 (utf8mb4) and turns on strict mode for the session,
    // so that a value that does not fit a column is refused by the server
    // rather than cut, also when the deployed table is narrower than ours.
    bool open_session();

    struct Replaced {
        std::uint64_t stored = 0;   // rows inserted: one per owner
        std::uint64_t removed = 0;  // earlier rows of these addresses
        std::uint64_t kept = 0;     // lease names not stored: the address has a name from a file or add
    };
    // Where names come from, as the history keeps it; a lease name replaces
    // one of another origin only when replace_kept is set.
    struct Origin {
        const char* source = "owners";  // owners, add or leases
        bool replace_kept = false;
    };
    // In one transaction: removes every row of the owners' addresses, then
    // inserts one row per owner (addresses must be distinct), and records
    // each change of name in OwnerHistory (created when missing). On failure
    // the transaction is rolled back and both tables are as they were. Rows
    // travel in batches of 1,000 in the addresses' byte order, so that a
    // batch whose range of addresses holds no row costs one probe instead of
    // a DELETE.
    bool replace(std::span<const Owner> owners, Replaced* done, Origin origin);

    // Removes every row of address, and ends its name in the history; *removed: how many.
    bool remove(std::string_view address, std::uint64_t* removed);

    // Writes "IP<TAB>NAME<TAB>SINCE<TAB>UNTIL<TAB>SOURCE<LF>" for every
    // history row, sorted as list() sorts and then by time; "-" for a name
    // held since before the history began and for one held still.
    bool list_history(std::FILE* out);

    // Writes "IP<TAB>NAME<LF>" for every row, sorted by the address as a
    // number (rows whose IP is no address first), then by IP and NAME text.
    // A NULL name is written as empty.
    bool list(std::FILE* out);

    const std::string& error() const { return error_; }

private:
    bool fail(std::string reason);
    bool record_history(std::vector<const Owner*>* owners, Origin origin, Replaced* done);
    bool end_history(std::string_view address);
    db::Connection& connection_;
    std::string error_;
};

}  // namespace owner_table
