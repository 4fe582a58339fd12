// The lookup programs: arguments, start-up, one owner line per record, ending.
#include <cerrno>
#include <cstring>
#include <memory>

#include "db.h"
#include "owner.h"

namespace owner {

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

void say(const char* text) {
    std::fputs(text, stdout);
}

void usage(const Program& p, std::FILE* to) {
    std::fprintf(to, "Usage: %s DATABASE ADDRESS-LIST OUTPUT-FILE%s\n", p.name, p.host_names ? " TEMP-FILE" : "");
}

void help(const Program& p) {
    usage(p, stdout);
    std::printf(
        "Appends one owner line per line of ADDRESS-LIST to OUTPUT-FILE: the user name\n"
        "that table User1 of DATABASE registers for the line's first word (an address),\n"
        "then the line's first three words.\n");
    if (p.host_names)
        std::printf(
            "Then the host names that the `host` utility reports for the second word, with\n"
            "\" (Cannot find domain name)\" when it reports none and \" (?)\" when it reports\n"
            "several; its output passes through TEMP-FILE, which keeps the last one.\n");
    std::printf(
        "\n"
        "The database server, account and password come from the client option files\n"
        "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [%s]) or MYSQL_PWD.\n"
        "\n"
        "      --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "\n"
        "Exit status: 0 after the whole list, 1 on any failure.\n",
        p.name);
}

// Reports a failed file on standard error with the system's reason.
void file_error(const Program& p, const char* path) {
    std::fprintf(stderr, "%s: %s: %s\n", p.name, path, std::strerror(errno));
}

int lookup_list(const Program& p, const char* database, const char* list_path, const char* output_path,
                const char* temp_path) {
    db::Connection connection(p.name);
    if (!connection.connect()) {
        say("Cannot connect...\n");
        std::fprintf(stderr, "%s: %s\n", p.name, connection.error());
        return 1;
    }
    say("Yes!Connect!\n");
    if (!connection.select(database)) {
        std::printf("Cannot select...\n%s\n", connection.error());
        return 1;
    }
    say("YES! Select!\n");
    File list(std::fopen(list_path, "rb"));
    if (!list) {
        say("Cannot open file to read...\n");
        file_error(p, list_path);
        return 1;
    }
    File output(std::fopen(output_path, "ab"));
    if (!output) {
        say("Cannot open file to write...\n");
        file_error(p, output_path);
        return 1;
    }
    say("Begin...\n");

    db::Lookup lookup(connection, "SELECT NAME FROM User1 WHERE IP = ?");
    AddressListSplitter splitter;
    for (int c; (c = std::getc(list.get())) != EOF;) {
        if (!splitter.feed(static_cast<char>(c))) continue;
        const Record& record = splitter.record();
        if (!lookup.execute(record.words[0])) {
            std::printf("Cannot SELECT SQL...\n%s\n", lookup.error());
            return 1;
        }
        say("YES! SELECT SQL.\n");
        if (!lookup.store()) {
            say("Cannot store...\n");
            std::fprintf(stderr, "%s: %s\n", p.name, lookup.error());
            return 1;
        }
        say("Yes!Store!\n");
        say("QUERY:   ");
        std::string line = owner_line(lookup.first(), record);
        lookup.release();
        if (p.host_names) {
            if (!run_host(record.words[1], temp_path)) {
                file_error(p, temp_path);
                return 1;
            }
            append_host_names(temp_path, line, stdout);
        }
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), output.get()) != line.size()) {
            file_error(p, output_path);
            return 1;
        }
    }
    if (std::ferror(list.get())) {
        file_error(p, list_path);
        return 1;
    }
    list.reset();
    // A line that did not reach the disk is a failure, not a normal end.
    if (std::fclose(output.release()) != 0) {
        file_error(p, output_path);
        return 1;
    }
    return 0;
}

}  // namespace

int run(const Program& p, int argc, char** argv) {
    const int operands = p.host_names ? 4 : 3;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        help(p);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (pkttools) %s\n", p.name, PROJECT_VERSION);
        return 0;
    }
    if (argc != operands + 1) {
        std::fprintf(stderr, "%s: expected %d arguments, got %d\n", p.name, operands, argc - 1);
        usage(p, stderr);
        return 1;
    }
    int status = lookup_list(p, argv[1], argv[2], argv[3], p.host_names ? argv[4] : nullptr);
    if (status == 0) say("End of main!\n");
    return status;
}

}  // namespace owner
