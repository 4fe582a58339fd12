// The lookup programs working ahead of the record they write: names looked
// up in batches, `host` run for several records at once (ipownerdom -j), a
// list taken as it arrives, stops by signal. Whatever runs ahead, the bytes
// on the console, in the output file and in TEMP-FILE are those of a run one
// record after another. Against the test world's MariaDB server and DNS.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::count;
using testsupport::eventually;
using testsupport::read_file;
using testsupport::Result;
using testsupport::sql;
using testsupport::write_file;

const std::string kBegin = "Yes!Connect!\nYES! Select!\nBegin...\n";
const std::string kRecord = "YES! SELECT SQL.\nYes!Store!\nQUERY:   ";

// The first n lines of text.
std::string lines(const std::string& text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// Files that the host runs leave beside TEMP-FILE (there must be none).
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".ipownerdom.", 0) == 0) names.push_back(entry.path());
    return names;
}

// Everything a run leaves behind, to compare two runs byte for byte.
struct Outcome {
    Result result;
    std::string output, temp;
};

class OwnerParallel : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!database_.empty()) users("('10.0.0.1', 'ann'), ('10.0.0.2', 'bob'), ('10.0.0.2', 'bob2')");
    }

    std::vector<std::string> command(const std::string& program, const std::vector<std::string>& options) const {
        std::vector<std::string> argv = {bin(program)};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {database_, list_, out_});
        if (program == "ipownerdom") argv.push_back(temp_);
        return argv;
    }
    // A run on a fresh output file and TEMP-FILE.
    Outcome run(const std::string& program, const std::vector<std::string>& options = {},
                const testsupport::RunOptions& o = {}) {
        std::remove(out_.c_str());
        std::remove(temp_.c_str());
        Outcome r{testsupport::run(command(program, options), o), "", ""};
        r.output = read_file(out_);
        r.temp = read_file(temp_);
        EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
        return r;
    }
    void expect_same(const Outcome& a, const Outcome& b, const std::string& what) {
        EXPECT_EQ(a.result.status, b.result.status) << what;
        EXPECT_EQ(a.result.out, b.result.out) << what;
        EXPECT_EQ(a.result.err, b.result.err) << what;
        EXPECT_EQ(a.output, b.output) << what;
        EXPECT_EQ(a.temp, b.temp) << what;
    }

    testsupport::TempDir dir_;
    std::string list_ = dir_.file("list"), out_ = dir_.file("out"), temp_ = dir_.file("temp");
};

TEST_F(OwnerParallel, EveryJobCountGivesTheSameBytes) {
    struct Case {
        const char* what;
        std::string list;
    } cases[] = {
        {"one name", "10.0.0.1 127.0.0.2 c\n"},
        {"two names", "10.0.0.2 127.0.0.3 c\n"},
        {"no name", "10.0.0.9 127.0.0.4 c\n"},
        {"no second word", "10.0.0.1\n"},
        {"a word beginning with -", "10.0.0.1 -V c\n"},
        {"a word host rejects (its message on standard error)", "10.0.0.1 a..b c\n10.0.0.2 .. d\n"},
        {"a name longer than 100 characters", "10.0.0.1 127.0.0.6\n"},
        {"empty list", ""},
    };
    std::string mixed;
    for (int i = 0; i < 5; ++i)
        for (const auto& c : cases) mixed += c.list;
    for (const auto& [what, list] : cases) {
        write_file(list_, list);
        const Outcome one = run("ipownerdom", {"-j", "1"});
        EXPECT_EQ(one.result.status, 0) << what << one.result.err;
        expect_same(one, run("ipownerdom", {"-j", "8"}), what);
    }
    // All of them, five times over: more records than -j and its window.
    write_file(list_, mixed);
    const Outcome one = run("ipownerdom", {"-j", "1"});
    EXPECT_EQ(count(one.result.out, kRecord), 40u);
    EXPECT_EQ(count(one.result.err, "is not a legal name"), 15u) << one.result.err;  // '', a..b, ..
    for (const char* jobs : {"2", "8", "16"}) expect_same(one, run("ipownerdom", {"-j", jobs}), jobs);
}

TEST_F(OwnerParallel, HostThatCannotBeStartedFailsTheRun) {
    write_file(list_, "10.0.0.1 127.0.0.2 c\n10.0.0.9 127.0.0.3\n");
    testsupport::RunOptions o;
    o.env = {"PATH=" + dir_.path()};
    const Outcome one = run("ipownerdom", {"-j", "1"}, o);
    EXPECT_EQ(one.result.status, 1);
    // Every line is written as before; each failure names its record.
    EXPECT_EQ(one.result.out, kBegin + kRecord + "\n\n\n" + kRecord + "\n\n\nEnd of main!\n");
    EXPECT_EQ(one.result.err,
              "ipownerdom: record 1: cannot run host: No such file or directory\n"
              "ipownerdom: record 2: cannot run host: No such file or directory\n");
    EXPECT_EQ(one.output,
              "ann 10.0.0.1 127.0.0.2 c  (Cannot find domain name)\n"
              "10.0.0.9 127.0.0.3   (Cannot find domain name)\n");
    expect_same(one, run("ipownerdom", {}, o), "-j 8");

    // A word too long for an argument: the system refuses to start host with it.
    write_file(list_, "10.0.0.1 " + std::string(200000, 'w') + " c\n10.0.0.1 127.0.0.2 c\n");
    const Outcome big = run("ipownerdom");
    EXPECT_EQ(big.result.status, 1);
    EXPECT_EQ(big.result.err, "ipownerdom: record 1: cannot run host: Argument list too long\n");
    EXPECT_TRUE(big.output.ends_with(" c  (Cannot find domain name)\nann 10.0.0.1 127.0.0.2 c  one.owner.test.\n"));
}

// Several rows for one address: the name is the one that the single
// statement returns first, in every batch size, whatever the insertion order.
TEST_F(OwnerParallel, DuplicateRowsGiveTheFirstRowOfTheSingleStatement) {
    // 10,000 other rows, so that the server reads by the index on IP.
    sql("INSERT INTO User1 (IP, NAME) SELECT CONCAT('10.9.', seq DIV 256, '.', seq MOD 256), CONCAT('u', seq)"
        " FROM seq_0_to_9999",
        database_);
    sql("INSERT INTO User1 (IP, NAME) VALUES ('d1', 'zed'), ('d2', NULL), ('d1', 'amy'), ('d3', 'old'),"
        " ('d2', 'named'), ('d3', 'new'), ('d1', 'max');"
        "DELETE FROM User1 WHERE IP = 'd3' AND NAME = 'old'; INSERT INTO User1 (IP, NAME) VALUES ('d3', 'old');"
        "ANALYZE TABLE User1;",
        database_);
    // Addresses with three rows each, inserted in shuffled name order.
    std::string values;
    for (int i = 0; i < 300; ++i)
        for (int k : {(i * 7) % 3, (i * 7 + 1) % 3, (i * 7 + 2) % 3})
            values += std::string(values.empty() ? "" : ",") + "('dup" + std::to_string(i) + "', 'n" +
                      std::to_string(k) + "-" + std::to_string(i) + "')";
    users(values);

    // What the single statement returns first, asked through the client.
    std::vector<std::string> addresses = {"d1", "d2", "d3"};
    for (int i = 0; i < 300; ++i) addresses.push_back("dup" + std::to_string(i));
    std::string statements;
    for (const std::string& a : addresses)
        statements += "SELECT NAME FROM User1 WHERE IP = '" + a + "'; SELECT '#end';";
    const std::string rows = sql(statements, database_);
    std::vector<std::string> first;
    for (std::size_t at = 0; at < rows.size();) {
        first.push_back(rows.substr(at, rows.find('\n', at) - at));
        at = rows.find("#end\n", at) + 5;
    }
    ASSERT_EQ(first.size(), addresses.size());
    EXPECT_EQ(first[0], "zed");   // the oldest row
    EXPECT_EQ(first[1], "NULL");  // a NULL name in the oldest row is no name, not the next row's
    EXPECT_EQ(first[2], "new");   // a row deleted and inserted again comes last

    // Lists of 3, 603 and 1,503 distinct addresses (statements for 4, for
    // 1,000, and for 1,000 then 512), the first three asked again at the end.
    for (std::size_t others : {0, 300, 1200}) {
        std::string list, expected;
        auto add = [&](std::size_t i) {
            list += addresses[i] + " w\n";
            expected += (first[i] == "NULL" ? "" : first[i] + " ") + addresses[i] + " w  \n";
        };
        for (std::size_t i = 0; i < std::min<std::size_t>(others + 3, addresses.size()); ++i) add(i);
        for (std::size_t i = 0; i < others; ++i) {
            list += "10.8.0." + std::to_string(i) + " w\n";
            expected += "10.8.0." + std::to_string(i) + " w  \n";
        }
        for (std::size_t i = 0; i < 3; ++i) add(i);
        write_file(list_, list);
        const Outcome r = run("ipowner");
        EXPECT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_TRUE(r.output == expected) << others << " other addresses";
    }
}

// The database fails at the third record (the view raises an error for its
// address only): the batch that holds it fails, and its records are asked
// one by one, so the failure shows at the third record, as one at a time.
TEST_F(OwnerParallel, DatabaseFailingMidList) {
    sql("DROP TABLE User1; CREATE TABLE T (IP VARBINARY(255), NAME VARCHAR(255), KEY (IP));"
        "INSERT INTO T VALUES ('10.0.0.1', 'ann'), ('boom', 'x');"
        "CREATE VIEW User1 AS SELECT IP, IF(IP = 'boom', (SELECT 1 UNION SELECT 2), NAME) AS NAME FROM T;",
        database_);
    write_file(list_, "10.0.0.1 127.0.0.2 a\n10.0.0.9 127.0.0.4 b\nboom 127.0.0.3 c\n10.0.0.1 127.0.0.2 d\n");
    for (const char* program : {"ipowner", "ipownerdom"}) {
        SCOPED_TRACE(program);
        const Outcome one = run(program, program == std::string("ipownerdom") ? std::vector<std::string>{"-j", "1"}
                                                                              : std::vector<std::string>{});
        EXPECT_EQ(one.result.status, 1);
        EXPECT_EQ(count(one.result.out, kRecord), 2u) << one.result.out;
        // The server's error comes with the rows: the result cannot be stored.
        EXPECT_EQ(one.result.out.substr(one.result.out.size() - 33), "YES! SELECT SQL.\nCannot store...\n");
        EXPECT_EQ(one.result.err, std::string(program) + ": Subquery returns more than 1 row\n");
        EXPECT_EQ(one.output.rfind("ann 10.0.0.1 127.0.0.2 a ", 0), 0u) << one.output;
        EXPECT_EQ(count(one.output, "\n"), 2u) << one.output;
        if (program == std::string("ipownerdom")) {
            EXPECT_EQ(one.temp, "Host 4.0.0.127.in-addr.arpa. not found: 3(NXDOMAIN)\n");  // the second record's
            expect_same(one, run(program, {"-j", "8"}), "-j 8");
        }
    }
}

// SIGTERM, SIGINT and SIGHUP end the run after the record being written:
// the lines written are whole and the same as in a full run, the console
// stops before the next record, TEMP-FILE holds the last written record's
// host output, and no file of the host runs is left.
TEST_F(OwnerParallel, StopSignalsEndTheRunAfterTheRecordBeingWritten) {
    std::string list;
    for (int i = 0; i < 300; ++i)
        list += "10.0.0." + std::to_string(i % 3) + " 127.0.0." + (i % 2 ? "2" : "3") + " x\n";
    write_file(list_, list);
    const Outcome full = run("ipownerdom", {"-j", "8"});
    ASSERT_EQ(full.result.status, 0) << full.result.err;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::remove(out_.c_str());
        testsupport::Child child(command("ipownerdom", {"-j", "8"}));
        ASSERT_TRUE(eventually([&] { return count(child.out_so_far(), kRecord) >= 20; })) << child.out_so_far();
        child.signal(signal);
        const Result r = child.wait();
        EXPECT_EQ(r.status, 1);
        const std::size_t written = count(r.out, kRecord);
        EXPECT_GE(written, 20u);
        EXPECT_LT(written, 300u) << "the run ended before the signal";
        EXPECT_EQ(r.err, "ipownerdom: stopped by SIG" + std::string(sigabbrev_np(signal)) + "; " +
                             std::to_string(written) + " records written\n");
        std::size_t next = 0;
        for (std::size_t i = 0; i <= written; ++i) next = full.result.out.find(kRecord, next + 1);
        EXPECT_TRUE(r.out == full.result.out.substr(0, next));
        EXPECT_TRUE(read_file(out_) == lines(full.output, written));
        EXPECT_EQ(read_file(temp_), written % 2 ? "3.0.0.127.in-addr.arpa domain name pointer second.owner.test.\n"
                                                  "3.0.0.127.in-addr.arpa domain name pointer first.owner.test.\n"
                                                : "2.0.0.127.in-addr.arpa domain name pointer one.owner.test.\n");
        EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
    }
}

// A list from a FIFO is taken as it arrives: the records already there are
// written while the writer is quiet, and a stop during the wait ends the run.
TEST_F(OwnerParallel, ListFromAFifo) {
    ASSERT_EQ(mkfifo(list_.c_str(), 0600), 0);
    testsupport::Child child(command("ipownerdom", {}));
    const int fd = open(list_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string part = "10.0.0.1 127.0.0.2 a\n10.0.0.2 127.0.0.4 b\n10.0.0.1 127.0.0.2 c";  // c: half a line
    ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    EXPECT_TRUE(eventually([&] { return count(child.out_so_far(), kRecord) >= 2; })) << child.out_so_far();
    child.signal(SIGTERM);
    const Result r = child.wait();
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ipownerdom: stopped by SIGTERM; 2 records written\n");
    EXPECT_EQ(read_file(out_),
              "ann 10.0.0.1 127.0.0.2 a  one.owner.test.\n"
              "bob 10.0.0.2 127.0.0.4 b  (Cannot find domain name)\n");
    EXPECT_EQ(read_file(temp_), "Host 4.0.0.127.in-addr.arpa. not found: 3(NXDOMAIN)\n");
    EXPECT_EQ(leftovers(dir_.path()), std::vector<std::string>{});
}

// TEMP-FILE is replaced by a rename: a symlink there is replaced, and the
// file it points to is never written.
TEST_F(OwnerParallel, TempFileIsReplacedNotWrittenThrough) {
    write_file(dir_.file("victim"), "keep\n");
    write_file(list_, "10.0.0.1 127.0.0.2 a\n");
    std::remove(out_.c_str());
    ASSERT_EQ(symlink(dir_.file("victim").c_str(), temp_.c_str()), 0);
    const Result r = testsupport::run(command("ipownerdom", {}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir_.file("victim")), "keep\n");
    struct stat st;
    ASSERT_EQ(lstat(temp_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(temp_), "2.0.0.127.in-addr.arpa domain name pointer one.owner.test.\n");
}

TEST(OwnerJobsOption, TakesANumberFrom1To256) {
    for (const char* jobs : {"0", "257", "x", "8x", "", "-1"}) {
        const Result r = testsupport::run({bin("ipownerdom"), "-j", jobs, "db", "list", "out", "temp"});
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("ipownerdom: -j takes a number from 1 to 256, not '") + jobs + "'\n", 0), 0u)
            << r.err;
        EXPECT_NE(r.err.find("Usage: ipownerdom "), std::string::npos) << r.err;
    }
    // ipowner runs no host: it has no -j.
    const Result r = testsupport::run({bin("ipowner"), "-j", "2", "db", "list", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ipowner: unknown option -j\n", 0), 0u) << r.err;
}

}  // namespace
