// The database recorder.
#include <cstdio>

#include "capture/sql_recorder.h"

namespace capture {

// summary is set: the filter hands over IPv4 packets only.
void SqlRecorder::record(int, const Summary* summary, const ClockText& clock) {
    char statement[kLineSize];
    const std::size_t length = insert_statement(*summary, clock, statement);
    if (!connection_.query({statement, length})) std::printf("Cannot make query...\n%s\n", connection_.error());
}

}  // namespace capture
