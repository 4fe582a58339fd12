// The floors for pktsql, over one connection made with the same settings:
//   bench_pktsql_raw DATABASE STATEMENTS-FILE          one INSERT per round trip
//   bench_pktsql_raw --array DATABASE STATEMENTS-FILE  the same rows, 1,000 at a time
//                                                      through one prepared INSERT
//                                                      with array binding
// STATEMENTS-FILE holds one INSERT INTO Pack1 statement per line, as
// bench_capture_gen --lan writes them; the array loop first reads the rows'
// values back from them, and lets each execute commit on its own. Prints the
// seconds from the first insert to the end of the last one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db.h"

namespace {

// One row, bound row-wise: each field and its length at the same offset in the next row.
struct Row {
    char text[6][16];  // D1, IPS, IPD, S1, PS, PD
    unsigned long length[6];
    int number[2];  // N1, N2
};

// The values of "INSERT ... VALUES ('D1',N1,'IPS','IPD',N2,'S1','PS','PD')".
bool parse(const std::string& statement, Row& row) {
    const std::size_t open = statement.find("VALUES (");
    if (open == std::string::npos) return false;
    std::vector<std::string> values;
    std::string value;
    for (std::size_t i = open + 8; i < statement.size() && statement[i] != ')'; ++i) {
        if (statement[i] == ',') {
            values.push_back(value);
            value.clear();
        } else if (statement[i] != '\'') {
            value += statement[i];
        }
    }
    values.push_back(value);
    if (values.size() != 8) return false;
    const int texts[6] = {0, 2, 3, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
        std::snprintf(row.text[i], sizeof row.text[i], "%s", values[texts[i]].c_str());
        row.length[i] = std::strlen(row.text[i]);
    }
    row.number[0] = std::stoi(values[1]);
    row.number[1] = std::stoi(values[4]);
    return true;
}

using Clock = std::chrono::steady_clock;

void print_seconds(Clock::time_point start) {
    std::printf("%.3f\n", std::chrono::duration<double>(Clock::now() - start).count());
}

int one_by_one(db::Connection& c, std::ifstream& in, const char* program) {
    long failed = 0;
    const auto start = Clock::now();
    for (std::string line; std::getline(in, line);)
        if (mysql_real_query(c.handle(), line.data(), line.size()) != 0 && ++failed == 1)
            std::fprintf(stderr, "%s: %s: %s\n", program, line.c_str(), c.error());
    print_seconds(start);
    if (failed) std::fprintf(stderr, "%s: %ld statements failed\n", program, failed);
    return failed ? 1 : 0;
}

int in_arrays(db::Connection& c, std::ifstream& in, const char* program) {
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (!parse(line, rows.emplace_back())) {
            std::fprintf(stderr, "%s: not a statement of Pack1: %s\n", program, line.c_str());
            return 1;
        }
    }
    struct Close {
        void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
    };
    std::unique_ptr<MYSQL_STMT, Close> stmt(mysql_stmt_init(c.handle()));
    const char* insert = "INSERT INTO Pack1 (D1,N1,IPS,IPD,N2,S1,PS,PD) VALUES (?,?,?,?,?,?,?,?)";
    if (!stmt || mysql_stmt_prepare(stmt.get(), insert, std::strlen(insert)) != 0) {
        std::fprintf(stderr, "%s: %s\n", program, stmt ? mysql_stmt_error(stmt.get()) : c.error());
        return 1;
    }
    constexpr std::size_t kBatch = 1000;
    const auto start = Clock::now();
    for (std::size_t from = 0; from < rows.size(); from += kBatch) {
        Row& r = rows[from];
        MYSQL_BIND bind[8];
        std::memset(bind, 0, sizeof bind);
        const int columns[8] = {0, -1, 1, 2, -2, 3, 4, 5};  // texts by index, numbers as -1 - index
        for (int i = 0; i < 8; ++i) {
            if (columns[i] >= 0) {
                bind[i].buffer_type = MYSQL_TYPE_STRING;
                bind[i].buffer = r.text[columns[i]];
                bind[i].length = &r.length[columns[i]];
            } else {
                bind[i].buffer_type = MYSQL_TYPE_LONG;
                bind[i].buffer = &r.number[-1 - columns[i]];
            }
        }
        unsigned int size = static_cast<unsigned int>(std::min(kBatch, rows.size() - from));
        std::size_t row_size = sizeof(Row);
        if (mysql_stmt_attr_set(stmt.get(), STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
            mysql_stmt_attr_set(stmt.get(), STMT_ATTR_ROW_SIZE, &row_size) != 0 ||
            mysql_stmt_bind_param(stmt.get(), bind) != 0 || mysql_stmt_execute(stmt.get()) != 0) {
            std::fprintf(stderr, "%s: %s\n", program, mysql_stmt_error(stmt.get()));
            return 1;
        }
    }
    print_seconds(start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool array = argc == 4 && std::strcmp(argv[1], "--array") == 0;
    if (argc != 3 && !array) {
        std::fprintf(stderr, "usage: %s [--array] DATABASE STATEMENTS-FILE\n", argv[0]);
        return 1;
    }
    std::ifstream in(argv[argc - 1]);
    if (!in) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    db::Connection connection("pktsql");
    if (!connection.connect() || !connection.select(argv[argc - 2])) {
        std::fprintf(stderr, "%s: %s\n", argv[0], connection.error());
        return 1;
    }
    return array ? in_arrays(connection, in, argv[0]) : one_by_one(connection, in, argv[0]);
}
