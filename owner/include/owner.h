// owner: the address-list lookup shared by ipowner and ipownerdom.
//
// An address list is read byte by byte; each line feed ends a record of up to
// three words. For every record the user registered in table User1 for word
// 1 is looked up, and one owner line is appended to the output file. With
// host names on (ipownerdom), the names that the `host` utility reports for
// word 2 follow on the line.
//
// The work is done ahead of the writing: the names of the coming records in
// one query per batch, the `host` runs of several records at once. What a
// record shows on the console and in the files is produced only when its
// turn comes, in list order, so it is the same as one record after another.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db.h"
#include "unique_fd.h"

namespace owner {

// ---- address-list reader ----
// The list's bytes through a buffer of its own. A list that is not a regular
// file (a pipe, a FIFO, a terminal) is taken as its bytes arrive: ready()
// tells whether a byte can be had without waiting, and a wait for input ends
// early when a signal arrives, so that a stop is never held up by a quiet
// writer.
class ListReader {
public:
    explicit ListReader(int fd);  // not owned

    // Puts the next byte in c. False at the end of the list, on a read
    // error (error() then holds its errno value), or when a signal arrived
    // during the wait (error() 0: calling again goes on waiting).
    bool next(char& c);
    bool ready();  // the next byte, or the end, is there without waiting
    bool at_end() const { return at_end_ && begin_ == end_; }
    int error() const { return error_; }

private:
    bool fill(bool wait);

    int fd_;
    bool regular_;
    char buffer_[65536];
    std::size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
    int error_ = 0;
};

// ---- address-list splitter ----
// Words are separated by runs of blanks and tabs; a leading blank or tab ends
// an empty word 1. Every other byte belongs to a word, except one CR right
// before the line feed (a list with CR LF line ends). Words beyond the third
// are ignored; words have no length limit.
struct Record {
    std::string words[3];
};

class AddressListSplitter {
public:
    // Takes the next byte; true when it was a line feed that completed a
    // record, which record() then holds until the next call. Bytes after the
    // last line feed form no record.
    bool feed(char c);
    const Record& record() const { return record_; }

private:
    Record record_;
    int slot_ = 0;         // 3: past the third word
    char previous_ = '0';  // the start of the list behaves like a line start
    bool complete_ = false;
};

// ---- owner line ----
// "NAME w1 w2 w3 " when a name is registered, else "w1 w2 w3 " (no line feed).
std::string owner_line(const std::optional<std::string>& name, const Record& record);

// ---- registered names ----
// The name of an address is the NAME of the first row that
//   SELECT NAME FROM User1 WHERE IP = ?
// returns for it (nullopt: no row, or NULL). Many addresses are looked up in
// one statement, SELECT IP, NAME FROM User1 WHERE IP IN (?, ...), prepared
// once for each of a few sizes; it returns the rows of one address in the
// same order as the single statement (names.cpp says why).
class NameBatch {
public:
    static constexpr std::size_t kMaxAddresses = 1000;

    explicit NameBatch(db::Connection& connection);
    ~NameBatch();

    // Looks up up to kMaxAddresses distinct addresses. False when the server
    // refuses the statement, its result cannot be read, or column IP is not
    // compared byte for byte (then rows cannot be matched to addresses here).
    bool look_up(std::span<const std::string_view> addresses);
    // After a successful look_up, for one of its addresses.
    std::optional<std::string> name_of(const std::string& address) const;

private:
    db::Connection& connection_;
    std::unordered_map<std::size_t, std::unique_ptr<db::Statement>> statements_;  // by number of parameters
    std::unordered_map<std::string, std::optional<std::string>> names_;           // the first row's NAME
};

// ---- host names ----
// One run of `host -- WORD` (found on PATH, no shell) for one record, started
// at once with only descriptors 0-2. Its standard output and standard error
// go to files of its own, created exclusively (O_EXCL, mode 0600) in the
// folder of the temporary file and removed with the run unless the output
// was put in place. Nothing of it reaches the console until show_errors()
// replays it.
//
// A run has a time limit: after it, enforce() sends SIGTERM, and SIGKILL
// when the run is still there kGrace later. The runs are waited for through
// their pidfds, so that a wait can also end at a deadline or a signal.
class HostRun {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kGrace{2};  // from SIGTERM to SIGKILL

    // prefix: the files' path up to six random characters (in the temporary
    // file's folder). Failures are kept for the record's turn.
    HostRun(const std::string& word, const std::string& prefix, std::chrono::seconds limit);
    ~HostRun();  // kills a host still running (SIGKILL) and reaps it, removes the files
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    pid_t pid() const { return pid_; }  // -1 when not running
    int pidfd() const { return pidfd_.get(); }  // readable once the process has ended; -1 none
    bool running() const { return pid_ > 0; }
    void ended(int wait_status);  // its process has been reaped with that status

    // When enforce() acts next.
    Clock::time_point deadline() const { return deadline_; }
    // Brings the deadline forward to at most `at` (a stop: no run keeps the program).
    void hurry(Clock::time_point at);
    // At or after the deadline: SIGTERM, then (kGrace later) SIGKILL.
    void enforce(Clock::time_point now);

    // After the run: the files could not be created (errno value; 0: they were).
    int file_error() const { return file_error_; }
    // host could not be started (errno value; 0: it was).
    int start_error() const { return start_error_; }
    // host was ended by that signal (0: it ended by itself or never ran).
    int end_signal() const { return end_signal_; }
    // It was still running at its deadline and was ended by enforce().
    bool timed_out() const { return timed_out_; }
    const std::string& output_path() const { return output_.path; }

    // Copies what host wrote on standard error to stderr.
    void show_errors() const;
    // Moves the output file over path (a rename: never written through a
    // symlink, and whole at any moment). Sets errno and returns false on failure.
    bool put_output(const char* path);

private:
    struct File {
        std::string path;  // empty: none
        ~File();
    };
    File output_, errors_;
    pid_t pid_ = -1;
    common::UniqueFd pidfd_;
    Clock::time_point deadline_;
    int signals_sent_ = 0;  // 1: SIGTERM, 2: SIGKILL too
    bool timed_out_ = false;
    int file_error_ = 0, start_error_ = 0, end_signal_ = 0;
};

// Reads the utility's output back line by line, echoes words 3 and 2 of each
// line on the console, appends " NAME" to line for every "X domain name
// pointer NAME" line and then " (Cannot find domain name)" when there was
// none or " (?)" when there were several. Returns the number of names.
// Lines of up to 2048 bytes are examined, enough for any line `host` prints
// for a valid name (a 100-byte limit would report long names as not found);
// a longer line ends the scan, it and the lines after it unexamined. A null
// console shows nothing (-q).
int append_host_names(const char* temp_path, std::string& line, std::FILE* console);

// ---- programs ----
struct Program {
    const char* name;  // also the option-file group of its database settings
    bool host_names;   // ipownerdom: a fourth argument, the temporary file, and -j
    // Addresses per query; 1: one "WHERE IP = ?" statement per record.
    std::size_t batch = NameBatch::kMaxAddresses;
};

// The whole program: arguments, connection, list, owner lines. Every failure
// is also said once on standard error as "PROGRAM: message". Returns the
// exit status: 0 after the whole list, 1 after any failure, a `host` that
// could not be started, was ended at its time limit or died of a signal, or
// a stop by SIGINT, SIGTERM, SIGHUP or SIGPIPE (after the record being
// written).
int run(const Program& program, int argc, char** argv);

}  // namespace owner
