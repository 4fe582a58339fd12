// The service files as cmake --install lays them out under a prefix: the
// systemd units pass systemd-analyze verify (which also checks that the
// programs they start exist and are executable) and its security review,
// their command lines take their options from /etc/default/pkttools and the
// interface's own file as systemd expands them, pktdb.service does its work
// when run once by hand, logrotate reads its file without an error, and the
// package's maintainer scripts act on a scratch root only.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run;
using testsupport::TempDir;
using Words = std::vector<std::string>;

// The build's whole install under a scratch prefix.
std::string install(const TempDir& dir) {
    // The build tree is the parent of the directory that holds the built programs: two parent_path
    // calls take off the program's name and then that directory.
    const std::string build = fs::path(testsupport::bin("pktlogC")).parent_path().parent_path();
    const auto r = run({"cmake", "--install", build, "--prefix", dir.path()});
    // An EXPECT, because gtest's ASSERT macros need a function that returns void. After a failed
    // install the caller's test is marked as failed but goes on.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return dir.path();
}

// "command -v" is a shell builtin, so the question goes through sh. The name is pasted in unquoted
// and has to be a plain word.
bool have(const char* program) {
    return run({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, which must
// be the test itself. The argument must be a string literal, since the compiler joins it to the
// message texts beside it. A missing program fails the test under CI and skips it elsewhere.
#define REQUIRE_PROGRAM(program)                                                                            \
    do {                                                                                                    \
        if (!have(program)) {                                                                               \
            if (testsupport::under_ci()) FAIL() << program " is missing (scripts/install-deps installs it)"; \
            GTEST_SKIP() << "needs " program " (scripts/install-deps)";                                     \
        }                                                                                                   \
    } while (0)

// Full paths, sorted because a directory iterator promises no order. It throws when the directory
// is absent, so a failed install ends the test here.
std::vector<std::string> installed_units(const std::string& prefix) {
    std::vector<std::string> units;
    for (const auto& entry : fs::directory_iterator(prefix + "/lib/systemd/system")) units.push_back(entry.path());
    std::sort(units.begin(), units.end());
    return units;
}

// Cuts blanks at both ends and keeps those inside: for " a b\n" a is 1 and b is 3, which gives "a
// b". Text of blanks alone has no first position and gives "".
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Runs of white space count as one separator, so no word is ever empty and blank text gives none.
// Quotes mean nothing here.
Words split(const std::string& text) {
    Words words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Environment= and EnvironmentFile= as systemd reads them, in order, and the
// ExecStart= lines expanded: "$NAME" alone is the value's words, "${NAME}"
// one word (even empty); %i is the instance as named, %I its unescaped form
// (systemd-escape -u). Files under /etc are read from etc instead.
struct Unit {
    // A later assignment replaces an earlier one of the same name, so the order of reading decides
    // which value holds.
    std::map<std::string, std::string> env;
    // One argument list for each ExecStart= line, in the order of the file.
    std::vector<Words> exec_start;
};

// Adds to env and replaces the names that are already there. A file that does not exist counts as
// empty, so an interface without a file of its own keeps the shared settings.
void read_environment_file(const std::string& path, std::map<std::string, std::string>& env) {
    std::istringstream in(testsupport::file_exists(path) ? testsupport::read_file(path) : "");
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        // Both comment signs of systemd's format are skipped, and so is a line that assigns
        // nothing.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line.find('=') == std::string::npos) continue;
        // Only the first '=' separates: PKTDB_KEEP=Traffic1=2 sets PKTDB_KEEP to "Traffic1=2".
        std::string value = trim(line.substr(line.find('=') + 1));
        // One pair of equal quotes is taken off. The size test keeps a single quote character from
        // counting as both ends. 'not port 22' has 13 characters and leaves the 11 between the
        // quotes.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        env[trim(line.substr(0, line.find('=')))] = value;
    }
}

// Works in two passes: the first reads all settings and only collects the commands, the second
// expands them. A setting that stands below ExecStart= in the unit therefore still counts, as it
// does for systemd.
Unit expand(const std::string& unit_file, const std::string& instance, const std::string& etc) {
    // Turns br\x2dlan into br-lan; trim takes off the newline that the command prints.
    const std::string unescaped = trim(run({"systemd-escape", "-u", instance}).out);
    const auto specifiers = [&](std::string s) {
        for (const auto& [spec, value] : {std::pair<std::string, std::string>{"%i", instance}, {"%I", unescaped}})
            for (std::size_t at; (at = s.find(spec)) != std::string::npos;) s.replace(at, 2, value);
        return s;
    };
    Unit unit;
    std::vector<std::string> commands;
    std::istringstream in(testsupport::read_file(unit_file));
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        // Section headings have no '=' and drop out here. Sections are not told apart: the key
        // alone decides.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Environment") {
            // One Environment= line can hold several assignments, separated by blanks.
            for (const std::string& assignment : split(value))
                unit.env[assignment.substr(0, assignment.find('='))] = assignment.substr(assignment.find('=') + 1);
        } else if (key == "EnvironmentFile") {
            // The leading '-' tells systemd to accept a missing file. It is not part of the path,
            // and read_environment_file accepts a missing file in any case.
            std::string path = specifiers(value[0] == '-' ? value.substr(1) : value);
            // Cutting four characters keeps the second slash: /etc/default/pkttools becomes etc +
            // "/default/pkttools".
            if (path.rfind("/etc/", 0) == 0) path = etc + path.substr(4);
            read_environment_file(path, unit.env);
        } else if (key == "ExecStart") {
            commands.push_back(value);
        }
    }
    for (const std::string& command : commands) {
        Words argv;
        // Specifiers are replaced before the variables are looked up, so a percent sign inside a
        // setting's value stays as it is.
        for (const std::string& word : split(specifiers(command))) {
            if (word.size() > 1 && word[0] == '$' && word[1] != '{') {
                for (const std::string& w : split(unit.env[word.substr(1)])) argv.push_back(w);
            } else if (word.rfind("${", 0) == 0 && word.back() == '}') {
                // The 3 is for the characters "${" and "}". The value stays one argument even when
                // it is empty, which is the "" after -f when no filter is set.
                argv.push_back(unit.env[word.substr(2, word.size() - 3)]);
            } else {
                argv.push_back(word);
            }
        }
        unit.exec_start.push_back(argv);
    }
    return unit;
}

TEST(ServiceFiles, InstalledUnitsVerify) {
    REQUIRE_PROGRAM("systemd-analyze");
    TempDir dir;
    const std::string prefix = install(dir);
    const auto units = installed_units(prefix);
    // These names are the least that must be there. The loop below verifies whatever was
    // installed, so a new unit is checked without being listed here.
    for (const char* name : {"pktlogA@.service", "pktlogB@.service", "pktlogC@.service", "pktlogD@.service",
                             "pktsql@.service", "pktacct@.service", "pktdb.service", "pktdb.timer", "pkttools.target"})
        EXPECT_NE(std::find(units.begin(), units.end(), prefix + "/lib/systemd/system/" + name), units.end())
            << name;
    for (const std::string& unit : units) {
        SCOPED_TRACE(unit);
        const std::string text = testsupport::read_file(unit);
        // The newline in the search text keeps a commented-out line from matching. The text is 11
        // characters long, and the 5 is the length of "/bin/". Units without a command, such as
        // timers, pass over this check.
        if (const auto at = text.find("\nExecStart="); at != std::string::npos) {
            EXPECT_EQ(text.substr(at + 11, prefix.size() + 5), prefix + "/bin/") << text;
        }
        // Manual pages are checked by their own install; man's path does not know the prefix.
        const auto r = run({"systemd-analyze", "verify", "--man=no", unit});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "") << "a warning is a fault too";
    }
}

// systemd's own review of the sandbox; exposure 0 (locked down) to 10.
TEST(ServiceFiles, ServicesAreSandboxed) {
    REQUIRE_PROGRAM("systemd-analyze");
    TempDir dir;
    for (const std::string& unit : installed_units(install(dir))) {
        // Only services start processes that a sandbox can confine; timers and targets are left
        // out.
        if (unit.find(".service") == std::string::npos) continue;
        SCOPED_TRACE(unit);
        const auto r = run({"systemd-analyze", "security", "--offline=yes", "--no-pager", unit});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find("Overall exposure level for ");
        // An ASSERT, because the positions taken below mean nothing without this line.
        ASSERT_NE(at, std::string::npos) << r.out;
        // The figure follows the first ": " after the heading; strtod stops at the blank behind
        // it.
        const std::size_t colon = r.out.find(": ", at);
        const double exposure = std::strtod(r.out.c_str() + colon + 2, nullptr);
        EXPECT_LE(exposure, 3.0) << r.out.substr(at);
        // Puts the figure, three characters such as "2.1", into gtest's report, so that it can be
        // read for a passing test too.
        RecordProperty(fs::path(unit).filename().string() + " exposure", r.out.substr(colon + 2, 3));
    }
}

TEST(ServiceFiles, CommandLinesTakeTheirOptionsFromTheSettingsFiles) {
    REQUIRE_PROGRAM("systemd-escape");
    TempDir dir;
    const std::string prefix = install(dir);
    const std::string units = prefix + "/lib/systemd/system/", bin = prefix + "/bin/";
    // The shipped settings file sets nothing: every line is a commented example.
    TempDir shipped;
    // Each TempDir here takes the place of /etc, so the file must lie at default/pkttools below
    // it, where expand looks after it has replaced the front of the path.
    fs::create_directories(shipped.file("default"));
    fs::copy_file(prefix + "/etc/default/pkttools", shipped.file("default/pkttools"));
    // A gateway's settings, and the own file of interface br-lan.
    TempDir gateway;
    fs::create_directories(gateway.file("default"));
    testsupport::write_file(gateway.file("default/pkttools"),
                            "# a gateway\nPKTTOOLS_OPTIONS=\"--lan 10.0.0.0/8 -B 65536\"\n"
                            "PKTTOOLS_FILTER='not port 22'\nPKTTOOLS_DATABASE=gw\nPKTSQL_OPTIONS=--bulk\n");
    // Read after the shared file: its udp filter replaces 'not port 22', while PKTTOOLS_OPTIONS,
    // which it does not set, stays in force.
    testsupport::write_file(gateway.file("default/pkttools-br-lan"),
                            "PKTLOGC_OPTIONS=--lan 172.16.0.0/12\nPKTTOOLS_FILTER=udp\n");
    // etc is the directory read in place of /etc, and argv the complete expected command. The
    // order matters: shared options come before the program's own, so br-lan's pktlogC gets --lan
    // twice, its own last.
    const struct {
        const char* unit;
        const char* instance;
        std::string etc;
        Words argv;
    } cases[] = {
        {"pktlogA@.service", "eth0", shipped.path(),
         {bin + "pktlogA", "-q", "-Z", "pkttools", "-f", "", "eth0", "/var/log/pkttools/pktlogA-eth0.log"}},
        {"pktsql@.service", "eth0", shipped.path(),
         {bin + "pktsql", "-q", "-Z", "pkttools", "-f", "", "eth0", "pkttools"}},
        {"pktsql@.service", "eth0", gateway.path(),
         {bin + "pktsql", "-q", "-Z", "pkttools", "--lan", "10.0.0.0/8", "-B", "65536", "--bulk", "-f",
          "not port 22", "eth0", "gw"}},
        // br-lan enabled as systemd-escape names it: the interface's own file is read too.
        {"pktlogC@.service", "br\\x2dlan", gateway.path(),
         {bin + "pktlogC", "-q", "-Z", "pkttools", "--lan", "10.0.0.0/8", "-B", "65536", "--lan", "172.16.0.0/12",
          "-f", "udp", "br-lan", "/var/log/pkttools/pktlogC-br-lan.log"}},
        {"pktlogD@.service", "br\\x2dlan", gateway.path(),
         {bin + "pktlogD", "-q", "-Z", "pkttools", "--lan", "10.0.0.0/8", "-B", "65536", "-f", "udp", "br-lan",
          "/var/log/pkttools/pktlogD-br-lan.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.instance + " " + c.etc);
        const Unit unit = expand(units + c.unit, c.instance, c.etc);
        // Stops the test before exec_start[0] is read from an empty list.
        ASSERT_EQ(unit.exec_start.size(), 1u);
        EXPECT_EQ(unit.exec_start[0], c.argv);
    }
    // Ties the escaped name written out in the cases to what systemd-escape really gives.
    EXPECT_EQ(trim(run({"systemd-escape", "br-lan"}).out), "br\\x2dlan") << "the name the units' comments give";
}

// pktdb.service's two commands, with the settings of a test's
// /etc/default/pkttools, run once by hand against the test world's server.
TEST(ServiceFiles, DatabaseUpkeepRunsOnce) {
    REQUIRE_WORLD("pktdb.service needs the database server");
    TempDir dir;
    const std::string prefix = install(dir);
    TempDir etc;
    fs::create_directories(etc.file("default"));
    testsupport::write_file(etc.file("default/pkttools"),
                            "PKTTOOLS_DATABASE=pktdb_service\nPKTDB_AHEAD=3\nPKTDB_KEEP=Traffic1=2\n");
    // A run that stopped at an ASSERT has not reached the DROP at the end and leaves its database
    // behind.
    testsupport::sql("DROP DATABASE IF EXISTS pktdb_service");
    // Puts faketime in front of a command, with the clock at 20 December 2026. argv is a copy, so
    // the caller's list is unchanged.
    const auto faked = [](Words argv) {
        argv.insert(argv.begin(), {"faketime", "-f", "2026-12-20 12:00:00"});
        return argv;
    };
    testsupport::RunOptions utc;
    // faketime preloads its library ahead of a sanitizer runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Days are counted in UTC, so the dates below do not depend on the machine's zone. These
    // entries replace the runner's own, so its ASAN_OPTIONS are repeated in front of the added
    // one.
    utc.env = {"TZ=UTC", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    // The tables are made as of 20 December, so that the run dated 2 January finds old day
    // partitions to drop.
    ASSERT_EQ(run(faked({prefix + "/bin/pktdb", "pktdb_service", "init"}), utc).status, 0);

    const Unit unit = expand(prefix + "/lib/systemd/system/pktdb.service", "", etc.path());
    ASSERT_EQ(unit.exec_start.size(), 2u);
    EXPECT_EQ(unit.exec_start[0], (Words{prefix + "/bin/pktdb", "pktdb_service", "partitions", "--ahead", "3"}));
    EXPECT_EQ(unit.exec_start[1], (Words{prefix + "/bin/pktdb", "pktdb_service", "expire", "--keep", "Traffic1=2"}));
    // Collects the output of both commands in order. From 2 January, 3 days ahead reaches 5
    // January. Keeping 2 days leaves 1 and 2 January, so the days from 20 to 31 December go: 12
    // partitions.
    std::string out;
    for (const Words& argv : unit.exec_start) {
        Words command = argv;
        command.insert(command.begin(), {"faketime", "-f", "2027-01-02 03:00:00"});
        const auto r = run(command, utc);
        EXPECT_EQ(r.status, 0) << r.err;
        out += r.out;
    }
    // TrafficDay1 keeps the days of Traffic1.
    EXPECT_EQ(out, "Pack1: day partitions up to 2027-01-05\nTraffic1: day partitions up to 2027-01-05\n"
                   "TrafficDay1: day partitions up to 2027-01-05\n"
                   "Traffic1: dropped 12 day partitions before 2027-01-01 (about 0 rows)\n"
                   "TrafficDay1: dropped 12 day partitions before 2027-01-01 (about 0 rows)\n");
    // The partition names of a table in their order, as one line joined by commas. The client ends
    // it with a newline, which the expected text has too.
    const auto partitions = [](const char* table) {
        return testsupport::sql(std::string("SELECT GROUP_CONCAT(PARTITION_NAME ORDER BY PARTITION_ORDINAL_POSITION) "
                                            "FROM information_schema.PARTITIONS WHERE TABLE_SCHEMA = 'pktdb_service' "
                                            "AND TABLE_NAME = '") + table + "'");
    };
    for (const char* table : {"Traffic1", "TrafficDay1"})
        EXPECT_EQ(partitions(table), "p20270101,p20270102,p20270103,p20270104,p20270105,pmax\n") << table;
    // Two names of 9 characters and a comma make 19: the oldest two days are still in front after
    // the expiry.
    EXPECT_EQ(partitions("Pack1").substr(0, 19), "p20261220,p20261221") << "Pack1 is kept for ever";
    testsupport::sql("DROP DATABASE pktdb_service");
}

TEST(ServiceFiles, InstalledLogrotateFileReads) {
    REQUIRE_PROGRAM("logrotate");
    TempDir dir;
    const std::string config = install(dir) + "/etc/logrotate.d/pkttools";
    // The installed file must equal the source, byte for byte.
    EXPECT_EQ(testsupport::read_file(config),
              testsupport::read_file(testsupport::source_dir() + "/contrib/logrotate/pkttools"));
    // --debug reads the file and rotates nothing.
    const auto r = run({"logrotate", "--debug", "--state", dir.file("state"), config});
    EXPECT_EQ(r.status, 0) << r.err;
    // Debug messages go to standard error as well, so it cannot be required to be empty; only the
    // word "error" is looked for.
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

// The maintainer scripts with DPKG_ROOT set, as dpkg runs them for a root of
// its own: they touch nothing outside it and start or stop nothing.
TEST(ServiceFiles, MaintainerScriptsInAScratchRoot) {
    const std::string scripts = testsupport::source_dir() + "/contrib/debian/";
    TempDir root;
    // Plain joining of strings: the / operator of fs::path would drop the root when the right side
    // is an absolute path.
    const auto path = [&](const std::string& p) { return root.path() + p; };
    const std::string wants = "/etc/systemd/system/multi-user.target.wants/";
    const std::string timers = "/etc/systemd/system/timers.target.wants/";
    fs::create_directories(path(wants));
    fs::create_directories(path(timers));
    const Words ours = {wants + "pktlogC@eth0.service", wants + "pktlogA@br\\x2dlan.service", wants + "pktsql@eth0.service",
                        wants + "pktacct@eth1.service", timers + "pktdb.timer"};
    // The second name also begins with "pkt", so a script that matches too widely is caught.
    const Words others = {wants + "ssh.service", wants + "pktother.service"};
    // Puts every link in place anew, so that no case depends on what the one before it removed.
    // create_symlink fails on an existing name, hence the remove first.
    const auto enable = [&] {
        for (const auto& list : {ours, others})
            for (const std::string& link : list) {
                fs::remove(path(link));
                fs::create_symlink("/lib/systemd/system/unit", path(link));
            }
    };
    const auto links = [&](const Words& list) {
        std::size_t n = 0;
        // is_symlink looks at the link itself, so the unit it points to need not exist.
        for (const std::string& link : list) n += fs::is_symlink(path(link));
        return n;
    };
    testsupport::RunOptions o;
    o.env = {"DPKG_ROOT=" + root.path()};
    // ours_left is how many of the package's own links remain. As enable() restores them before
    // each case, "postrm remove" shows that this step alone removes none.
    const struct {
        const char* script;
        const char* action;
        std::size_t ours_left;
    } cases[] = {
        {"prerm", "upgrade", ours.size()},
        {"prerm", "remove", 0},
        {"postrm", "remove", ours.size()},
        {"postrm", "purge", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.action);
        enable();
        const auto r = run({"sh", scripts + c.script, c.action}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(links(ours), c.ours_left);
        EXPECT_EQ(links(others), others.size()) << "another package's units stay enabled";
    }

    // postinst makes the account in the root's own passwd and group.
    if (!have("systemd-sysusers")) {
        // Checked only here, so that the prerm and postrm cases run on machines without the
        // program as well.
        if (testsupport::under_ci()) FAIL() << "systemd-sysusers is missing";
        return;
    }
    fs::create_directories(path("/usr/lib/sysusers.d"));
    fs::copy_file(testsupport::source_dir() + "/contrib/systemd/pkttools.conf", path("/usr/lib/sysusers.d/pkttools.conf"));
    // Root's line comes first, so a new account starts after a newline; the searches below rely on
    // that to match a name only at the start of a line.
    testsupport::write_file(path("/etc/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
    testsupport::write_file(path("/etc/group"), "root:x:0:\n");
    const auto r = run({"sh", scripts + "postinst", "configure"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(testsupport::read_file(path("/etc/passwd")).find("\npkttools:x:"), std::string::npos);
    EXPECT_NE(testsupport::read_file(path("/etc/group")).find("\npkttools:x:"), std::string::npos);
}

}  // namespace
