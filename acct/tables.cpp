// TrafficDay1: its definition, its creation and its fill from Traffic1.
#include "acct/tables.h"

#include <mysql.h>
#include <mysqld_error.h>

namespace accounting {

const char* const kCreateTrafficDay1 =
    "CREATE TABLE TrafficDay1 (\n"
    "  GATEWAY VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n"
    "  DAY     DATE NOT NULL,\n"
    "  LOCAL   VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',\n"
    "  DIR     VARCHAR(7) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n"
    "  PROTO   TINYINT UNSIGNED NOT NULL DEFAULT 0,\n"
    "  PORT    SMALLINT UNSIGNED NOT NULL DEFAULT 0,\n"
    "  PACKETS BIGINT UNSIGNED NOT NULL,\n"
    "  BYTES   BIGINT UNSIGNED NOT NULL,\n"
    "  PRIMARY KEY (DAY, GATEWAY, LOCAL, DIR, PROTO, PORT)\n"
    ") ENGINE = InnoDB PAGE_COMPRESSED = 1";

namespace {

// LOCK IN SHARE MODE: the sums are of the rows committed last, whatever the
// session's isolation level, and no writer commits into them meanwhile.
constexpr const char* kFill =
    "INSERT INTO TrafficDay1 (GATEWAY, DAY, LOCAL, DIR, PROTO, PORT, PACKETS, BYTES)"
    " SELECT GATEWAY, DATE(T1), LOCAL, DIR, PROTO, PORT, SUM(PACKETS), SUM(BYTES) FROM Traffic1"
    " GROUP BY GATEWAY, DATE(T1), LOCAL, DIR, PROTO, PORT LOCK IN SHARE MODE"
    " ON DUPLICATE KEY UPDATE PACKETS = VALUES(PACKETS), BYTES = VALUES(BYTES)";

}  // namespace

bool fill_day_table(db::Connection& connection, std::string* error) {
    // A writer adding to both tables at the same moment can make the server
    // end one of the two transactions as a deadlock: the fill then runs again.
    for (int attempt = 0;; ++attempt) {
        if (connection.query(kFill)) return true;
        const unsigned code = mysql_errno(connection.handle());
        if (attempt == 4 || (code != ER_LOCK_DEADLOCK && code != ER_LOCK_WAIT_TIMEOUT)) {
            *error = connection.error();
            return false;
        }
    }
}

bool create_day_table(db::Connection& connection, bool* filled, std::string* error) {
    *filled = false;
    if (!connection.query(kCreateTrafficDay1)) {
        if (mysql_errno(connection.handle()) == ER_TABLE_EXISTS_ERROR) return true;
        *error = connection.error();
        return false;
    }
    *filled = true;
    return fill_day_table(connection, error);
}

}  // namespace accounting
