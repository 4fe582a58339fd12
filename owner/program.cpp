// The lookup programs: arguments, start-up, the records from the list to the
// output file, ending.
//
// Records are read ahead of the one being written: their names are looked up
// in batches and (ipownerdom) their `host` runs started, up to -j at once.
// Each record's console texts, owner line and temporary file are produced in
// list order when its turn comes, exactly as if it were handled alone: a
// failure of the database, of a file or of `host` shows at the record where
// it would have shown one record after another.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <unordered_set>

#include "cli.h"
#include "db.h"
#include "owner.h"
#include "unique_file.h"

namespace owner {

namespace {

using common::UniqueFile;

constexpr long long kDefaultJobs = 8, kMaxJobs = 256;

// Records waiting ahead of the one being written, at most, and the bytes of
// their words: bounds for a list of one address repeated, or of huge words.
constexpr std::size_t kMaxAhead = 10000, kMaxAheadBytes = 4 << 20;
// Bytes of addresses in one batch statement, well below the server's default
// max_allowed_packet (16 MiB); with a smaller setting the batch is refused
// and its records are looked up alone.
constexpr std::size_t kMaxBatchBytes = 1 << 20;

struct Arguments {
    const char* database;
    const char* list;
    const char* output;
    const char* temp;  // ipownerdom only
    std::size_t jobs = kDefaultJobs;
};

struct Files {
    UniqueFile list, output;  // the list is read through a ListReader on its descriptor
};

void say(const char* text) {
    std::fputs(text, stdout);
}

// Reports a failed file on standard error with the system's reason.
void file_error(const Program& p, const char* path) {
    std::fprintf(stderr, "%s: %s: %s\n", p.name, path, std::strerror(errno));
}

// ---- stop signals ----
// SIGINT, SIGTERM, SIGHUP and SIGPIPE end the run after the record being
// written, so that every line in the output file is whole and every file of
// the host runs is removed.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop(int signal) {
    stop_signal = signal;
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    action.sa_flags = SA_RESTART;  // calls under way finish; the loop looks at the flag between records
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

// ---- arguments ----
enum { kJobs };

const cli::Option kHostOptions[] = {
    {"jobs", 'j', "N", "run up to N host lookups at once (default 8; 1: one at a time)", kJobs},
};

cli::Program shell_of(const Program& p) {
    std::string description =
        "Appends one owner line per line of ADDRESS-LIST to OUTPUT-FILE: the user name\n"
        "that table User1 of DATABASE registers for the line's first word (an address),\n"
        "then the line's first three words. A CR before a line's LF is dropped.\n";
    if (p.host_names)
        description +=
            "Then the host names that the `host` utility reports for the second word, with\n"
            "\" (Cannot find domain name)\" when it reports none and \" (?)\" when it reports\n"
            "several; its output passes through TEMP-FILE, which keeps the last one. The\n"
            "lookups run side by side; the lines, the console and TEMP-FILE are as if they\n"
            "ran one after another.\n";
    description += std::string() +
                   "\n"
                   "The database server, account and password come from the client option files\n"
                   "(/etc/mysql/my.cnf, ~/.my.cnf; groups [client] and [" +
                   p.name +
                   "]) or MYSQL_PWD.\n"
                   "A database whose name begins with \"-\" follows \"--\".\n";
    std::span<const cli::Option> options;
    if (p.host_names) options = kHostOptions;
    return {p.name,
            {p.host_names ? "DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE" : "DATABASE ADDRESS-LIST OUTPUT-FILE"},
            description,
            options,
            p.host_names ? "Exit status: 0 after the whole list, 1 on any failure, when `host` cannot be\n"
                           "started, or after SIGINT, SIGTERM or SIGHUP (which end the run after the line\n"
                           "being written).\n"
                         : "Exit status: 0 after the whole list, 1 on any failure, or after SIGINT, SIGTERM\n"
                           "or SIGHUP (which end the run after the line being written).\n"};
}

std::optional<Arguments> parse_arguments(const Program& p, int argc, char** argv, int* status) {
    const cli::Program shell = shell_of(p);
    std::size_t jobs = kDefaultJobs;
    const auto operands = cli::parse(
        shell, argc, argv,
        [&](int, const char* text) {
            const auto n = cli::parse_number(text, 1, kMaxJobs);
            if (!n) std::fprintf(stderr, "%s: -j takes a number from 1 to %lld, not '%s'\n", p.name, kMaxJobs, text);
            jobs = n.value_or(0);
            return n.has_value();
        },
        status);
    if (!operands || !cli::expect_operands(shell, *operands, p.host_names ? 4 : 3, status)) return std::nullopt;
    const auto& o = *operands;
    return Arguments{o[0], o[1], o[2], p.host_names ? o[3] : nullptr, jobs};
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

// Where the host runs put their files: beside the temporary file.
std::string host_file_prefix(const Program& p, const char* temp) {
    std::filesystem::path folder = std::filesystem::path(temp).parent_path();
    if (folder.empty()) folder = ".";
    // Appended piece by piece: "." + std::string(...) trips GCC 12 -O3 -Wrestrict.
    std::string file = ".";
    file += p.name;
    file += '.';
    return (folder / file).string();
}

// ---- the records on their way ----
struct Pending {
    Record record;
    std::size_t number = 0;  // its line of the list, from 1
    enum class Name { unknown, known, alone } name = Name::unknown;
    std::optional<std::string> registered;  // known: what the batch found
    std::unique_ptr<HostRun> host;
};

std::size_t bytes_of(const Record& r) {
    return r.words[0].size() + r.words[1].size() + r.words[2].size();
}

class ListRun {
public:
    ListRun(const Program& p, const Arguments& args, db::Connection& connection, Files files)
        : p_(p),
          args_(args),
          files_(std::move(files)),
          alone_(connection, "SELECT NAME FROM User1 WHERE IP = ?"),
          batch_(connection),
          host_prefix_(p.host_names ? host_file_prefix(p, args.temp) : ""),
          reader_(fileno(files_.list.get())) {}

    // From "Begin..." to "End of main!"; the exit status.
    int run();

private:
    enum class Step { written, failed, stopped };

    bool read_record(bool wait);
    bool read_ahead() { return ahead_.size() < kMaxAhead && ahead_bytes_ < kMaxAheadBytes && read_record(false); }
    std::size_t window() const { return std::min(ahead_.size(), 2 * args_.jobs); }
    void look_up_names();
    void start_hosts();
    void reap(bool wait);
    Step write_front();
    bool look_up_alone(const Record& record, std::string* line);
    bool close_files();
    int stopped();

    const Program& p_;
    const Arguments& args_;
    Files files_;
    db::Lookup alone_;
    NameBatch batch_;
    const std::string host_prefix_;
    ListReader reader_;
    AddressListSplitter splitter_;
    std::deque<Pending> ahead_;  // the record being written first
    std::size_t ahead_bytes_ = 0, records_read_ = 0, written_ = 0, running_ = 0;
    bool host_failed_ = false;
};

int ListRun::run() {
    say("Begin...\n");
    for (;;) {
        if (stop_signal) return stopped();
        if (ahead_.empty() && !read_record(true)) {
            if (reader_.at_end() || reader_.error()) break;
            continue;  // a signal during the wait for more of the list
        }
        if (ahead_.front().name == Pending::Name::unknown) look_up_names();
        start_hosts();
        const Step step = write_front();
        if (step == Step::failed) return 1;
        if (step == Step::stopped) return stopped();
    }
    if (stop_signal) return stopped();  // during the last record: still a stop, not a normal end
    if (!close_files()) return 1;
    say("End of main!\n");
    return host_failed_ ? 1 : 0;
}

// One more record at the back. False at the end of the list, after a read
// error or a signal, and (without wait) when the rest of a record has not
// come yet: the splitter keeps what has.
bool ListRun::read_record(bool wait) {
    for (char c; (wait || reader_.ready()) && reader_.next(c);) {
        if (!splitter_.feed(c)) continue;
        Pending& r = ahead_.emplace_back();
        r.record = splitter_.record();
        r.number = ++records_read_;
        ahead_bytes_ += bytes_of(r.record);
        return true;
    }
    return false;
}

// The names of the records from the front on, as far as one batch goes:
// kMaxAddresses distinct addresses (or fewer, see the bounds above). When
// the batch fails, each of its records is looked up alone at its turn, so a
// failure is reported by the record's own query, where it would have been.
void ListRun::look_up_names() {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> addresses;
    std::size_t covered = 0, bytes = 0;
    if (p_.batch > 1) {
        for (std::size_t i = 0; i < ahead_.size() || read_ahead(); ++i) {
            const std::string& address = ahead_[i].record.words[0];
            if (!seen.contains(address)) {
                if (addresses.size() == std::min(p_.batch, NameBatch::kMaxAddresses)) break;
                if (!addresses.empty() && bytes + address.size() > kMaxBatchBytes) break;
                seen.insert(address);
                addresses.push_back(address);
                bytes += address.size();
            }
            covered = i + 1;
        }
    }
    const bool found = !addresses.empty() && batch_.look_up(addresses);
    for (std::size_t i = 0; i < std::max<std::size_t>(covered, 1); ++i) {
        Pending& r = ahead_[i];
        r.name = found ? Pending::Name::known : Pending::Name::alone;
        if (found) r.registered = batch_.name_of(r.record.words[0]);
    }
}

// Host runs for the first records without one, while fewer than -j run;
// at most twice -j records ahead hold their files.
void ListRun::start_hosts() {
    if (!p_.host_names) return;
    reap(false);
    for (std::size_t i = 0; running_ < args_.jobs && i < 2 * args_.jobs; ++i) {
        if (i == ahead_.size() && !read_ahead()) break;
        Pending& r = ahead_[i];
        if (r.host) continue;
        r.host = std::make_unique<HostRun>(r.record.words[1], host_prefix_);
        if (r.host->running()) ++running_;
    }
}

// Reaps ended host runs: all that have ended, or (wait) at least one.
void ListRun::reap(bool wait) {
    for (;;) {
        int status;
        const pid_t pid = waitpid(-1, &status, wait ? 0 : WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0 && errno == ECHILD) {  // reaped elsewhere: nothing is left to wait for
            for (std::size_t i = 0; i < window(); ++i)
                if (ahead_[i].host && ahead_[i].host->running()) ahead_[i].host->ended(0);
            running_ = 0;
        }
        if (pid <= 0) return;
        for (std::size_t i = 0; i < window(); ++i)
            if (ahead_[i].host && ahead_[i].host->pid() == pid) {
                ahead_[i].host->ended(status);
                --running_;
                break;
            }
        wait = false;
    }
}

// The record at the front, whole: console texts, host names, owner line,
// temporary file.
ListRun::Step ListRun::write_front() {
    Pending& r = ahead_.front();
    std::string line;
    if (r.name == Pending::Name::alone) {
        if (!look_up_alone(r.record, &line)) return Step::failed;
    } else {
        say("YES! SELECT SQL.\nYes!Store!\nQUERY:   ");
        line = owner_line(r.registered, r.record);
    }
    if (p_.host_names) {
        while (r.host->running()) {
            reap(true);
            start_hosts();
        }
        if (r.host->file_error()) {
            errno = r.host->file_error();
            file_error(p_, args_.temp);
            return Step::failed;
        }
        std::fflush(stdout);  // host's own messages come where it would have run
        r.host->show_errors();
        if (r.host->start_error()) {
            std::fprintf(stderr, "%s: record %zu: cannot run host: %s\n", p_.name, r.number,
                         std::strerror(r.host->start_error()));
            host_failed_ = true;
        }
        // A stop from the terminal ends host too: its output is not whole.
        if (stop_signal && r.host->end_signal()) return Step::stopped;
        append_host_names(r.host->output_path().c_str(), line, stdout);
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), files_.output.get()) != line.size()) {
        file_error(p_, args_.output);
        return Step::failed;
    }
    if (p_.host_names && !r.host->put_output(args_.temp)) {
        file_error(p_, args_.temp);
        return Step::failed;
    }
    ahead_bytes_ -= bytes_of(r.record);
    ahead_.pop_front();
    ++written_;
    return Step::written;
}

// Query, store, fetch and release for word 1 alone, with their console
// texts; the owner line in *line. False after a failure, reported.
bool ListRun::look_up_alone(const Record& record, std::string* line) {
    if (!alone_.execute(record.words[0])) {
        std::printf("Cannot SELECT SQL...\n%s\n", alone_.error());
        return false;
    }
    say("YES! SELECT SQL.\n");
    if (!alone_.store()) {
        say("Cannot store...\n");
        std::fprintf(stderr, "%s: %s\n", p_.name, alone_.error());
        return false;
    }
    say("Yes!Store!\n");
    say("QUERY:   ");
    *line = owner_line(alone_.first(), record);
    alone_.release();
    return true;
}

// A list that could not be read to its end, or a line that did not reach
// the disk, is a failure, not a normal end.
bool ListRun::close_files() {
    if (reader_.error()) {
        errno = reader_.error();
        file_error(p_, args_.list);
        return false;
    }
    files_.list.reset();
    if (std::fclose(files_.output.release()) != 0) {
        file_error(p_, args_.output);
        return false;
    }
    return true;
}

int ListRun::stopped() {
    if (std::fclose(files_.output.release()) != 0) file_error(p_, args_.output);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: stopped by SIG%s; %zu records written\n", p_.name, sigabbrev_np(stop_signal), written_);
    return 1;
}

int lookup_list(const Program& p, const Arguments& args) {
    db::Connection connection(p.name);
    if (!db::start(connection, p.name, args.database)) return 1;
    std::optional<Files> files = open_files(p, args);
    if (!files) return 1;
    return ListRun(p, args, connection, std::move(*files)).run();
}

}  // namespace

int run(const Program& p, int argc, char** argv) {
    int status = 0;
    const std::optional<Arguments> args = parse_arguments(p, argc, argv, &status);
    if (!args) return status;
    catch_stop_signals();
    try {
        return lookup_list(p, *args);
    } catch (const std::exception& e) {  // out of memory: the host runs are still ended and their files removed
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", p.name, e.what());
        return 1;
    }
}

}  // namespace owner
