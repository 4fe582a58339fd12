// pktowners runs as a user runs it, against the test world's MariaDB server
// (settings from HOME/.my.cnf); ipowner then reads what it stored.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using ::testing::HasSubstr;
using testsupport::bin;
using testsupport::read_file;
using testsupport::Result;
using testsupport::RunOptions;
using testsupport::sql;
using testsupport::write_file;

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A database of this test with the project's schema, dropped at the end.
class Pktowners : public testsupport::DatabaseTest {
protected:
    Result run(const std::vector<std::string>& args, const RunOptions& options = {}) {
        std::vector<std::string> argv = {bin("pktowners"), database_};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run(argv, options);
    }
    // Writes the file and imports it.
    Result import(const std::string& text, const std::vector<std::string>& options = {}) {
        write_file(file_, text);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file_);
        return run(args);
    }
    // Every row, "IP<TAB>NAME" lines in byte order; names in hex, so that
    // blanks, tabs and UTF-8 show exactly.
    std::string rows() { return sql("SELECT IP, HEX(NAME) FROM User1 ORDER BY IP, NAME", database_); }

    // ipowner's owner lines for a list of addresses, one per line.
    std::string ipowner(const std::string& list) {
        write_file(dir_.file("list"), list);
        std::remove(dir_.file("out").c_str());
        Result r = testsupport::run({bin("ipowner"), database_, dir_.file("list"), dir_.file("out")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return read_file(dir_.file("out"));
    }

    testsupport::TempDir dir_;
    std::string file_ = dir_.file("owners");
};

std::string hex(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(Pktowners, ImportsOwnerLines) {
    Result r = import(
        "# owners of the second floor\r\n"
        "10.0.0.9 ann\r\n"                   // CR LF
        "\n"                                 // empty line
        "   \t\n"                            // blanks only
        "  # an indented comment\n"          //
        "  10.0.0.10\t \tBob  Stone \t\n"    // blanks and tabs around, kept inside
        "9.1.1.1 desk # 7\n"                 // a '#' after the start belongs to the name
        "10.0.0.9 ann-again\n"               // the same address later: the later name
        "192.168.44.230 Zo\xc3\xab\tT.\r");  // UTF-8, a tab inside, CR without LF at the end
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 addresses imported (0 old rows replaced)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rows(), "10.0.0.10\t" + hex("Bob  Stone") + "\n10.0.0.9\t" + hex("ann-again") + "\n192.168.44.230\t" +
                          hex("Zo\xc3\xab\tT.") + "\n9.1.1.1\t" + hex("desk # 7") + "\n");

    // Sorted by address as a number, not as text.
    r = run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "9.1.1.1\tdesk # 7\n10.0.0.9\tann-again\n10.0.0.10\tBob  Stone\n192.168.44.230\tZo\xc3\xab\tT.\n");
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(ipowner("10.0.0.10 a b\n192.168.44.230 c d\n10.0.0.8 e f\n"),
              "Bob  Stone 10.0.0.10 a b \nZo\xc3\xab\tT. 192.168.44.230 c d \n10.0.0.8 e f \n");
}

TEST_F(Pktowners, ImportsDnsmasqLeases) {
    users("('192.168.1.20', 'old-name')");
    const std::string leases =
        "1700003600 52:54:00:12:34:56 192.168.1.20 laptop 01:52:54:00:12:34:56\n"
        "0 52:54:00:ab:cd:ef 192.168.1.21 * *\n"  // no host name: skipped, no row
        "1700003600 06-00:11:22:33:44:55 192.168.1.5 printer *\n"
        "duid 00:01:00:01:2c:1f:6e:4a:52:54:00:12:34:56\n"
        "1700003600 1234567 fd00::1:5 laptop6 00:01:00:01:2c:1f\n";  // IPv6: skipped
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--leases"}, {"-l"}}) {
        Result r = import(leases, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 16), "2 addresses impo") << r.out;
        EXPECT_THAT(r.out, HasSubstr(", 2 leases skipped)\n"));
        EXPECT_EQ(rows(), "192.168.1.20\t" + hex("laptop") + "\n192.168.1.5\t" + hex("printer") + "\n");
    }
    // A file that starts with the duid line (as dnsmasq writes it with DHCPv6) is a lease file too.
    Result r = import("duid 00:01\n1700003600 52:54:00:12:34:57 192.168.1.30 tablet *\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 address imported (0 old rows replaced, 0 leases skipped)\n");
    EXPECT_EQ(ipowner("192.168.1.20 x y\n192.168.1.21 x y\n192.168.1.30 x y\n"),
              "laptop 192.168.1.20 x y \n192.168.1.21 x y \ntablet 192.168.1.30 x y \n");
}

TEST_F(Pktowners, ReplacesTheNamesOfKnownAddresses) {
    // Two rows for 10.0.0.1 (written by hand), one for 10.0.0.2, one for an address the file leaves alone.
    users("('10.0.0.1', 'old-a'), ('10.0.0.1', 'old-b'), ('10.0.0.2', NULL), ('10.0.0.3', 'kept')");
    Result r = import("10.0.0.1 new-a\n10.0.0.2 new-b\n10.0.0.4 fresh\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 addresses imported (3 old rows replaced)\n");
    EXPECT_EQ(rows(), "10.0.0.1\t" + hex("new-a") + "\n10.0.0.2\t" + hex("new-b") + "\n10.0.0.3\t" + hex("kept") +
                          "\n10.0.0.4\t" + hex("fresh") + "\n");
    EXPECT_EQ(ipowner("10.0.0.1 a b\n10.0.0.2 a b\n"), "new-a 10.0.0.1 a b \nnew-b 10.0.0.2 a b \n");

    // Importing the same file again changes nothing but replaces its own rows.
    r = import("10.0.0.1 new-a\n10.0.0.2 new-b\n10.0.0.4 fresh\n");
    EXPECT_EQ(r.out, "3 addresses imported (3 old rows replaced)\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM User1", database_), "4\n");

    // Many batches of addresses, of which only some meet earlier rows.
    sql("DELETE FROM User1", database_);
    users("('10.2.5.7', 'old'), ('10.2.9.1', 'old'), ('10.2.9.1', 'older'), ('10.2.9.10', 'other')");
    std::string file;
    for (int i = 0; i < 2500; ++i) file += "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256) + " n\n";
    r = import(file);
    EXPECT_EQ(r.out, "2500 addresses imported (4 old rows replaced)\n");
    EXPECT_EQ(sql("SELECT COUNT(*), COUNT(DISTINCT IP), SUM(NAME = 'n') FROM User1", database_), "2500\t2500\t2500\n");
}

TEST_F(Pktowners, RefusesABadLineWithoutChangingTheTable) {
    users("('10.0.0.1', 'kept'), ('10.0.0.1', 'twice')");
    const std::string before = rows();
    const std::string good = "10.0.0.1 replaced\n10.0.0.2 new\n";  // lines 1 and 2
    struct Case {
        std::string line;  // line 3 of the file
        std::string fault;
    } cases[] = {
        {"10.0.0.256 x", "bad address \"10.0.0.256\""},
        {"10.0.0.01 x", "bad address \"10.0.0.01\""},  // leading zero
        {"010.0.0.1 x", "bad address"},
        {"10.0.0 x", "bad address"},
        {"10.0.0.1.5 x", "bad address"},
        {"10..0.1 x", "bad address"},
        {"10.0.0.1x y", "bad address"},
        {"+10.0.0.1 x", "bad address"},
        {"10.0.0.1000 x", "bad address"},
        {"host.example x", "bad address"},
        {"::1 localhost", "bad address"},
        {"10.0.0.3", "no name after the address"},
        {"10.0.0.3 \t ", "no name after the address"},
        {"10.0.0.3 a\rb", "control character in the name"},
        {std::string("10.0.0.3 a\0b", 12), "control character in the name"},
        {"10.0.0.3 \xff\xfe", "the name is not UTF-8 text"},
        {"10.0.0.3 \xc3", "the name is not UTF-8 text"},          // a sequence cut short
        {"10.0.0.3 \xc0\xae", "the name is not UTF-8 text"},      // overlong
        {"10.0.0.3 \xed\xa0\x80", "the name is not UTF-8 text"},  // a surrogate
        {"10.0.0.3 " + repeat("n", 256), "name longer than 255 characters"},
        {"10.0.0.3 " + repeat("\xc3\xa9", 256), "name longer than 255 characters"},
    };
    for (const auto& [line, fault] : cases) {
        Result r = import(good + line + "\n10.0.0.4 after\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_THAT(r.err, HasSubstr("pktowners: " + file_ + ":3: " + fault)) << line;
        EXPECT_THAT(r.err, HasSubstr("pktowners: " + file_ + ": nothing imported\n")) << line;
        EXPECT_EQ(rows(), before) << line;
    }

    // Every bad line is reported with its number.
    Result r = import("10.0.0.1 a\n10.0.0.300 b\r\n# fine\n10.0.0.5\n10.0.0.6 c\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktowners: " + file_ +
                         ":2: bad address \"10.0.0.300\" (four numbers 0-255 joined by dots, no leading zeros)\n"
                         "pktowners: " +
                         file_ +
                         ":4: no name after the address\n"
                         "pktowners: " +
                         file_ + ": nothing imported\n");

    // Lease lines that are not leases.
    const std::string lease = "1700003600 52:54:00:12:34:56 10.0.0.7 laptop *\n";
    const struct {
        std::string line;
        std::string fault;
    } bad_leases[] = {
        {"1700003600 52:54:00:12:34:56 10.0.0.8 tablet", "not a lease"},
        {"1700003600 52:54:00:12:34:56 10.0.0.8 tablet * extra", "not a lease"},
        {"soon 52:54:00:12:34:56 10.0.0.8 tablet *", "not a lease: bad expiry time"},
        {"1700003600 52:54:zz:12:34:56 10.0.0.8 tablet *", "not a lease: bad hardware address"},
        {"1700003600 52:54:00:12:34:56 10.0.0.08 tablet *", "bad address"},
    };
    for (const auto& [line, fault] : bad_leases) {
        r = import(lease + line + "\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_THAT(r.err, HasSubstr(file_ + ":2: " + fault)) << line;
        EXPECT_EQ(rows(), before) << line;
    }
    // --leases reads an owner file as leases, and refuses it.
    r = import("10.0.0.1 a\n", {"--leases"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(file_ + ":1: not a lease"));
    EXPECT_EQ(rows(), before);
}

TEST_F(Pktowners, NamesUpToTheColumnLength) {
    // 255 characters fit, also when each takes two or four bytes.
    for (const std::string& unit : {std::string("n"), std::string("\xc3\xa9"), std::string("\xf0\x9f\x90\x88")}) {
        const std::string name = repeat(unit, 255);
        Result r = import("10.0.0.1 " + name + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(rows(), "10.0.0.1\t" + hex(name) + "\n");
    }
}

TEST_F(Pktowners, AServerRefusalRollsTheWholeImportBack) {
    // 2,500 addresses: more than one batch of rows.
    std::string file, refused;
    for (int i = 0; i < 2500; ++i) {
        const std::string line =
            "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + " u" + std::to_string(i) + "\n";
        file += line;
        refused += i == 2400 ? "10.9.9.9 too-long\n" : line;
    }
    Result r = import(file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2500 addresses imported (0 old rows replaced)\n");
    EXPECT_EQ(sql("SELECT COUNT(*), COUNT(DISTINCT IP) FROM User1", database_), "2500\t2500\n");

    // A deployed table narrower than the schema's: the server refuses the long
    // name rather than cutting it, after 2,400 rows went in, also when the
    // account's settings turn strict mode off.
    sql("ALTER TABLE User1 MODIFY NAME VARCHAR(5)", database_);
    const std::string before = rows();
    testsupport::TempDir home;
    const std::string cnf = read_file(testsupport::home_cnf());
    write_file(home.file(".my.cnf"), cnf + "[pktowners]\ninit-command=SET SESSION sql_mode=''\n");
    RunOptions lenient;
    lenient.env = {"HOME=" + home.path()};
    write_file(file_, refused);
    r = run({"import", file_}, lenient);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("NAME"));
    EXPECT_EQ(rows(), before);
}

TEST_F(Pktowners, AddRemoveList) {
    users("('10.0.0.1', 'old'), ('10.0.0.1', 'older'), ('10.0.0.200', NULL), ('', 'no address')");
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string err;  // contained in standard error; empty: standard error is empty
    } steps[] = {
        {{"add", "10.0.0.1", "ann"}, 0, ""},  // replaces both rows
        {{"add", "10.0.0.30", " \tbob smith "}, 0, ""},
        {{"add", "10.0.0.4", "Zo\xc3\xab"}, 0, ""},
        {{"add", "10.0.0.4", "zoe"}, 0, ""},
        {{"add", "10.0.0.5", "carl"}, 0, ""},
        {{"remove", "10.0.0.5"}, 0, ""},
        {{"remove", "10.0.0.5"}, 1, "pktowners: 10.0.0.5 is not in User1\n"},
        {{"add", "10.0.0.256", "x"}, 1, "pktowners: bad address \"10.0.0.256\""},
        {{"add", "10.0.0.6", " "}, 1, "pktowners: bad name: empty name"},
        {{"add", "10.0.0.6", repeat("n", 256)}, 1, "pktowners: bad name: name longer than 255 characters"},
        {{"add", "10.0.0.6", "a\nb"}, 1, "pktowners: bad name: control character"},
        {{"remove", "10.0.0.05"}, 1, "pktowners: bad address \"10.0.0.05\""},
    };
    for (const auto& [args, status, err] : steps) {
        Result r = run(args);
        EXPECT_EQ(r.status, status) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "") << args[0] << " " << args[1];
        if (err.empty())
            EXPECT_EQ(r.err, "") << args[0] << " " << args[1];
        else
            EXPECT_THAT(r.err, HasSubstr(err)) << args[0] << " " << args[1];
    }
    Result r = run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The row without an address first; a NULL name is empty.
    const std::string listed = "\tno address\n10.0.0.1\tann\n10.0.0.4\tzoe\n10.0.0.30\tbob smith\n10.0.0.200\t\n";
    EXPECT_EQ(r.out, listed);
    EXPECT_EQ(ipowner("10.0.0.1 a b\n10.0.0.30 a b\n10.0.0.5 a b\n"),
              "ann 10.0.0.1 a b \nbob smith 10.0.0.30 a b \n10.0.0.5 a b \n");

    // The list of pktowners' own rows is a file it imports: from standard input here.
    sql("DELETE FROM User1 WHERE IP = '' OR NAME IS NULL", database_);
    const std::string own = run({"list"}).out;
    sql("DELETE FROM User1", database_);
    RunOptions input;
    input.input = own;
    r = run({"import", "-"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 addresses imported (0 old rows replaced)\n");
    EXPECT_EQ(run({"list"}).out, own);
}

TEST_F(Pktowners, Failures) {
    write_file(file_, "10.0.0.1 ann\n");
    // A password in the program's own option group is used (and never shown).
    testsupport::TempDir home;
    const std::string cnf = read_file(testsupport::home_cnf());
    write_file(home.file(".my.cnf"), cnf + "[pktowners]\npassword=not-the-password\n");
    RunOptions wrong_password;
    wrong_password.env = {"HOME=" + home.path()};
    Result r = run({"import", file_}, wrong_password);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("pktowners: cannot connect: "));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("not-the-password")));

    r = testsupport::run({bin("pktowners"), "no_such_db_here", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("pktowners: cannot select no_such_db_here: "));

    r = run({"import", dir_.file("missing")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pktowners: " + dir_.file("missing") + ": No such file or directory\n");
    r = run({"import", dir_.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(dir_.path() + ": "));

    sql("DROP TABLE User1", database_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", file_}, {"add", "10.0.0.1", "ann"}, {"remove", "10.0.0.1"}, {"list"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_THAT(r.err, HasSubstr("User1' doesn't exist")) << args[0];
    }
}

TEST(PktownersArguments, UsageHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "expected DATABASE and a command"},
        {{"db"}, "expected DATABASE and a command"},
        {{"db", "export"}, "unknown command \"export\""},
        {{"db", "import"}, "import takes FILE"},
        {{"db", "import", "a", "b"}, "import takes FILE"},
        {{"db", "add", "10.0.0.1"}, "add takes ADDRESS NAME"},
        {{"db", "add", "10.0.0.1", "ann", "smith"}, "add takes ADDRESS NAME"},
        {{"db", "remove"}, "remove takes ADDRESS"},
        {{"db", "list", "extra"}, "list takes no operands"},
        {{"--leases", "db", "list"}, "--leases goes with import only"},
        {{"--frob", "db", "list"}, "unknown option --frob"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv = {bin("pktowners")};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = testsupport::run(argv);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_EQ(r.err.rfind("pktowners: " + message + "\nUsage: pktowners DATABASE import [--leases] FILE\n", 0), 0u)
            << r.err;
    }
    Result r = testsupport::run({bin("pktowners"), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: pktowners DATABASE import [--leases] FILE\n", 0), 0u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("[pktowners]"));
    r = testsupport::run({bin("pktowners"), "-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::StartsWith("pktowners (pkttools) "));
}

}  // namespace
