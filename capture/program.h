// The command line and start-up of the capture programs; the log programs whole.
#pragma once

#include <optional>
#include <span>

#include "cli.h"

namespace capture {

// ---- programs ----
// Command line: PROGRAM INTERFACE TARGET, or PROGRAM -r CAPTURE-FILE TARGET to
// replay a capture file; the shell's -h/--help, -V/--version and "--" (cli.h).
struct Arguments {
    const char* program;
    const char* source;  // interface, or capture file when offline
    bool offline;
    const char* target;  // log file, or database name
};

// A program's options besides -r: their table (ids 0 or more) and the
// handler that takes them, and the exit statuses its --help tells.
struct OwnOptions {
    std::span<const cli::Option> options;
    cli::Handler handler;
    const char* exit_status = "Exit status: 0 when the capture ends, 1 when it cannot start or fails.\n";
};

// help: the text after the usage lines of --help. nullopt when the program
// ends here, with *status set: 0 after --help or --version, 1 after a usage
// error (usage on standard error).
std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, int argc,
                                         char** argv, int* status, const OwnOptions& own = {});

// The whole of pktlogA .. pktlogD: the row of kLogVariants named program.
int run_log_program(const char* program, int argc, char** argv);

}  // namespace capture
