// pktowners' history of names, step by step with a set clock: which change
// opens and closes which time span, which lease names are kept, what list
// --history shows; the test world's MariaDB server.

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::Result;
using testsupport::sql;
using testsupport::write_file;

class OwnerHistory : public testsupport::DatabaseTest {
protected:
    // pktowners run at a set time (UTC: the test world's zone).
    Result at(const std::string& time, std::vector<std::string> args) {
        args.insert(args.begin(), {bin("pktowners"), database_});
        return testsupport::run(args, testsupport::frozen_clock(time));
    }
    Result import(const std::string& time, const std::string& text, std::vector<std::string> options = {}) {
        write_file(file_, text);
        options.insert(options.begin(), "import");
        options.push_back(file_);
        return at(time, options);
    }
    testsupport::TempDir dir_;
    std::string file_ = dir_.file("names");
};

std::string lease(const std::string& address, const std::string& name) {
    return "1704067200 52:54:00:00:00:01 " + address + " " + name + " *\n";
}

TEST_F(OwnerHistory, EveryChangeWithItsTimeAndOrigin) {
    users("('10.0.0.9', 'hand')");  // written before any history
    struct Step {
        const char* time;
        std::vector<std::string> args;  // empty: import text
        std::string text;
        std::vector<std::string> options;
        const char* out;
    } steps[] = {
        {"2024-01-01 00:00:00", {}, "10.0.0.1 alice\n10.0.0.2 bob\n", {}, "2 addresses imported (0 old rows replaced)\n"},
        // Names from an owner file (and from before the history) stay; a new address gets its lease name.
        {"2024-01-10 08:00:00", {}, lease("10.0.0.1", "alice-phone") + lease("10.0.0.3", "carol") +
             lease("10.0.0.9", "nine"), {},
         "1 address imported (0 old rows replaced, 0 leases skipped, 2 names from an owner file or add kept "
         "(--replace replaces them))\n"},
        {"2024-01-10 09:00:00", {}, lease("10.0.0.3", "carol"), {},
         "1 address imported (1 old row replaced, 0 leases skipped)\n"},
        {"2024-01-15 09:30:00", {}, lease("10.0.0.1", "alice-phone") + lease("10.0.0.9", "nine"), {"--replace"},
         "2 addresses imported (2 old rows replaced, 0 leases skipped)\n"},
        // A lease name gives way to the next lease.
        {"2024-01-20 10:00:00", {}, lease("10.0.0.3", "carol-2"), {},
         "1 address imported (1 old row replaced, 0 leases skipped)\n"},
        {"2024-01-25 00:00:00", {"remove", "10.0.0.2"}, "", {}, ""},
        {"2024-02-01 12:00:00", {"add", "10.0.0.2", "bob-again"}, "", {}, ""},
        // Two names within one second: the second replaces the first.
        {"2024-02-01 12:00:00", {"add", "10.0.0.2", "bob-3"}, "", {}, ""},
        // An owner file confirms a lease name: from now on it is a name by hand.
        {"2024-02-02 00:00:00", {}, "10.0.0.1 alice-phone\n", {}, "1 address imported (1 old row replaced)\n"},
        {"2024-02-03 00:00:00", {}, lease("10.0.0.1", "other"), {},
         "0 addresses imported (0 old rows replaced, 0 leases skipped, 1 name from an owner file or add kept "
         "(--replace replaces them))\n"},
    };
    for (const Step& s : steps) {
        const Result r = s.args.empty() ? import(s.time, s.text, s.options) : at(s.time, s.args);
        EXPECT_EQ(r.status, 0) << s.time << ": " << r.err;
        EXPECT_EQ(r.out, s.out) << s.time;
    }
    EXPECT_EQ(at("2024-03-01 00:00:00", {"list", "--history"}).out,
              "10.0.0.1\talice\t-\t2024-01-15 09:30:00\towners\n"
              "10.0.0.1\talice-phone\t2024-01-15 09:30:00\t-\towners\n"
              "10.0.0.2\tbob\t-\t2024-01-25 00:00:00\towners\n"
              "10.0.0.2\tbob-3\t2024-02-01 12:00:00\t-\tadd\n"
              "10.0.0.3\tcarol\t-\t2024-01-20 10:00:00\tleases\n"
              "10.0.0.3\tcarol-2\t2024-01-20 10:00:00\t-\tleases\n"
              "10.0.0.9\thand\t-\t2024-01-15 09:30:00\ttable\n"
              "10.0.0.9\tnine\t2024-01-15 09:30:00\t-\tleases\n");
    EXPECT_EQ(at("2024-03-01 00:00:00", {"list"}).out,
              "10.0.0.1\talice-phone\n10.0.0.2\tbob-3\n10.0.0.3\tcarol-2\n10.0.0.9\tnine\n");
    // Exactly one open span per address that has a name, none for a removed one.
    EXPECT_EQ(sql("SELECT IP, COUNT(*) FROM OwnerHistory WHERE UNTIL IS NULL GROUP BY IP ORDER BY IP", database_),
              "10.0.0.1\t1\n10.0.0.2\t1\n10.0.0.3\t1\n10.0.0.9\t1\n");
}

// The first change of a database made before the history: pktowners creates
// the table, and a name that was in User1 counts since ever until it goes.
TEST_F(OwnerHistory, MadeWhenMissing) {
    sql("DROP TABLE OwnerHistory", database_);
    users("('10.0.0.5', 'before')");
    for (const char* word : {"list", "remove"}) {
        std::vector<std::string> args{word};
        if (args[0] == "remove") args.push_back("10.0.0.5");
        const Result r = at("2024-05-01 10:00:00", args);
        EXPECT_EQ(r.status, 0) << word << ": " << r.err;
    }
    EXPECT_EQ(at("2024-05-02 10:00:00", {"list", "--history"}).out, "10.0.0.5\tbefore\t-\t2024-05-01 10:00:00\ttable\n");
    // A removed address that comes back starts a new span.
    const Result added = at("2024-05-03 10:00:00", {"add", "10.0.0.5", "after"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(at("2024-05-04 10:00:00", {"list", "--history"}).out,
              "10.0.0.5\tbefore\t-\t2024-05-01 10:00:00\ttable\n10.0.0.5\tafter\t2024-05-03 10:00:00\t-\tadd\n");
}

}  // namespace
