// ipowner and ipownerdom run as a user runs them, against the test world's
// MariaDB server (settings from HOME/.my.cnf) and its DNS server (dnsmasq,
// records in tests/world/dns-records) through the real `host` utility.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::Result;
using testsupport::RunOptions;
using testsupport::sql;
using testsupport::write_file;

// Printed once the connection is made, the database selected and both files opened. A run that
// fails at one of these steps shows only the texts before it, so "Begin..." is missing when a file
// cannot be opened.
const std::string kBegin = "Yes!Connect!\nYES! Select!\nBegin...\n";
// Printed once for each record whose query succeeded, whether or not an owner was found. The text
// ends without a line feed, so the next record's text or kEnd continues on the same console line.
const std::string kRecord = "YES! SELECT SQL.\nYes!Store!\nQUERY:   ";
const std::string kEnd = "End of main!\n";
const std::string kOne = "one.owner.test.";
// The leading blank is part of the text. Since word 3 is already followed by a blank, the output
// line has two blanks before the parenthesis.
const std::string kNone = " (Cannot find domain name)";

RunOptions with_env(const std::string& variable) {
    RunOptions options;
    options.env = {variable};
    return options;
}

// A database of this test with the project's schema, dropped at the end.
class OwnerPrograms : public testsupport::DatabaseTest {
protected:
    // Writes the list and runs the program on it; out holds the output file.
    Result ipowner(const std::string& list, const RunOptions& options = {}) {
        // Each call replaces the list but leaves out_ alone, so owner lines of earlier calls stay
        // unless the test removes the file first.
        write_file(dir_.file("list"), list);
        return testsupport::run({bin("ipowner"), database_, dir_.file("list"), out_}, options);
    }
    Result ipownerdom(const std::string& list, const RunOptions& options = {}) {
        write_file(dir_.file("list"), list);
        // temp_ is read at the time of the call, so a test can point it elsewhere before running
        // the program.
        return testsupport::run({bin("ipownerdom"), database_, dir_.file("list"), out_, temp_}, options);
    }
    std::string output() const { return read_file(out_); }

    testsupport::TempDir dir_;
    // Both paths are built from dir_, which therefore has to be declared before them: members are
    // initialised in declaration order.
    std::string out_ = dir_.file("out"), temp_ = dir_.file("temp");
};

TEST_F(OwnerPrograms, ConsoleAndOwnerLines) {
    users("('10.0.0.1', 'ann')");
    Result r = ipowner("10.0.0.1 a b\n10.0.0.9 c d\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBegin + kRecord + kRecord + kEnd);
    // An address with no row gets neither a name nor a blank in its place, so the second line
    // begins with the address itself.
    EXPECT_EQ(output(), "ann 10.0.0.1 a b \n10.0.0.9 c d \n");

    // Owner lines of successive runs accumulate.
    r = ipowner("10.0.0.1 e f\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), "ann 10.0.0.1 a b \n10.0.0.9 c d \nann 10.0.0.1 e f \n");
}

TEST_F(OwnerPrograms, AddressLists) {
    users(
        "('10.0.0.1', 'ann'), ('10.0.0.2', 'first'), ('10.0.0.2', 'second'), ('10.0.0.3', NULL),"
        " ('', 'nobody'), ('10.0.0.1\\\\', 'backslash'), ('a%', 'percent')");
    struct Case {
        const char* what;
        std::string list;
        std::string lines;
        int records;
    } cases[] = {
        {"found and not found", "10.0.0.1 a b\n10.0.0.9 a b\n", "ann 10.0.0.1 a b \n10.0.0.9 a b \n", 2},
        {"several rows: the first", "10.0.0.2 a b\n", "first 10.0.0.2 a b \n", 1},
        {"NULL name is no name", "10.0.0.3 a b\n", "10.0.0.3 a b \n", 1},
        {"leading blank looks up the empty text", " 10.0.0.1 a\n", "nobody  10.0.0.1 a \n", 1},
        {"leading tab", "\t10.0.0.1 a\n", "nobody  10.0.0.1 a \n", 1},
        {"mixed runs of blanks and tabs", "10.0.0.1 \t\t  a\t \tb\n", "ann 10.0.0.1 a b \n", 1},
        {"trailing blanks", "10.0.0.1 a b  \t \n10.0.0.1 a \n", "ann 10.0.0.1 a b \nann 10.0.0.1 a  \n", 2},
        {"CR LF: one CR before the LF is dropped", "10.0.0.1 a b\r\n10.0.0.1\r\n10.0.0.1 a\rb\r\r\n",
         "ann 10.0.0.1 a b \nann 10.0.0.1   \nann 10.0.0.1 a\rb\r  \n", 3},
        {"short line after a long one", "10.0.0.1 a b\n10.0.0.9\n", "ann 10.0.0.1 a b \n10.0.0.9   \n", 2},
        {"words beyond the third", "10.0.0.1 a b c d\n", "ann 10.0.0.1 a b \n", 1},
        {"last line without line feed", "10.0.0.1 a b\n10.0.0.2 c d", "ann 10.0.0.1 a b \n", 1},
        {"empty list", "", "", 0},
        {"quote injection", "x'OR'1'='1 a b\n'OR''=' a b\n", "x'OR'1'='1 a b \n'OR''=' a b \n", 2},
        {"backslash", "10.0.0.1\\ a b\n\\ a b\n10.0.0.1\\' a b\n",
         "backslash 10.0.0.1\\ a b \n\\ a b \n10.0.0.1\\' a b \n", 3},
        {"LIKE wildcards are plain bytes", "a% x y\na_ x y\n%\n", "percent a% x y \na_ x y \n%   \n", 3},
    };
    for (const auto& [what, list, lines, records] : cases) {
        // The program appends, so without this the lines of the previous case would come first,
        // and the check that the file is created would prove nothing.
        std::remove(out_.c_str());
        Result r = ipowner(list);
        EXPECT_EQ(r.status, 0) << what << ": " << r.out << r.err;
        std::string console = kBegin;
        for (int i = 0; i < records; ++i) console += kRecord;
        EXPECT_EQ(r.out, console + kEnd) << what;
        EXPECT_EQ(output(), lines) << what;
        // For the empty list the expected text is empty too, so the file's existence is checked
        // separately from its content.
        EXPECT_TRUE(testsupport::file_exists(out_)) << what << ": the output file is created";
    }
}

TEST_F(OwnerPrograms, LongWordsAndLines) {
    users("('10.0.0.1', 'ann')");
    std::string word(5000, 'w');
    // Word 3 is one byte longer than word 2, so a mix-up of the two would show. The second record
    // puts the long word in the address column, where it has no owner.
    Result r = ipowner("10.0.0.1 " + word + " " + word + "x\n" + word + " a b\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared as a whole: a failure message of this size helps nobody.
    EXPECT_TRUE(output() == "ann 10.0.0.1 " + word + " " + word + "x \n" + word + " a b \n");
}

TEST_F(OwnerPrograms, Failures) {
    // The database cannot be selected.
    write_file(dir_.file("list"), "10.0.0.1 a b\n");
    // Run directly because ipowner() passes the test's own database.
    Result r = testsupport::run({bin("ipowner"), "no_such_db_here", dir_.file("list"), out_});
    EXPECT_EQ(r.status, 1);
    // Only the beginning is fixed; the reason that follows is checked just for the database name
    // and a final line feed.
    EXPECT_EQ(r.out.rfind("Yes!Connect!\nCannot select...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("no_such_db_here"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    // The database is selected before the output file is opened, so this failure leaves no file
    // behind.
    EXPECT_FALSE(testsupport::file_exists(out_));

    // The list cannot be opened: the output file stays untouched.
    write_file(out_, "earlier\n");
    r = testsupport::run({bin("ipowner"), database_, dir_.file("missing"), out_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Yes!Connect!\nYES! Select!\nCannot open file to read...\n");
    EXPECT_EQ(output(), "earlier\n");

    // The output file cannot be opened.
    r = testsupport::run({bin("ipowner"), database_, dir_.file("list"), dir_.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Yes!Connect!\nYES! Select!\nCannot open file to write...\n");
    EXPECT_NE(r.err.find(dir_.path()), std::string::npos) << r.err;

    // The query is refused (no table User1): earlier owner lines stay.
    sql("DROP TABLE User1", database_);
    r = ipowner("10.0.0.1 a b\n");
    EXPECT_EQ(r.status, 1);
    // kBegin is there without kRecord: the files were opened, and the very first query failed.
    EXPECT_EQ(r.out.rfind(kBegin + "Cannot SELECT SQL...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("User1"), std::string::npos) << r.out;
    EXPECT_EQ(output(), "earlier\n");
}

// Every failure is said once on standard error as "PROGRAM: message", the
// same with -q (which leaves standard output empty): standard output is not
// looked at here.
TEST_F(OwnerPrograms, FailuresOnStandardError) {
    write_file(dir_.file("list"), "10.0.0.1 a b\n");
    write_file(dir_.file("victim"), "keep\n");
    ASSERT_EQ(symlink(dir_.file("victim").c_str(), dir_.file("foreign").c_str()), 0);
    // lchown changes the owner of the link itself, where chown would follow it and change the
    // victim file. Giving a file to another uid needs root on Linux, so the test stops here
    // without that right.
    ASSERT_EQ(lchown(dir_.file("foreign").c_str(), 4242, 4242), 0);
    testsupport::TempDir home;
    // For an option given twice the last value read wins, so the appended password replaces the
    // working one while the other settings stay valid.
    write_file(home.file(".my.cnf"), read_file(testsupport::home_cnf()) + "[client]\npassword=not-the-password\n");
    const std::string list = dir_.file("list");
    struct Case {
        const char* what;
        std::vector<std::string> operands;  // ipownerdom: and temp_, unless there are four
        std::string err;                    // the beginning of the one line, after "PROGRAM: "
        // Empty means the run gets no extra environment variable; only the connection case sets
        // HOME.
        std::string env = "";
    } cases[] = {
        {"no connection", {database_, list, out_}, "Access denied for user ", "HOME=" + home.path()},
        {"unknown database", {"no_such_db_here", list, out_}, "Unknown database 'no_such_db_here'\n"},
        {"no list", {database_, dir_.file("missing"), out_}, dir_.file("missing") + ": No such file or directory\n"},
        {"output is a folder", {database_, list, dir_.path()}, dir_.path() + ": Is a directory\n"},
        {"output through another user's symlink", {database_, list, dir_.file("foreign")},
         dir_.file("foreign") + ": a symbolic link owned by uid 4242, neither root nor the running user: not followed\n"},
        {"temporary file cannot be made", {database_, list, out_, dir_.file("none/temp")},
         dir_.file("none/temp") + ": No such file or directory\n"},
        {"query refused", {database_, list, out_}, "Table '" + database_ + ".User1' doesn't exist\n"},
    };
    for (const auto& [what, operands, err, env] : cases) {
        // The drop affects every later run, which is why this case has to stay the last in the
        // table.
        if (std::string(what) == "query refused") sql("DROP TABLE User1", database_);
        for (const std::string program : {"ipowner", "ipownerdom"}) {
            // ipowner takes three operands; a fourth would end in the usage text instead of the
            // failure under test.
            if (operands.size() == 4 && program == "ipowner") continue;
            for (const bool quiet : {false, true}) {
                std::vector<std::string> argv = {bin(program)};
                if (quiet) argv.push_back("-q");
                argv.insert(argv.end(), operands.begin(), operands.end());
                if (program == "ipownerdom" && operands.size() == 3) argv.push_back(temp_);
                RunOptions options;
                if (!env.empty()) options.env = {env};
                const Result r = testsupport::run(argv, options);
                const std::string trace = program + ", " + what + (quiet ? ", -q" : "");
                EXPECT_EQ(r.status, 1) << trace;
                // rfind with position 0 can only match at the start, so this means "begins with".
                // Together with the line feed count below it shows that the message appears once
                // and nothing follows on another line.
                EXPECT_EQ(r.err.rfind(program + ": " + err, 0), 0u) << trace << ": " << r.err;
                EXPECT_EQ(testsupport::count(r.err, "\n"), 1u) << trace << ": " << r.err;
                if (quiet) {
                    EXPECT_EQ(r.out, "") << trace;
                }
            }
        }
    }
    // Neither program, with or without -q, wrote through the link to the file it points to.
    EXPECT_EQ(read_file(dir_.file("victim")), "keep\n");
}

// -q: no console texts, the same owner lines.
TEST_F(OwnerPrograms, QuietRuns) {
    users("('10.0.0.1', 'ann')");
    for (const char* program : {"ipowner", "ipownerdom"}) {
        // Both programs share out_, and the second would otherwise append to the lines of the
        // first.
        std::remove(out_.c_str());
        write_file(dir_.file("list"), "10.0.0.1 127.0.0.2 c\n10.0.0.9 127.0.0.4 d\n");
        std::vector<std::string> argv = {bin(program), "-q", database_, dir_.file("list"), out_};
        // Made a std::string so that the texts are compared; two char pointers would compare
        // addresses.
        const bool dom = program == std::string("ipownerdom");
        if (dom) argv.push_back(temp_);
        const Result r = testsupport::run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << program;
        EXPECT_EQ(r.err, "") << program;
        EXPECT_EQ(output(), dom ? "ann 10.0.0.1 127.0.0.2 c  " + kOne + "\n10.0.0.9 127.0.0.4 d " + kNone + "\n"
                                : "ann 10.0.0.1 127.0.0.2 c \n10.0.0.9 127.0.0.4 d \n")
            << program;
    }
}

TEST_F(OwnerPrograms, SettingsComeFromOptionFiles) {
    testsupport::TempDir home;
    std::string cnf = read_file(testsupport::home_cnf());
    // The wrong password stands in the program's own group, after the working settings. The
    // connection can fail only if ipowner reads the [ipowner] group as well.
    write_file(home.file(".my.cnf"), cnf + "[ipowner]\npassword=not-the-password\n");
    Result r = ipowner("10.0.0.1 a b\n", with_env("HOME=" + home.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot connect...\n");
    // The message for the refused login must not show the password.
    EXPECT_EQ(r.err.find("not-the-password"), std::string::npos) << r.err;
    EXPECT_FALSE(testsupport::file_exists(out_));
}

TEST(OwnerArguments, UsageHelpAndVersion) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out;  // exact standard output
        std::string err_contains;
    } cases[] = {
        {"ipowner", {}, 1, "", "Usage: ipowner DATABASE ADDRESS-LIST OUTPUT-FILE\n"},
        {"ipowner", {"db", "list"}, 1, "", "Usage: ipowner DATABASE"},
        {"ipowner", {"db", "list", "out", "extra"}, 1, "", "Usage: ipowner DATABASE"},
        {"ipownerdom", {"db", "list", "out"}, 1, "", "Usage: ipownerdom DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE\n"},
    };
    for (const auto& [program, args, status, out, err_contains] : cases) {
        std::vector<std::string> argv = {bin(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        // Wrong operand counts leave standard output empty and put the usage on standard error
        // with status 1; --help below prints it on standard output with status 0.
        Result r = testsupport::run(argv);
        EXPECT_EQ(r.status, status) << program << " " << args.size();
        EXPECT_EQ(r.out, out) << program << " " << args.size();
        EXPECT_NE(r.err.find(err_contains), std::string::npos) << r.err;
    }
    for (const char* program : {"ipowner", "ipownerdom"}) {
        Result r = testsupport::run({bin(program), "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: ") + program + " DATABASE", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        r = testsupport::run({bin(program), "--version"});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, ::testing::StartsWith(std::string(program) + " (pkttools) 1.0.0\nCopyright"));
        EXPECT_THAT(r.out, ::testing::HasSubstr("\nLicense MIT"));
    }
}

// ---- ipownerdom ----

TEST_F(OwnerPrograms, HostNamesOfWordTwo) {
    users("('10.0.0.1', 'ann')");
    // A DNS label holds at most 63 bytes, so a name this long needs several. These make 119
    // characters with the final dot.
    const std::string long_name =
        "a-rather-long-host-name-that-keeps-going-for-sixty-characters."
        "and-another-label-of-similar-size-to-pass-100.owner.test.";
    struct Case {
        const char* what;
        std::string list;
        std::string line;
    } cases[] = {
        {"one name", "10.0.0.1 127.0.0.2 c\n", "ann 10.0.0.1 127.0.0.2 c  " + kOne + "\n"},
        {"no name in the database too", "10.0.0.9 127.0.0.2 c\n", "10.0.0.9 127.0.0.2 c  " + kOne + "\n"},
        {"no host name", "10.0.0.1 127.0.0.4 c\n", "ann 10.0.0.1 127.0.0.4 c " + kNone + "\n"},
        {"a forward name has no domain name line", "10.0.0.1 forward.owner.test c\n",
         "ann 10.0.0.1 forward.owner.test c " + kNone + "\n"},
        {"a name longer than 100 characters", "10.0.0.1 127.0.0.6\n", "ann 10.0.0.1 127.0.0.6   " + long_name + "\n"},
        {"empty word 2", "10.0.0.1\n", "ann 10.0.0.1    (Cannot find domain name)\n"},
        {"a word beginning with - is a name, not an option", "10.0.0.1 -V c\n", "ann 10.0.0.1 -V c " + kNone + "\n"},
    };
    // The order matters at the end: the check after the loop reads what the utility wrote for the
    // last case, the word "-V".
    for (const auto& [what, list, line] : cases) {
        std::remove(out_.c_str());
        Result r = ipownerdom(list);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(output(), line) << what << "\n" << r.out << r.err;
    }
    // host was given "--" before the word: it looked the word up as a name.
    EXPECT_EQ(read_file(temp_), "Host -V not found: 3(NXDOMAIN)\n");
}

TEST_F(OwnerPrograms, ConsoleEchoesTheUtilityOutput) {
    users("('10.0.0.1', 'ann')");
    Result r = ipownerdom("10.0.0.1 127.0.0.2 c\n10.0.0.1 domain c\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line = "ann 10.0.0.1 127.0.0.2 c  " + kOne;
    // For each line of the utility's output the program prints word 3, then word 2.
    // "2.0.0.127.in-addr.arpa domain name pointer ..." gives "name" and "domain", a match, so the
    // owner line follows. The text after the last line feed has neither word and leaves three bare
    // line feeds.
    EXPECT_EQ(r.out, kBegin +
                         // one name: the matching line, then the empty text after the last line feed
                         kRecord + "\nname\ndomain\n" + line + "\n" + "\n\n\n" +
                         // "Host domain not found": word 2 is "domain" but word 3 is not "name"
                         kRecord + "\nnot\ndomain\n" + "\n\n\n" + kEnd);
    // The word "domain" in second place is not enough to count as a name, so the second record
    // gets the text for none.
    EXPECT_EQ(output(), line + "\nann 10.0.0.1 domain c " + kNone + "\n");
}

TEST_F(OwnerPrograms, TwoHostNamesInTheUtilityOrder) {
    Result r = ipownerdom("10.0.0.1 127.0.0.3 c\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The temporary file keeps the utility's output; the names follow its order.
    std::string out = read_file(temp_);
    std::string a = "first.owner.test.", b = "second.owner.test.";
    // Both must be found before their positions are compared, since npos would make the comparison
    // below meaningless.
    ASSERT_NE(out.find(a), std::string::npos) << out;
    ASSERT_NE(out.find(b), std::string::npos) << out;
    // A DNS server may give several records in any order, so the expected order is taken from the
    // temporary file: after the swap a is the name that came first.
    if (out.find(a) > out.find(b)) std::swap(a, b);
    // With two names the line lists both and ends in " (?)".
    EXPECT_EQ(output(), "10.0.0.1 127.0.0.3 c  " + a + " " + b + " (?)\n");
}

TEST_F(OwnerPrograms, TemporaryFile) {
    // Emptied before every run of the utility; afterwards it holds the output for the last record.
    write_file(temp_, "3.0.0.127.in-addr.arpa domain name pointer stale.test.\n");
    // The first record has no host name, so a stale line left in the file would show up as its
    // name.
    Result r = ipownerdom("10.0.0.1 127.0.0.4 c\n10.0.0.1 127.0.0.2 c\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output(), "10.0.0.1 127.0.0.4 c " + kNone + "\n10.0.0.1 127.0.0.2 c  " + kOne + "\n");
    EXPECT_EQ(read_file(temp_), "2.0.0.127.in-addr.arpa domain name pointer " + kOne + "\n");

    // An empty list never runs the utility.
    write_file(temp_, "kept\n");
    r = ipownerdom("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(temp_), "kept\n");

    // A temporary file that cannot be written ends the run.
    std::remove(out_.c_str());
    temp_ = dir_.file("no-such-dir/temp");
    r = ipownerdom("10.0.0.1 127.0.0.2 c\n");
    EXPECT_EQ(r.status, 1);
    // The query succeeded, so kRecord is there, but the run stops before the owner line and before
    // kEnd.
    EXPECT_EQ(r.out, kBegin + kRecord);
    EXPECT_NE(r.err.find(temp_), std::string::npos) << r.err;
    EXPECT_EQ(output(), "");
}

}  // namespace
