// The database recorders' shared options and start, in its one order.
#include "database_program.h"

#include <cstdio>

namespace capture {

// Both limits are overwritten together, so a later call replaces an earlier limit whole; text that
// does not parse leaves settings untouched.
bool set_queue(const char* text, db::WriterSettings& settings) {
    const auto limit = cli::parse_rows_or_bytes(text);
    if (limit) settings.queue_rows = limit->rows, settings.queue_bytes = limit->bytes;
    return limit.has_value();
}

std::optional<DatabaseCapture> start_database_capture(db::Connection connection, const Arguments& args,
                                                      const db::WriterSettings& writing, std::size_t writers) {
    DatabaseCapture started;
    for (std::size_t i = 0; i < writers; ++i) {
        started.writers.push_back(db::Writer::open(connection, args.program, args.target, writing));
        // Writers already opened are released with started on this and each later failure return.
        if (!started.writers.back()) return std::nullopt;
    }
    std::fputs("Main!\n", stdout);
    started.source = PacketSource::open(args.program, args.source, args.offline, args.capture);
    if (!started.source) return std::nullopt;
    // Comes after the source is open, since opening a live interface can need the privileges given
    // up here.
    if (!drop_privileges(args.program, args.user)) return std::nullopt;
    // No failure return follows, so threads run only for a start that succeeded.
    for (auto& writer : started.writers) writer->start();
    return started;
}

}  // namespace capture
