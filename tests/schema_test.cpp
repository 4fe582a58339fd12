// The tables of sql/schema.sql against the test world's server, and a
// database made with the tables as they were before they had primary keys:
// pktsql and ipowner work on both, the lookups take the oldest row of an
// address, and the README's migration statements turn the old tables into
// the new ones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::sql;

// Pack1 and User1 as databases made before every table had a primary key.
const char* const kOldTables = R"(
CREATE TABLE Pack1 (
  D1  DATE NOT NULL,
  N1  INT NOT NULL,
  IPS VARCHAR(15) NOT NULL,
  IPD VARCHAR(15) NOT NULL,
  N2  INT NOT NULL,
  S1  VARCHAR(8) NOT NULL,
  PS  VARCHAR(5) NOT NULL DEFAULT '',
  PD  VARCHAR(5) NOT NULL DEFAULT ''
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;
CREATE TABLE User1 (
  IP   VARBINARY(255) NOT NULL,
  NAME VARCHAR(255) NULL,
  KEY (IP)
) DEFAULT CHARSET = utf8mb4;
)";

// The indented lines of the README that follow the line holding marker, up
// to the first line that is not indented: the statements it tells users to run.
std::string readme_block(const std::string& marker) {
    const std::string readme = read_file(testsupport::source_dir() + "/README.md");
    std::size_t at = readme.find(marker);
    if (at == std::string::npos) return {};
    at = readme.find("\n\n", at) + 2;
    std::string block;
    while (at < readme.size() && readme.compare(at, 4, "    ") == 0) {
        const std::size_t end = readme.find('\n', at);
        block += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    return block;
}

class Schema : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_WORLD("a MariaDB server"); }
    void TearDown() override {
        for (const auto& name : databases_) sql("DROP DATABASE IF EXISTS " + name);
    }

    // A database of this test: the current schema, or the old tables (plus
    // PktsqlCommit, which pktsql makes when it is missing).
    std::string database(const std::string& suffix, bool old) {
        const std::string name = "schema_" + suffix + "_" + std::to_string(getpid());
        databases_.push_back(name);
        sql("DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name);
        sql(old ? kOldTables : read_file(testsupport::source_dir() + "/sql/schema.sql"), name);
        return name;
    }

    // ipowner on the list, its output file.
    std::string ipowner(const std::string& database, const std::string& list) {
        write_file(dir_.file("list"), list);
        std::remove(dir_.file("out").c_str());
        const auto r = testsupport::run({bin("ipowner"), database, dir_.file("list"), dir_.file("out")});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(dir_.file("out"));
    }
    static void write_file(const std::string& path, const std::string& data) { testsupport::write_file(path, data); }

    std::vector<std::string> databases_;
    testsupport::TempDir dir_;
};

// The rows of one address are returned oldest first, whatever the names and
// however the rows of other addresses come between; a list of one address
// and a list of hundreds (other statement plans) agree. The same on the old
// tables, on the new ones and on old tables migrated as the README says.
TEST_F(Schema, LookupsTakeTheOldestRowOfAnAddress) {
    std::string many;
    for (int i = 0; i < 600; ++i) many += "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + " x\n";
    const std::string migrate = readme_block("migrate a database");
    ASSERT_NE(migrate.find("ALTER TABLE"), std::string::npos) << "the README's migration statements";
    for (const char* kind : {"new", "old", "migrated"}) {
        SCOPED_TRACE(kind);
        const std::string db = database(kind, std::string(kind) != "new");
        // One statement per row, so that each is a transaction of its own.
        for (const char* row : {"('10.0.0.2', 'zed')", "('10.0.0.3', 'other')", "('10.0.0.2', 'amy')",
                                "('10.0.0.2', NULL)", "('10.0.0.1', 'ann')", "('10.0.0.2', 'bob')"})
            sql(std::string("INSERT INTO User1 (IP, NAME) VALUES ") + row, db);
        sql("DELETE FROM User1 WHERE NAME = 'other'; INSERT INTO User1 (IP, NAME) VALUES ('10.0.0.3', 'yan')", db);
        if (std::string(kind) == "migrated") sql(migrate, db);
        EXPECT_EQ(ipowner(db, "10.0.0.2 a b\n10.0.0.3 c d\n"), "zed 10.0.0.2 a b \nyan 10.0.0.3 c d \n");
        const std::string out = ipowner(db, many + "10.0.0.2 a b\n");
        EXPECT_TRUE(out.ends_with("\nzed 10.0.0.2 a b \n")) << out.substr(out.size() > 60 ? out.size() - 60 : 0);
    }
}

// pktsql records the same rows into the old tables, the new ones and the
// migrated ones; the migrated tables are the new ones, column for column.
TEST_F(Schema, PktsqlOnOldNewAndMigratedTables) {
    const std::string migrate = readme_block("migrate a database");
    const std::string columns = "SELECT D1,N1,IPS,IPD,N2,S1,PS,PD FROM Pack1 ORDER BY D1,N1,IPS,IPD,N2,S1,PS,PD";
    const std::string sample = testsupport::source_dir() + "/data/sample.pcap";
    std::string expected;
    for (const char* kind : {"new", "old", "migrated"}) {
        SCOPED_TRACE(kind);
        const std::string db = database(std::string("p") + kind, std::string(kind) != "new");
        if (std::string(kind) == "migrated") sql(migrate, db);
        const auto r = testsupport::run({bin("pktsql"), "-q", "-r", sample, db});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string rows = sql(columns, db);
        if (expected.empty()) expected = rows;
        EXPECT_NE(rows, "");
        EXPECT_EQ(rows, expected);
    }
    // Column for column and key for key, as information_schema lists them.
    const auto shape = [](const std::string& db) {
        return sql(
            "SELECT TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA"
            " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
            db +
            "' AND TABLE_NAME IN ('Pack1', 'User1') ORDER BY 1, 3;"
            "SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE"
            " FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
            db + "' AND TABLE_NAME IN ('Pack1', 'User1') ORDER BY 1, 2, 3");
    };
    EXPECT_EQ(shape(databases_[2]), shape(databases_[0]));
}

}  // namespace
