// The lookup programs: arguments, start-up, one owner line per record, ending.
#include <cerrno>
#include <cstring>

#include "cli.h"
#include "db.h"
#include "owner.h"
#include "unique_file.h"

namespace owner {

namespace {

using common::UniqueFile;

struct Arguments {
    const char* database;
    const char* list;
    const char* output;
    const char* temp;  // ipownerdom only
};

struct Files {
    UniqueFile list, output;
};

void say(const char* text) {
    std::fputs(text, stdout);
}

// Reports a failed file on standard error with the system's reason.
void file_error(const Program& p, const char* path) {
    std::fprintf(stderr, "%s: %s: %s\n", p.name, path, std::strerror(errno));
}

cli::Program shell_of(const Program& p) {
    std::string description =
        "Appends one owner line per line of ADDRESS-LIST to OUTPUT-FILE: the user name\n"
        "that table User1 of DATABASE registers for the line's first word (an address),\n"
        "then the line's first three words.\n";
    if (p.host_names)
        description +=
            "Then the host names that the `host` utility reports for the second word, with\n"
            "\" (Cannot find domain name)\" when it reports none and \" (?)\" when it reports\n"
            "several; its output passes through TEMP-FILE, which keeps the last one.\n";
    description += std::string() +
                   "\n"
                   "The database server, account and password come from the client option files\n"
                   "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [" +
                   p.name +
                   "]) or MYSQL_PWD.\n"
                   "A database whose name begins with \"-\" follows \"--\".\n";
    return {p.name,
            {p.host_names ? "DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE" : "DATABASE ADDRESS-LIST OUTPUT-FILE"},
            description,
            {},
            "Exit status: 0 after the whole list, 1 on any failure.\n"};
}

std::optional<Arguments> parse_arguments(const Program& p, int argc, char** argv, int* status) {
    const cli::Program shell = shell_of(p);
    const auto operands = cli::parse(
        shell, argc, argv, [](int, const char*) { return true; }, status);
    if (!operands || !cli::expect_operands(shell, *operands, p.host_names ? 4 : 3, status)) return std::nullopt;
    const auto& o = *operands;
    return Arguments{o[0], o[1], o[2], p.host_names ? o[3] : nullptr};
}

// The address list first: when it cannot be opened, the output file is left
// untouched.
std::optional<Files> open_files(const Program& p, const Arguments& args) {
    UniqueFile list(std::fopen(args.list, "rb"));
    if (!list) {
        say("Cannot open file to read...\n");
        file_error(p, args.list);
        return std::nullopt;
    }
    UniqueFile output(std::fopen(args.output, "ab"));
    if (!output) {
        say("Cannot open file to write...\n");
        file_error(p, args.output);
        return std::nullopt;
    }
    return Files{std::move(list), std::move(output)};
}

// Query, store, fetch and release for word 1, with their console texts; the
// owner line in *line. False after a failure, reported.
bool look_up_name(const Program& p, db::Lookup& lookup, const Record& record, std::string* line) {
    if (!lookup.execute(record.words[0])) {
        std::printf("Cannot SELECT SQL...\n%s\n", lookup.error());
        return false;
    }
    say("YES! SELECT SQL.\n");
    if (!lookup.store()) {
        say("Cannot store...\n");
        std::fprintf(stderr, "%s: %s\n", p.name, lookup.error());
        return false;
    }
    say("Yes!Store!\n");
    say("QUERY:   ");
    *line = owner_line(lookup.first(), record);
    lookup.release();
    return true;
}

// The host names of word 2, through the temporary file. False when that
// file cannot be written, reported.
bool add_host_names(const Program& p, const Record& record, const char* temp_path, std::string* line) {
    if (!run_host(record.words[1], temp_path)) {
        file_error(p, temp_path);
        return false;
    }
    append_host_names(temp_path, *line, stdout);
    return true;
}

bool write_line(const Program& p, std::string line, std::FILE* output, const char* output_path) {
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), output) == line.size()) return true;
    file_error(p, output_path);
    return false;
}

// A list that could not be read to its end, or a line that did not reach
// the disk, is a failure, not a normal end.
bool close_files(const Program& p, Files& files, const Arguments& args) {
    if (std::ferror(files.list.get())) {
        file_error(p, args.list);
        return false;
    }
    files.list.reset();
    if (std::fclose(files.output.release()) != 0) {
        file_error(p, args.output);
        return false;
    }
    return true;
}

int lookup_list(const Program& p, const Arguments& args) {
    db::Connection connection(p.name);
    if (!db::start(connection, p.name, args.database)) return 1;
    std::optional<Files> files = open_files(p, args);
    if (!files) return 1;
    say("Begin...\n");

    db::Lookup lookup(connection, "SELECT NAME FROM User1 WHERE IP = ?");
    AddressListSplitter splitter;
    for (int c; (c = std::getc(files->list.get())) != EOF;) {
        if (!splitter.feed(static_cast<char>(c))) continue;
        const Record& record = splitter.record();
        std::string line;
        if (!look_up_name(p, lookup, record, &line)) return 1;
        if (p.host_names && !add_host_names(p, record, args.temp, &line)) return 1;
        if (!write_line(p, std::move(line), files->output.get(), args.output)) return 1;
    }
    return close_files(p, *files, args) ? 0 : 1;
}

}  // namespace

int run(const Program& p, int argc, char** argv) {
    int status = 0;
    const std::optional<Arguments> args = parse_arguments(p, argc, argv, &status);
    if (!args) return status;
    status = lookup_list(p, *args);
    if (status == 0) say("End of main!\n");
    return status;
}

}  // namespace owner
