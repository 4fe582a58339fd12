// The command line and start-up of the capture programs; the log programs whole.
#pragma once

#include <optional>
#include <span>

#include "capture/filter.h"
#include "capture/loop.h"
#include "capture/source.h"
#include "capture/privilege.h"
#include "cli.h"

namespace capture {

// ---- programs ----
// Command line: PROGRAM [OPTION]... INTERFACE TARGET, or with -r CAPTURE-FILE
// in place of INTERFACE to replay a capture file; PROGRAM -D lists the
// interfaces; the shell's -h/--help, -V/--version and "--" (cli.h). The
// options: -f EXPRESSION, -B KiB, -q, and for a program that keeps LAN-bound
// packets --lan CIDR (repeatable); -Z USER.
struct Arguments {
    const char* program;
    const char* source;  // interface, or capture file when offline
    bool offline;
    const char* target;  // log file, or database name
    SourceSettings capture;
    LoopSettings loop;
    std::optional<Account> user;  // -Z: the account to switch to once the capture is open
};

// A program's options besides those of every capture program: their table
// (ids kFirstOwnOption or more), the handler that takes them (cli.h), and the
// exit statuses its --help tells (null: those of every capture program).
constexpr int kFirstOwnOption = 100;
struct OwnOptions {
    std::span<const cli::Option> options;
    cli::Handler handler;
    const char* exit_status = nullptr;
};

// help: the text after the usage lines of --help; keep: what the program
// keeps (--lan is an option of the programs that keep LAN-bound packets).
// nullopt when the program ends here, with *status set: 0 after --help,
// --version or -D, 1 after a usage error (usage on standard error) or a -D
// that found nothing.
std::optional<Arguments> parse_arguments(const char* program, const char* target, const char* help, Keep keep, int argc,
                                         char** argv, int* status, const OwnOptions& own = {});

// The whole of pktlogA .. pktlogD: the row of kLogVariants named program.
int run_log_program(const char* program, int argc, char** argv);

}  // namespace capture
