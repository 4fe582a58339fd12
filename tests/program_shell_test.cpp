// The command-line conventions that all the programs share: -h/--help,
// -V/--version, unknown options, and "--" before an operand that begins
// with "-".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using testsupport::bin;
using testsupport::Result;

using Args = std::vector<std::string>;

// Each program with operands that would be accepted: the options below are
// tried in front of them, behind them and alone.
struct Program {
    std::string name;
    Args operands;
    std::string usage;        // the first usage line
    std::string no_operands;  // the message for a call without operands
    std::string one_more;     // and for one operand too many
};

// A program that takes exactly its operands.
Program counted(const std::string& name, const Args& operands, const std::string& usage) {
    const std::string expected = "expected " + std::to_string(operands.size()) + " operands, got ";
    return {name, operands, usage, expected + "0", expected + std::to_string(operands.size() + 1)};
}

const Program kPrograms[] = {
    counted("pktlogA", {"lo", "log"}, "Usage: pktlogA INTERFACE LOG-FILE\n"),
    counted("pktlogB", {"lo", "log"}, "Usage: pktlogB INTERFACE LOG-FILE\n"),
    counted("pktlogC", {"lo", "log"}, "Usage: pktlogC INTERFACE LOG-FILE\n"),
    counted("pktlogD", {"lo", "log"}, "Usage: pktlogD INTERFACE LOG-FILE\n"),
    counted("pktsql", {"lo", "db"}, "Usage: pktsql INTERFACE DATABASE\n"),
    counted("pktacct", {"lo", "db"}, "Usage: pktacct INTERFACE DATABASE\n"),
    counted("ipowner", {"db", "list", "out"}, "Usage: ipowner DATABASE ADDRESS-LIST OUTPUT-FILE\n"),
    counted("ipownerdom", {"db", "list", "out", "temp"},
            "Usage: ipownerdom DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE\n"),
    // The operands after the command word depend on the command.
    {"pktowners",
     {"db", "list"},
     "Usage: pktowners DATABASE import [--leases [--replace]] FILE\n",
     "expected DATABASE and a command",
     "list takes no operands"},
};

std::string version_of(const std::string& program) {
    return program +
           " (pkttools) 1.0.0\n"
           "Copyright (C) 2026 the pkttools authors.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

Result run(const Program& p, const Args& before, const Args& after) {
    Args argv = {bin(p.name)};
    argv.insert(argv.end(), before.begin(), before.end());
    argv.insert(argv.end(), after.begin(), after.end());
    return testsupport::run(argv);
}

TEST(ProgramShell, HelpVersionAndUnknownOptions) {
    struct Case {
        const char* what;
        Args before;  // in front of the operands
        bool with_operands;
        Args after;  // behind them
        int status;
        bool help;          // standard output: the help text (else the version, or nothing)
        std::string error;  // the first line on standard error ("" for none)
        // Or the first line is the program's own message for the case.
        const std::string Program::*own = nullptr;
    };
    const Case cases[] = {
        {"-h", {"-h"}, false, {}, 0, true, ""},
        {"--help", {"--help"}, false, {}, 0, true, ""},
        {"a unique prefix of --help", {"--he"}, false, {}, 0, true, ""},
        {"-V", {"-V"}, false, {}, 0, false, ""},
        {"--version", {"--version"}, false, {}, 0, false, ""},
        {"unknown short option", {"-x"}, true, {}, 1, false, "unknown option -x"},
        {"unknown short option in a cluster", {"-Vk"}, true, {}, 1, false, "unknown option -k"},
        {"unknown long option", {"--bogus"}, true, {}, 1, false, "unknown option --bogus"},
        {"unknown long option after the operands", {}, true, {"--bogus=1"}, 1, false, "unknown option --bogus"},
        {"--help with operands", {"--help"}, true, {}, 1, false, "--help takes no operands"},
        {"no operands", {}, false, {}, 1, false, "", &Program::no_operands},
        {"one operand too many", {}, true, {"extra"}, 1, false, "", &Program::one_more},
    };
    for (const Program& p : kPrograms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(p.name + ": " + c.what);
            Args after = c.with_operands ? p.operands : Args{};
            after.insert(after.end(), c.after.begin(), c.after.end());
            const Result r = run(p, c.before, after);
            EXPECT_EQ(r.status, c.status);
            if (c.status == 0) {
                EXPECT_EQ(r.err, "");
                if (c.help) {
                    EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << r.out;
                    EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find("  -V, --version"), std::string::npos) << r.out;
                } else {
                    EXPECT_EQ(r.out, version_of(p.name));
                }
            } else {
                // Nothing of the program's own run: the message and the usage go to standard error.
                EXPECT_EQ(r.out, "");
                const std::string first = p.name + ": " + (c.own ? p.*c.own : c.error) + "\n";
                EXPECT_EQ(r.err.rfind(first, 0), 0u) << r.err;
                EXPECT_NE(r.err.find("\n" + p.usage), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("Try '" + p.name + " --help' for more information.\n"), std::string::npos);
            }
        }
    }
}

// After "--" a word beginning with "-" is an operand: a log file, an
// interface or a database named "-x".
TEST(ProgramShell, DoubleDashEndsTheOptions) {
    REQUIRE_WORLD("MariaDB and HOME/.my.cnf");
    testsupport::TempDir dir;
    const std::string capture = dir.file("in.pcap");
    frames::write_capture(capture, {{frames::frame(frames::ipv4({})), frames::utc(2003, 3, 7, 9, 5, 3)}});
    testsupport::write_file(dir.file("list"), "10.0.0.1 a b\n");
    const std::string unknown = "Yes!Connect!\nCannot select...\nUnknown database '-x'\n";
    struct Case {
        std::string program;
        Args args;
        int status;
        std::string out;
        std::string err = "";
    } cases[] = {
        {"pktlogA", {"-r", capture, "--", "-log"}, 0, "Main!\n1\n  \nNumber of packets = 1\n"},
        {"pktlogB", {"-r", capture, "--", "-log"}, 0, "Main!\n1\n  \nNumber of packets = 1\n"},
        {"pktlogC", {"-r", capture, "--", "-log"}, 0, "Main!\n1\n  \nNumber of packets = 1\n"},
        {"pktlogD", {"-r", capture, "--", "-log"}, 0, "Main!\n1\n  \nNumber of packets = 1\n"},
        {"pktsql", {"-r", capture, "--", "-x"}, 1, unknown, "pktsql: Unknown database '-x'\n"},
        {"ipowner", {"--", "-x", dir.file("list"), dir.file("out")}, 1, unknown, "ipowner: Unknown database '-x'\n"},
        {"ipownerdom",
         {"--", "-x", dir.file("list"), dir.file("out"), dir.file("temp")},
         1,
         unknown,
         "ipownerdom: Unknown database '-x'\n"},
        {"pktowners", {"--", "-x", "list"}, 1, "", "pktowners: cannot select -x: Unknown database '-x'\n"},
    };
    for (const auto& [program, args, status, out, err] : cases) {
        SCOPED_TRACE(program);
        std::remove(dir.file("-log").c_str());
        Args argv = {bin(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions o;
        o.cwd = dir.path();
        const Result r = testsupport::run(argv, o);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        if (program.rfind("pktlog", 0) == 0) {
            EXPECT_TRUE(testsupport::file_exists(dir.file("-log")));
        }
    }
    // The interface too: "-x" reaches libpcap as a name.
    const Result r = testsupport::run({bin("pktlogA"), "--", "-x", dir.file("log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Main!\nError - pcap_open_live\n-x", 0), 0u) << r.out;
}

}  // namespace
