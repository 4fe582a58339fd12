// Internal to textkit: the one source of "now" behind the clock operations.
// Its tests set it to read the clock at chosen instants (as SQLite's tests
// freeze the current time), so that a property such as "one reading per
// date text" can fail; nothing else sets it.
#pragma once

#include <ctime>
#include <functional>

namespace textkit {

// One reading of the calendar clock: time(), or the source a test set.
std::time_t read_clock();

// Every later reading comes from source; an empty source restores time().
void set_clock_source(std::function<std::time_t()> source);

}  // namespace textkit
