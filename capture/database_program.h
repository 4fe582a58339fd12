// What the capture programs that write into a database (pktsql, pktacct)
// share: the --queue option, and the start once their connection is made
// and their tables are there.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "capture/source.h"
#include "db.h"
#include "program.h"
#include "writer.h"

namespace capture {

// --queue TEXT: a number of rows, or of bytes (64M); false when it is neither.
bool set_queue(const char* text, db::WriterSettings& settings);

struct DatabaseCapture {
    std::vector<std::unique_ptr<db::Writer>> writers;  // their threads started
    std::unique_ptr<PacketSource> source;
};

// `writers` writers opened on connection (each then makes its own session),
// "Main!", the capture source, the -Z account taken, and only then the
// writers' threads: capabilities are per thread.
// nullopt after a failure, which has been reported.
std::optional<DatabaseCapture> start_database_capture(db::Connection connection, const Arguments& args,
                                                      const db::WriterSettings& writing, std::size_t writers = 1);

}  // namespace capture
