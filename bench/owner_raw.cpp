// Reference for the ipowner comparison: the same lookups written directly
// against the client library, with no console messages.
//   bench_owner_raw DATABASE ADDRESS-LIST OUTPUT-FILE
// One SELECT per line of the list (its first word, escaped), one line out.
#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_owner_raw DATABASE ADDRESS-LIST OUTPUT-FILE\n");
        return 1;
    }
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_READ_DEFAULT_GROUP, "bench_owner_raw");
    if (!mysql_real_connect(m, nullptr, nullptr, nullptr, argv[1], 0, nullptr, 0)) {
        std::fprintf(stderr, "%s\n", mysql_error(m));
        return 1;
    }
    std::FILE* in = std::fopen(argv[2], "rb");
    std::FILE* out = std::fopen(argv[3], "ab");
    if (!in || !out) return 1;
    char line[1024];
    std::string query;
    while (std::fgets(line, sizeof line, in)) {
        std::string address(line, std::strcspn(line, " \t\n"));
        std::string escaped(2 * address.size() + 1, '\0');
        escaped.resize(mysql_real_escape_string(m, escaped.data(), address.data(), address.size()));
        query = "SELECT NAME FROM User1 WHERE IP = '" + escaped + "'";
        if (mysql_real_query(m, query.data(), query.size()) != 0) return 1;
        MYSQL_RES* result = mysql_store_result(m);
        if (!result) return 1;
        MYSQL_ROW row = mysql_fetch_row(result);
        std::fprintf(out, "%s %s\n", row && row[0] ? row[0] : "", address.c_str());
        mysql_free_result(result);
    }
    std::fclose(in);
    std::fclose(out);
    mysql_close(m);
    return 0;
}
