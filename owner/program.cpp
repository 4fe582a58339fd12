// The lookup programs: arguments, start-up, the records from the list to the
// output file, ending.
//
// Records are read ahead of the one being written: their names are looked up
// in batches and (ipownerdom) their `host` runs started, up to -j at once.
// Each record's console texts, owner line and temporary file are produced in
// list order when its turn comes, exactly as if it were handled alone: a
// failure of the database, of a file or of `host` shows at the record where
// it would have shown one record after another.
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <ranges>
#include <filesystem>
#include <unordered_set>

#include "append_file.h"
#include "cli.h"
#include "db.h"
#include "owner.h"
#include "unique_file.h"

namespace owner {

namespace {

using common::UniqueFile;

constexpr long long kDefaultJobs = 8, kMaxJobs = 256;
// host waits 5 s for an answer and asks once more: a run still going after
// 15 s has hung.
constexpr long long kDefaultHostSeconds = 15, kMaxHostSeconds = 86400;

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
    std::chrono::seconds host_limit{kDefaultHostSeconds};
    bool quiet = false;  // -q: no console texts on standard output
};

struct Files {
    UniqueFile list, output;  // the list is read through a ListReader on its descriptor
};

// Standard output, or null under -q: where the console texts go.
std::FILE* console = stdout;

void say(const char* text) {
    if (console) std::fputs(text, console);
}

// A failure: its console text (when there is one) and "PROGRAM: message" on
// standard error, after what the console has shown so far.
void fail(const Program& p, const char* text, const std::string& message) {
    say(text);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", p.name, message.c_str());
}

// Reports a failed file on standard error with the system's reason.
void file_error(const Program& p, const char* path) {
    const int error = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", p.name, path, std::strerror(error));
}

// ---- stop signals ----
// SIGINT, SIGTERM, SIGHUP and SIGPIPE end the run after the record being
// written, so that every line in the output file is whole and every file of
// the host runs is removed.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop(int signal) {
    stop_signal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

bool catch_stop_signals(const Program& p) {
    struct sigaction action {};
    action.sa_handler = on_stop;
    action.sa_flags = SA_RESTART;  // calls under way finish; the loop looks at the flag between records
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        if (sigaction(signal, &action, nullptr) != 0) {
            std::fprintf(stderr, "%s: cannot catch SIG%s: %s\n", p.name, sigabbrev_np(signal), std::strerror(errno));
            return false;
        }
    return true;
}

// The stop signals, to block them while the flag is read before a wait.
sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

// ---- arguments ----
enum { kQuiet, kJobs, kHostSeconds };

const cli::Option kOptions[] = {
    {"quiet", 'q', nullptr, "no console texts (failures still on standard error)", kQuiet},
};
const cli::Option kHostOptions[] = {
    {"quiet", 'q', nullptr, "no console texts (failures still on standard error)", kQuiet},
    {"jobs", 'j', "N", "run up to N host lookups at once (default 8; 1: one at a time)", kJobs},
    {"host-seconds", 'w', "SECONDS", "end a host run after SECONDS (default 15; up to 86400)", kHostSeconds},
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
    std::span<const cli::Option> options = kOptions;
    if (p.host_names) options = kHostOptions;
    return {p.name,
            {p.host_names ? "DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE" : "DATABASE ADDRESS-LIST OUTPUT-FILE"},
            description,
            options,
            p.host_names ? "A host run still going at its time limit gets SIGTERM, and SIGKILL 2 seconds\n"
                           "later; its line is written with the names it printed.\n"
                           "\n"
                           "Exit status: 0 after the whole list, 1 on any failure (said on standard error),\n"
                           "when `host` cannot be started, is ended at its time limit or dies of a signal,\n"
                           "or after SIGINT, SIGTERM or SIGHUP (which end the run after the line being\n"
                           "written; a host run still going gets 2 more seconds).\n"
                         : "Exit status: 0 after the whole list, 1 on any failure (said on standard error),\n"
                           "or after SIGINT, SIGTERM or SIGHUP (which end the run after the line being\n"
                           "written).\n"};
}

std::optional<Arguments> parse_arguments(const Program& p, int argc, char** argv, int* status) {
    const cli::Program shell = shell_of(p);
    Arguments args{};
    const auto number = [&](const char* option, const char* text, long long max) {
        const auto n = cli::parse_number(text, 1, max);
        if (!n) std::fprintf(stderr, "%s: %s takes a number from 1 to %lld, not '%s'\n", p.name, option, max, text);
        return n;
    };
    const auto operands = cli::parse(
        shell, argc, argv,
        [&](int id, const char* text) {
            if (id == kQuiet) {
                args.quiet = true;
                return true;
            }
            if (id == kJobs) {
                const auto n = number("-j", text, kMaxJobs);
                if (n) args.jobs = static_cast<std::size_t>(*n);
                return n.has_value();
            }
            const auto n = number("-w", text, kMaxHostSeconds);
            if (n) args.host_limit = std::chrono::seconds(*n);
            return n.has_value();
        },
        status);
    if (!operands || !cli::expect_operands(shell, *operands, p.host_names ? 4 : 3, status)) return std::nullopt;
    const auto& o = *operands;
    args.database = o[0];
    args.list = o[1];
    args.output = o[2];
    args.temp = p.host_names ? o[3] : nullptr;
    return args;
}

// The address list first: when it cannot be opened, the output file is left
// untouched.
std::optional<Files> open_files(const Program& p, const Arguments& args) {
    UniqueFile list(std::fopen(args.list, "rbe"));
    if (!list) {
        const int error = errno;
        fail(p, "Cannot open file to read...\n", std::string(args.list) + ": " + std::strerror(error));
        return std::nullopt;
    }
    // As the recorders open their logs: never through a symlink planted by another user.
    common::Opened opened = common::open_for_append(AT_FDCWD, args.output);
    UniqueFile output(opened.file ? fdopen(opened.file.get(), "ab") : nullptr);
    if (output) opened.file.release();
    if (!output) {
        if (opened.file) opened.error = std::strerror(errno);
        fail(p, "Cannot open file to write...\n", std::string(args.output) + ": " + opened.error);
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
    ~ListRun() { end_hosts(); }
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    // From "Begin..." to "End of main!"; the exit status.
    int run();

private:
    enum class Step { written, failed, stopped };

    bool read_record(bool wait);
    bool read_ahead() { return ahead_.size() < kMaxAhead && ahead_bytes_ < kMaxAheadBytes && read_record(false); }
    std::size_t window() const { return std::min(ahead_.size(), 2 * args_.jobs); }
    // The records that may hold a host run: the first of the window.
    auto hosts() {
        // A plain pair of iterators: clang 14 cannot take libstdc++ 12's
        // std::ranges::subrange over a deque's iterators.
        struct Window {
            std::deque<Pending>::iterator from, to;
            auto begin() const { return from; }
            auto end() const { return to; }
        };
        return Window{ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(window())};
    }
    void look_up_names();
    void start_hosts();
    void reap();
    void wait_for_hosts();
    void end_hosts();
    void report_host(const Pending& r);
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
    reap();
    for (std::size_t i = 0; !stop_signal && running_ < args_.jobs && i < 2 * args_.jobs; ++i) {
        if (i == ahead_.size() && !read_ahead()) break;
        Pending& r = ahead_[i];
        if (r.host) continue;
        r.host = std::make_unique<HostRun>(r.record.words[1], host_prefix_, args_.host_limit);
        if (r.host->running()) ++running_;
    }
}

// Reaps the host runs that have ended.
void ListRun::reap() {
    for (;;) {
        int status;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0 && errno == ECHILD) {  // reaped elsewhere: nothing is left to wait for
            for (Pending& r : hosts())
                if (r.host && r.host->running()) r.host->ended(0);
            running_ = 0;
        }
        if (pid <= 0) return;
        for (Pending& r : hosts())
            if (r.host && r.host->pid() == pid) {
                r.host->ended(status);
                --running_;
                break;
            }
    }
}

// Waits until a host run ends, a run's deadline comes or a signal arrives;
// then reaps and enforces the deadlines. After a stop signal every run has
// at most HostRun::kGrace more before it is ended, so a stop is never held
// up by a host that hangs.
void ListRun::wait_for_hosts() {
    // The stop signals stay blocked from the look at the flag until ppoll
    // waits, so one that comes in between still ends the wait.
    const sigset_t stops = stop_set();
    sigset_t unblocked;
    if (sigprocmask(SIG_BLOCK, &stops, &unblocked) != 0) sigemptyset(&unblocked);
    const auto now = HostRun::Clock::now();
    auto deadline = HostRun::Clock::time_point::max();
    std::vector<pollfd> ended;
    for (Pending& r : hosts()) {
        if (!r.host || !r.host->running()) continue;
        if (stop_signal) r.host->hurry(now + HostRun::kGrace);
        deadline = std::min(deadline, r.host->deadline());
        ended.push_back({r.host->pidfd(), POLLIN, 0});
    }
    if (!ended.empty()) {
        // A run without a pidfd is looked at every 50 ms; after SIGKILL there is no deadline.
        const bool blind = std::any_of(ended.begin(), ended.end(), [](const pollfd& e) { return e.fd < 0; });
        auto wait = std::chrono::milliseconds(50);
        if (deadline != HostRun::Clock::time_point::max()) {
            // Rounded up to a whole millisecond, so that the deadline has passed when ppoll returns.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, {}));
            wait = blind ? std::min(left, wait) : left;
        }
        const timespec timeout{static_cast<time_t>(wait.count() / 1000),
                               static_cast<long>(wait.count() % 1000) * 1000000};
        const bool forever = deadline == HostRun::Clock::time_point::max() && !blind;
        ppoll(ended.data(), ended.size(), forever ? nullptr : &timeout,
              &unblocked);  // EINTR: a signal; looked at on the next call
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    reap();
    const auto later = HostRun::Clock::now();
    for (Pending& r : hosts())
        if (r.host) r.host->enforce(later);
}

// Ends every host run still going at the program's end, all at once:
// SIGTERM, kGrace to end, then SIGKILL.
void ListRun::end_hosts() {
    const auto now = HostRun::Clock::now();
    for (Pending& r : hosts())
        if (r.host && r.host->running()) {
            r.host->hurry(now);
            r.host->enforce(now);
        }
    const auto running = [this] {
        const auto h = hosts();
        return std::any_of(h.begin(), h.end(), [](const Pending& r) { return r.host && r.host->running(); });
    };
    while (running()) wait_for_hosts();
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
            wait_for_hosts();
            start_hosts();
        }
        if (r.host->file_error()) {
            errno = r.host->file_error();
            file_error(p_, args_.temp);
            return Step::failed;
        }
        std::fflush(stdout);  // host's own messages come where it would have run
        r.host->show_errors();
        // A stop from the terminal ends host too: its output is not whole.
        if (stop_signal && (r.host->end_signal() || r.host->timed_out())) return Step::stopped;
        report_host(r);
        append_host_names(r.host->output_path().c_str(), line, console);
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

// A host run that did not end by itself makes the exit status 1; its line
// is still written, with the names it printed.
void ListRun::report_host(const Pending& r) {
    const HostRun& host = *r.host;
    if (host.start_error())
        std::fprintf(stderr, "%s: record %zu: cannot run host: %s\n", p_.name, r.number,
                     std::strerror(host.start_error()));
    else if (host.timed_out())
        std::fprintf(stderr, "%s: record %zu: host still running after its time limit (%lld s): ended by SIG%s\n",
                     p_.name, r.number, static_cast<long long>(args_.host_limit.count()),
                     sigabbrev_np(host.timed_out()));
    else if (host.end_signal())
        std::fprintf(stderr, "%s: record %zu: host died of SIG%s\n", p_.name, r.number,
                     sigabbrev_np(host.end_signal()));
    else
        return;
    host_failed_ = true;
}

// Query, store, fetch and release for word 1 alone, with their console
// texts; the owner line in *line. False after a failure, reported.
bool ListRun::look_up_alone(const Record& record, std::string* line) {
    if (!alone_.execute(record.words[0])) {
        fail(p_, ("Cannot SELECT SQL...\n" + std::string(alone_.error()) + "\n").c_str(), alone_.error());
        return false;
    }
    say("YES! SELECT SQL.\n");
    if (!alone_.store()) {
        fail(p_, "Cannot store...\n", alone_.error());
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

// Connect and select, with their console texts.
bool start(const Program& p, db::Connection& connection, const char* database) {
    if (!connection.connect()) {
        fail(p, "Cannot connect...\n", connection.error());
        return false;
    }
    say("Yes!Connect!\n");
    if (!connection.select(database)) {
        fail(p, ("Cannot select...\n" + std::string(connection.error()) + "\n").c_str(), connection.error());
        return false;
    }
    say("YES! Select!\n");
    return true;
}

int lookup_list(const Program& p, const Arguments& args) {
    db::Connection connection(p.name);
    if (!start(p, connection, args.database)) return 1;
    std::optional<Files> files = open_files(p, args);
    if (!files) return 1;
    return ListRun(p, args, connection, std::move(*files)).run();
}

}  // namespace

int run(const Program& p, int argc, char** argv) {
    int status = 0;
    const std::optional<Arguments> args = parse_arguments(p, argc, argv, &status);
    if (!args) return status;
    if (args->quiet) console = nullptr;
    if (!catch_stop_signals(p)) return 1;
    try {
        return lookup_list(p, *args);
    } catch (const std::exception& e) {  // out of memory: the host runs are still ended and their files removed
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", p.name, e.what());
        return 1;
    }
}

}  // namespace owner
