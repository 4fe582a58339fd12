// The day table of the counters: TrafficDay1 holds Traffic1's sums per UTC
// day without the remote address. pktacct and pktdb init create it, and fill
// it from Traffic1 when it was missing, through these functions alone.
#pragma once

#include <string>

#include "db.h"

namespace accounting {

// The definition of table TrafficDay1, as sql/schema.sql has it.
extern const char* const kCreateTrafficDay1;

// Sets every row of TrafficDay1 to Traffic1's sums of its day and key
// (INSERT ... SELECT ... ON DUPLICATE KEY UPDATE with the sums, not added to
// them), so that a fill run twice, or by two programs at once, never counts
// twice. Its read of Traffic1 locks the rows it sums: a writer adding to both
// tables commits before or after it, never half inside it. False with *error
// set when the server refuses it.
bool fill_day_table(db::Connection& connection, std::string* error);

// Creates TrafficDay1 when it is missing, and then fills it. *filled tells
// whether it was created (and filled) by this call.
bool create_day_table(db::Connection& connection, bool* filled, std::string* error);

}  // namespace accounting
