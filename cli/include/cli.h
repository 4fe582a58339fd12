// cli: the command-line shell shared by every program of the tool set.
//
// Each program describes itself once (usage lines, help text, options) and
// gets the same conventions: -h/--help and -V/--version, options parsed by
// getopt_long (GNU style: options may follow operands, "--" ends them), and
// for an unknown option or a missing argument a message and the usage lines
// on standard error with exit status 1.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// ---- describing a program ----
// One option: its long name (without "--"), its letter (0: long only), the
// name of its argument in the help ("KiB"; null: a flag), one help line, and
// the id handed to the program's handler (0 or more; the shell's own options
// use negative ids).
struct Option {
    const char* name;
    char letter;
    const char* argument;
    const char* help;
    int id;
};

struct Program {
    const char* name;                 // argv[0] as the user knows it; messages start with it
    std::vector<std::string> usages;  // operand lines: "INTERFACE LOG-FILE" gives "Usage: NAME INTERFACE LOG-FILE"
    std::string description;          // the --help text after the usage lines (ends in a newline)
    std::span<const Option> options;  // besides -h/--help and -V/--version
    std::string epilogue;             // the --help text after the options, e.g. the exit statuses
};

// ---- parsing ----
// The handler takes each option as it comes (arg: its argument, or null for
// a flag). It returns false for a bad value after printing why (through
// usage_error or its own message on standard error).
using Handler = std::function<bool(int id, const char* arg)>;

// The operands, or nullopt when the program ends here with *status set: 0
// after --help or --version (text on standard output), 1 after a usage
// error (message and usage on standard error).
std::optional<std::vector<const char*>> parse(const Program& program, int argc, char** argv, const Handler& handler,
                                              int* status);

// ---- messages ----
void usage(const Program& program, std::FILE* to);  // the "Usage:" and "  or:" lines
void help(const Program& program);                  // the whole --help text on standard output
void version(const char* name);                     // name, version, licence and warranty lines

// "NAME: MESSAGE" and the usage lines on standard error; the exit status 1.
int usage_error(const Program& program, const std::string& message);

// True when there are exactly count operands; else a usage error ("expected
// 2 operands, got 3") with *status set to 1.
bool expect_operands(const Program& program, std::span<const char* const> operands, std::size_t count, int* status);

// Reads a whole decimal number in [min, max]: digits after an optional "-",
// nothing before or after them (no blank, no "+"); nullopt for anything else.
std::optional<long long> parse_number(const char* text, long long min, long long max);

// A limit given as ROWS (1 to 2^40), or as SIZE with a suffix K, M or G
// (powers of 1024, 1 to 2^30 of them): exactly one of the two is set.
struct RowsOrBytes {
    std::size_t rows = 0;
    std::size_t bytes = 0;
};
std::optional<RowsOrBytes> parse_rows_or_bytes(const char* text);

}  // namespace cli
