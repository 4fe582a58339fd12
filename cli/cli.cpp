// Option parsing, usage, help and version texts of every program.
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace cli {

namespace {

constexpr int kHelp = -1;
constexpr int kVersion = -2;

const Option kShellOptions[] = {
    {"help", 'h', nullptr, "display this help and exit", kHelp},
    {"version", 'V', nullptr, "output version information and exit", kVersion},
};

// "  -r, --read=CAPTURE-FILE" or "      --queue=ROWS": the left column of an option's help line.
std::string option_column(const Option& o) {
    std::string left = o.letter ? std::string("  -") + o.letter + ", " : std::string("      ");
    left += "--";
    left += o.name;
    if (o.argument) {
        left += '=';
        left += o.argument;
    }
    return left;
}

void print_options(std::span<const Option> options, std::size_t width) {
    for (const Option& o : options) {
        const std::string left = option_column(o);
        std::printf("%-*s  %s\n", static_cast<int>(width), left.c_str(), o.help);
    }
}

// The option getopt_long has just refused, as the user wrote it. A letter
// is in optopt; a long option (optopt 0 when unknown, its id when its
// argument is missing) is the word just passed, argv[optind - 1], even when
// operands before it are being moved behind the options.
std::string offending(char** argv) {
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    std::string word = argv[optind - 1];
    return word.substr(0, word.find('='));
}

}  // namespace

void usage(const Program& program, std::FILE* to) {
    const char* lead = "Usage: ";
    for (const std::string& line : program.usages) {
        std::fprintf(to, "%s%s %s\n", lead, program.name, line.c_str());
        lead = "  or:  ";
    }
}

void help(const Program& program) {
    usage(program, stdout);
    std::fputs(program.description.c_str(), stdout);
    std::size_t width = 0;
    for (const Option& o : program.options) width = std::max(width, option_column(o).size());
    for (const Option& o : kShellOptions) width = std::max(width, option_column(o).size());
    std::puts("");
    std::puts("Options:");
    print_options(program.options, width);
    print_options(kShellOptions, width);
    if (!program.epilogue.empty()) {
        std::puts("");
        std::fputs(program.epilogue.c_str(), stdout);
    }
}

void version(const char* name) {
    std::printf(
        "%s (pkttools) %s\n"
        "Copyright (C) 2026 the pkttools authors.\n"
        "License MIT: <https://opensource.org/licenses/MIT>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        name, PROJECT_VERSION);
}

int usage_error(const Program& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    usage(program, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program.name);
    return 1;
}

std::optional<std::vector<const char*>> parse(const Program& program, int argc, char** argv, const Handler& handler,
                                              int* status) {
    std::vector<Option> all(program.options.begin(), program.options.end());
    all.insert(all.end(), std::begin(kShellOptions), std::end(kShellOptions));

    // ":" first: a missing argument is reported as ':' rather than '?'; the
    // messages are ours, so getopt's own stay off.
    std::string letters = ":";
    std::vector<struct option> longs;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Option& o = all[i];
        if (o.letter) {
            letters += o.letter;
            if (o.argument) letters += ':';
        }
        longs.push_back({o.name, o.argument ? required_argument : no_argument, nullptr, static_cast<int>(256 + i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    *status = 1;
    const Option* shell = nullptr;  // --help or --version, shown once the whole line is read
    opterr = 0;
    optind = 0;  // 0: getopt starts afresh (a program or test may parse twice)
    for (;;) {
        const int c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            usage_error(program, (c == '?' ? "unknown option " : "option needs an argument: ") + offending(argv));
            return std::nullopt;
        }
        const Option* option = nullptr;
        if (c >= 256)
            option = &all[static_cast<std::size_t>(c - 256)];
        else
            for (const Option& o : all)
                if (o.letter == c) option = &o;
        if (option->id == kHelp || option->id == kVersion) {
            shell = option;
            continue;
        }
        if (!handler(option->id, optarg)) {
            usage(program, stderr);
            return std::nullopt;
        }
    }
    std::vector<const char*> operands(argv + optind, argv + argc);
    if (shell) {
        // --help and --version stand alone: anything beside them is a mistake.
        if (!operands.empty()) {
            usage_error(program, std::string("--") + shell->name + " takes no operands");
            return std::nullopt;
        }
        if (shell->id == kHelp)
            help(program);
        else
            version(program.name);
        *status = 0;
        return std::nullopt;
    }
    *status = 0;
    return operands;
}

bool expect_operands(const Program& program, std::span<const char* const> operands, std::size_t count, int* status) {
    if (operands.size() == count) return true;
    *status = usage_error(program, "expected " + std::to_string(count) + (count == 1 ? " operand" : " operands") +
                                       ", got " + std::to_string(operands.size()));
    return false;
}

std::optional<long long> parse_number(const char* text, long long min, long long max) {
    // strtoll would skip leading blanks and take a '+': a number starts with a digit or '-'.
    if (!text || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max) return std::nullopt;
    return value;
}

std::optional<RowsOrBytes> parse_rows_or_bytes(const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    const char* units = "KMG";
    const char* unit = length > 1 ? std::strchr(units, text[length - 1]) : nullptr;
    if (!unit) {
        const auto rows = parse_number(text, 1, 1LL << 40);
        if (!rows) return std::nullopt;
        return RowsOrBytes{static_cast<std::size_t>(*rows), 0};
    }
    const std::string digits(text, length - 1);
    const auto count = parse_number(digits.c_str(), 1, 1LL << 30);
    if (!count) return std::nullopt;
    return RowsOrBytes{0, static_cast<std::size_t>(*count) << (10 * (unit - units + 1))};
}

}  // namespace cli
