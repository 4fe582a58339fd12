// Internal to textkit: the one record reader and appender behind the
// text-file record operations.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace textkit {

// Reads a file's records front to back with one open and large sequential
// reads. The separator is searched from the start of each record on, so a
// self-overlapping separator ends a record at its leftmost occurrence. A
// record that spans blocks is gathered aside, never beyond the limit.
class RecordReader {
public:
    RecordReader() = default;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // 0, or -4 cannot open, -5 cannot position at offset, -6 no memory,
    // -7 empty separator. sep must outlive the reader.
    int open(const char* path, std::string_view sep, long long offset);

    // Reads the next record, which may have at most max - 1 bytes when the
    // separator follows and max when it is the last: 0 followed by the
    // separator, -1 the last record, -2 too long, -4 a read failed, -6 no memory.
    int next(long long max);
    // Skips records up to and including the last one, as many calls of next
    // would, adding the number skipped before the last one to records: the
    // code of the call that stopped (-1 at the last record, which record() shows).
    int skip(long long max, long long& records);
    // The bytes of the record that next or skip delivered, valid until the next call.
    std::string_view record() const { return record_; }
    // Offset of the byte after the record and its separator.
    long long position() const { return position_; }

private:
    const char* find() const;
    bool grow(size_t data);
    int fill();

    // The steps of next. A record that spans blocks is gathered in spill_.
    void advance(size_t n);                      // past n bytes of the block
    bool fits(size_t n, long long limit) const;  // the record so far and n more bytes within limit
    void take(size_t n);                         // n bytes of the block end the record
    int end_at(const char* hit, long long max);  // a separator in the block ends it: 0 or -2
    int end_at_eof(long long max);               // the rest of the file is the last record: -1 or -2
    int set_aside(long long max);                // bytes that cannot begin a separator go to spill_: 0 or -2

    common::UniqueFd fd_;
    std::string_view sep_;
    std::unique_ptr<char[]> block_;
    size_t capacity_ = 0, begin_ = 0, end_ = 0;
    long long position_ = 0;    // file offset of block_[begin_]
    long long remaining_ = -1;  // bytes left to read of a regular file; -1 unknown
    bool eof_ = false;
    int reads_ = 0;
    std::string spill_;
    std::string_view record_;
};

// Writes records to a file opened on the first write ("ab" or "wb"). Every
// failure, the final close included, is reported.
class RecordWriter {
public:
    RecordWriter(const char* path, const char* mode) : path_(path), mode_(mode) {}
    ~RecordWriter() { close(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    int open();                                                               // 0 or -4
    int write(std::string_view record, std::string_view sep, bool with_sep);  // 0, -4 or -1
    int close();                                                              // 0, or -1 if a write or the close failed

private:
    const char* path_;
    const char* mode_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// The record filter: appends to output, each followed by sep, the text (the
// bytes up to a NUL) of every record of source for which match is true; match
// may change the text before it is written. output is opened at the first
// match only. 0 after the last record; otherwise the code of the reader or
// the writer; records written before a failure stay.
int AppendMatchingRecords(const char* source, const char* output, const char* sep, int max,
                          const std::function<bool(std::string& text)>& match);

}  // namespace textkit
