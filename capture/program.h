// The command line and start-up of the capture programs; the log programs whole.
#pragma once

#include <optional>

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

// help: the text after the usage lines of --help. nullopt when the program
// ends here, with *status set: 0 after --help or --version, 1 after a usage
// error (usage on standard error).
std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, int argc,
                                         char** argv, int* status);

// The whole of pktlogA .. pktlogD: the row of kLogVariants named program.
int run_log_program(const char* program, int argc, char** argv);

}  // namespace capture
