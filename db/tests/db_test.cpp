// The settings path and the lookup against the test world's real server.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "db.h"
#include "support.h"

namespace {

using testsupport::OptionFileHome;
using testsupport::TempDir;

// A value of the [client] group of the test account's option file.
std::string account_setting(const std::string& key) {
    std::ifstream in(std::string(std::getenv("HOME")) + "/.my.cnf");
    // The first line that starts with the key and "=" wins. Group headers are not looked at, and a
    // blank before the "=" prevents a match.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// Reads the account's values before the test body runs, so that each test can write option files
// of its own around the real socket, user and password.
class DbSettings : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WORLD("a MariaDB server and HOME/.my.cnf");
        socket_ = account_setting("socket");
        user_ = account_setting("user");
        password_ = account_setting("password");
        // Needed by the tests too: find() of an empty password would match at 0 in whatever error
        // text they search.
        ASSERT_FALSE(password_.empty());
    }
    // The caller passes the whole password line with its newline, so a test can give the right
    // one, a wrong one or none.
    std::string client(const std::string& password_line) const {
        return "[client]\nsocket=" + socket_ + "\nuser=" + user_ + "\n" + password_line;
    }
    std::string socket_, user_, password_;
};

TEST_F(DbSettings, ConnectsThroughHomeOptionFile) {
    db::Connection c("dbtest");
    ASSERT_TRUE(c.connect()) << c.error();
    EXPECT_TRUE(c.select(std::getenv("TEST_DB"))) << c.error();
    EXPECT_TRUE(c.query("SELECT 1")) << c.error();
    // A refused select must return false and leave an error that names the database.
    EXPECT_FALSE(c.select("no_such_database_here"));
    EXPECT_NE(std::string(c.error()).find("no_such_database_here"), std::string::npos) << c.error();
}

// The session's socket is close-on-exec, over a socket file and over TCP,
// so that no program started later inherits the authenticated session; the
// settings kept for a new connection are the ones configured.
TEST_F(DbSettings, SessionIsNotInheritedAndSettingsAreTheConfiguredOnes) {
    // In the second case port 1 is expected to refuse, so the connection comes from the second
    // address while the settings must still hold the whole list. The socket case configures no
    // host and expects an empty one.
    const struct {
        const char* what;
        std::string cnf;
        std::string host;
    } cases[] = {
        {"socket", client("password=" + password_ + "\n"), ""},
        {"host list over TCP",
         "[client]\nprotocol=TCP\nhost=127.0.0.1:1,127.0.0.1:3306\nuser=" + user_ + "\npassword=" + password_ + "\n",
         "127.0.0.1:1,127.0.0.1:3306"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OptionFileHome home(c.cnf);
        db::Connection connection("dbtest");
        ASSERT_TRUE(connection.connect()) << connection.error();
        const int flags = fcntl(mysql_get_socket(connection.handle()), F_GETFD);
        // fcntl returns -1 on failure, which has every bit set and would pass the FD_CLOEXEC check
        // below.
        ASSERT_GE(flags, 0);
        EXPECT_TRUE(flags & FD_CLOEXEC);
        const auto settings = connection.settings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->host, c.host) << "not the address the connection reached";
        EXPECT_EQ(settings->password, password_);
    }
}

// The same file serves both programs: dbtest finds the right password in its own group, while
// othertool has only the wrong one from [client].
TEST_F(DbSettings, ProgramGroupOverridesClient) {
    OptionFileHome home(client("password=wrong-" + password_ + "\n") + "[dbtest]\npassword=" + password_ + "\n");
    db::Connection own("dbtest");
    EXPECT_TRUE(own.connect()) << own.error();

    db::Connection other("othertool");
    EXPECT_FALSE(other.connect());
    std::string error = other.error();
    EXPECT_NE(error.find("Access denied"), std::string::npos) << error;
    // The wrong password is "wrong-" followed by the real one, so this one search finds either of
    // them in the text.
    EXPECT_EQ(error.find(password_), std::string::npos) << "the error text shows the password";
}

TEST_F(DbSettings, PasswordFromEnvironment) {
    // An option file with socket and user but no password line.
    OptionFileHome home(client(""));
    db::Connection without("dbtest");
    // Tried before MYSQL_PWD is set, to show that the account does need a password; otherwise the
    // success below would prove nothing.
    EXPECT_FALSE(without.connect());

    setenv("MYSQL_PWD", password_.c_str(), 1);
    db::Connection with("dbtest");
    EXPECT_TRUE(with.connect()) << with.error();
}

// A database of this test process, dropped at the end.
class DbLookup : public DbSettings {
protected:
    void SetUp() override {
        DbSettings::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // before the server is used.
        if (IsSkipped()) return;
        ASSERT_TRUE(c_.connect()) << c_.error();
        // The process id keeps test processes running at the same time on one server apart. The
        // name is set before CREATE DATABASE, so TearDown also drops the database when a later
        // step of the setup fails.
        name_ = "dbtest_" + std::to_string(getpid());
        ASSERT_TRUE(c_.query("CREATE DATABASE " + name_)) << c_.error();
        ASSERT_TRUE(c_.select(name_.c_str())) << c_.error();
        // VARBINARY makes key comparison exact to the byte. MEDIUMTEXT is needed for the value of
        // 70000 bytes, since TEXT ends at 65535.
        ASSERT_TRUE(c_.query("CREATE TABLE t (k VARBINARY(255), v MEDIUMTEXT, n INT)")) << c_.error();
        ASSERT_TRUE(
            c_.query("INSERT INTO t VALUES ('a', 'first', 1), ('a', 'second', 2), ('nul', NULL, 3),"
                     " ('e', '', 4), ('x\\\\', 'backslash', 5), ('long', REPEAT('z', 70000), 6)"))
            << c_.error();
    }
    void TearDown() override {
        // The name is still empty when the setup was skipped, and then there is nothing to drop.
        if (!name_.empty()) c_.query("DROP DATABASE " + name_);
    }
    db::Connection c_{"dbtest"};
    std::string name_;
};

// Keys with quotes and SQL words must match nothing, as they are bound as values and do not become
// part of the statement. The key with a zero byte is built with its length, 3, because a plain
// literal would end at "a".
TEST_F(DbLookup, FirstValueOfBoundParameter) {
    struct Case {
        std::string key;
        std::optional<std::string> value;
    } cases[] = {
        {"a", "first"},         // several rows: the first one
        {"A", std::nullopt},    // exact bytes, no case folding
        {"a ", std::nullopt},   // a trailing blank counts
        {"nul", std::nullopt},  // NULL is no value
        {"e", ""},              // an empty value is a value
        {"", std::nullopt},     // nothing registered for the empty key
        {"x\\", "backslash"},   // a backslash is an ordinary byte
        {"x' OR '1'='1", std::nullopt},
        {"' OR 1=1 -- ", std::nullopt},
        {"long", std::string(70000, 'z')},
        {std::string("a\0b", 3), std::nullopt},
        {"\xff\xfe", std::nullopt},  // not valid UTF-8: still only compared
    };
    // The order by n makes "first" definite: key a has rows 1 and 2, and row 1 must be returned.
    db::Lookup lookup(c_, "SELECT v FROM t WHERE k = ? ORDER BY n");
    for (const auto& [key, value] : cases) {
        ASSERT_TRUE(lookup.execute(key)) << lookup.error();
        ASSERT_TRUE(lookup.store()) << lookup.error();
        EXPECT_EQ(lookup.first(), value) << "key " << key;
        // The next pass executes the same lookup again, so its stored result is given back first.
        lookup.release();
    }
}

TEST_F(DbLookup, StatementRowsOfSeveralParameters) {
    db::Statement statement(c_, "SELECT k, v, n FROM t WHERE k IN (?, ?, ?, ?) ORDER BY n");
    const std::string_view keys[] = {"a", "nul", "long", "x' OR '1'='1"};
    ASSERT_TRUE(statement.execute(keys)) << statement.error();
    ASSERT_TRUE(statement.store()) << statement.error();
    EXPECT_TRUE(statement.binary_text(0));   // VARBINARY: compared byte for byte
    EXPECT_FALSE(statement.binary_text(1));  // MEDIUMTEXT: compared by its collation
    EXPECT_FALSE(statement.binary_text(2));  // INT
    std::vector<db::Row> rows;
    // The loop ends on any outcome but a row, an error included; the comparison with the full list
    // then shows rows that did not arrive.
    for (db::Row row; statement.fetch(row) == db::Statement::Fetch::row;) rows.push_back(row);
    // In order of n, with the INT column as text and NULL as nullopt. The fourth key matches
    // nothing, and the long value must arrive uncut.
    const std::vector<db::Row> expected = {
        {"a", "first", "1"}, {"a", "second", "2"}, {"nul", std::nullopt, "3"}, {"long", std::string(70000, 'z'), "6"}};
    EXPECT_EQ(rows, expected);
    statement.release();

    // Executed again with other values: the same prepared statement.
    const std::string_view others[] = {"e", "e", "none", ""};
    // "e" is given twice but IN yields its row once, and the other two keys match nothing, so one
    // row and then the end are expected.
    ASSERT_TRUE(statement.execute(others)) << statement.error();
    ASSERT_TRUE(statement.store()) << statement.error();
    db::Row row;
    ASSERT_EQ(statement.fetch(row), db::Statement::Fetch::row);
    EXPECT_EQ(row, (db::Row{"e", "", "4"}));
    EXPECT_EQ(statement.fetch(row), db::Statement::Fetch::end);
}

// The missing table must show as a failed execute with its name in the error, and a store after
// that must fail as well instead of giving an empty result.
TEST_F(DbLookup, MissingTableIsARefusedQuery) {
    db::Lookup lookup(c_, "SELECT v FROM missing WHERE k = ?");
    EXPECT_FALSE(lookup.execute("a"));
    EXPECT_NE(std::string(lookup.error()).find("missing"), std::string::npos) << lookup.error();
    EXPECT_FALSE(lookup.store());
}

}  // namespace
