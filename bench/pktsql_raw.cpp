// The round-trip floor for pktsql: the same INSERT statements, one per line of
// a file, sent one by one with mysql_real_query over one connection made with
// the same settings.
//   bench_pktsql_raw DATABASE STATEMENTS-FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "db.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATABASE STATEMENTS-FILE\n", argv[0]);
        return 1;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::perror(argv[2]);
        return 1;
    }
    db::Connection connection("pktsql");
    if (!connection.connect() || !connection.select(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[0], connection.error());
        return 1;
    }
    long failed = 0;
    for (std::string line; std::getline(in, line);)
        if (mysql_real_query(connection.handle(), line.data(), line.size()) != 0 && ++failed == 1)
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], line.c_str(), connection.error());
    if (failed) std::fprintf(stderr, "%s: %ld statements failed\n", argv[0], failed);
    return failed ? 1 : 0;
}
