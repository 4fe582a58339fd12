// owner: the address-list lookup shared by ipowner and ipownerdom.
//
// An address list is read byte by byte; each line feed ends a record of up to
// three words. For every record the user registered in table User1 for word
// 1 is looked up, and one owner line is appended to the output file. With
// host names on (ipownerdom), the names that the `host` utility reports for
// word 2 follow on the line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace owner {

// ---- address-list splitter ----
// Words are separated by runs of blanks and tabs; a leading blank or tab ends
// an empty word 1. Every other byte (a CR too) belongs to a word. Words beyond
// the third are ignored; words have no length limit.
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

// ---- host names ----
// Runs `host -- word` (found on PATH, no shell) with its standard output in the
// file at temp_path, created or emptied first; its standard error stays on
// the console. Waits for it. False when the file cannot be created or
// emptied. A utility that cannot be started leaves the file empty.
bool run_host(const std::string& word, const char* temp_path);

// Reads the utility's output back line by line, echoes words 3 and 2 of each
// line on the console, appends " NAME" to line for every "X domain name
// pointer NAME" line and then " (Cannot find domain name)" when there was
// none or " (?)" when there were several. Returns the number of names.
// Lines of up to 2048 bytes are examined, enough for any line `host` prints
// for a valid name (a 100-byte limit would report long names as not found);
// a longer line ends the scan, it and the lines after it unexamined.
int append_host_names(const char* temp_path, std::string& line, std::FILE* console);

// ---- programs ----
struct Program {
    const char* name;  // also the option-file group of its database settings
    bool host_names;   // ipownerdom: a fourth argument, the temporary file
};

// The whole program: arguments, connection, list, owner lines. Returns the
// exit status: 0 after the whole list, 1 after any failure.
int run(const Program& program, int argc, char** argv);

}  // namespace owner
