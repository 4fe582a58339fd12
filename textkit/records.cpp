// Text-file records: read, count, write and filter records by file name.
#include "textkit.h"

#include "record_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textkit {

namespace {

// Reads start small, so that reading one record of a big file stays cheap,
// and double up to the block size for sequential scans.
constexpr size_t kFirstRead = 4 * 1024, kBlock = 256 * 1024;

}  // namespace

// ---- reading ----

int RecordReader::open(const char* path, std::string_view sep, long long offset) {
    // An empty separator is refused before the path is touched, so -7 comes back even when the
    // file does not exist.
    if (sep.empty()) return -7;
    sep_ = sep;
    fd_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd_) return -4;
    if (offset < 0 || ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return -5;
    position_ = offset;
    struct stat st;
    // The length is fixed here, so bytes appended to a regular file during the scan, such as a
    // filter's output going to its own source, are not read back. An offset past the end leaves 0,
    // which gives one empty last record. For other kinds of file remaining_ stays -1 and a read of
    // 0 bytes marks the end.
    if (::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) remaining_ = std::max<long long>(st.st_size - offset, 0);
    return grow(kFirstRead) ? 0 : -6;
}

// Room for data new bytes after a partial separator kept from the previous
// block (never more than a regular file has left).
bool RecordReader::grow(size_t data) {
    if (remaining_ >= 0) data = std::min(data, static_cast<size_t>(remaining_));
    // Adding the separator's size leaves room for the kept tail beside the new data, and keeps the
    // capacity above zero when nothing is left to read.
    const size_t capacity = data + sep_.size();
    if (block_ && capacity <= capacity_) return true;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
    if (!bigger) return false;
    if (block_) std::memcpy(bigger.get(), block_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    block_ = std::move(bigger);
    capacity_ = capacity;
    return true;
}

// Leftmost separator among the unread bytes, or null. It sees the block only; one split between
// two reads is found because set_aside leaves its first bytes unread for fill to complete.
const char* RecordReader::find() const {
    const char* from = block_.get() + begin_;
    const size_t size = end_ - begin_;
    if (sep_.size() == 1) return static_cast<const char*>(std::memchr(from, sep_[0], size));
    return static_cast<const char*>(::memmem(from, size, sep_.data(), sep_.size()));
}

// Moves the unread bytes to the front of the block and reads more after them.
int RecordReader::fill() {
    // The first fill uses the block made by open. Later ones double the data part (4096, 8192,
    // 16384, up to 262144) unless grow cuts it to what the file has left.
    if (reads_ > 0 && capacity_ - sep_.size() < kBlock && !grow(std::min(kBlock, 2 * (capacity_ - sep_.size()))))
        return -6;
    ++reads_;
    std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (!eof_) {
        // set_aside has run before, leaving at most sep_.size() - 1 unread bytes, so the block has
        // free room and want can be 0 only when remaining_ is 0.
        size_t want = capacity_ - end_;
        if (remaining_ >= 0) want = std::min(want, static_cast<size_t>(remaining_));
        if (want == 0) {  // a regular file read up to its length at open
            eof_ = true;
            break;
        }
        const ssize_t got = ::read(fd_.get(), block_.get() + end_, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -4;
        if (got == 0) {
            eof_ = true;
            break;
        }
        end_ += static_cast<size_t>(got);
        if (remaining_ >= 0) remaining_ -= got;
        // One read that brings bytes is enough, even a short one: next searches again and calls
        // back if it needs more.
        return 0;
    }
    return 0;
}

void RecordReader::advance(size_t n) {
    begin_ += n;
    position_ += static_cast<long long>(n);
}

bool RecordReader::fits(size_t n, long long limit) const {
    // A negative limit, as from max - 1 with max 0, must be caught before the cast, which would
    // turn it into a huge unsigned value.
    return limit >= 0 && spill_.size() + n <= static_cast<unsigned long long>(limit);
}

void RecordReader::take(size_t n) {
    std::string_view bytes(block_.get() + begin_, n);
    if (!spill_.empty()) {
        // The view is taken after the append, because appending may move the buffer of spill_.
        spill_.append(bytes);
        bytes = spill_;
    }
    record_ = bytes;
    advance(n);
}

int RecordReader::end_at(const char* hit, long long max) {
    const size_t n = static_cast<size_t>(hit - (block_.get() + begin_));
    // With max 4, "abc" before a separator fits and "abcd" gives -2; as the last record "abcd"
    // would still fit.
    if (!fits(n, max - 1)) return -2;
    take(n);
    advance(sep_.size());
    return 0;
}

int RecordReader::end_at_eof(long long max) {
    const size_t unread = end_ - begin_;
    if (!fits(unread, max)) return -2;
    take(unread);
    return -1;
}

// Bytes before the last sep - 1 cannot begin a separator: they belong to the
// record. The rest may begin one that the next block completes.
int RecordReader::set_aside(long long max) {
    const size_t unread = end_ - begin_;
    // With a 3-byte separator and 10 unread bytes, 8 are settled and 2 stay. With a 1-byte
    // separator nothing has to stay.
    const size_t settled = unread >= sep_.size() ? unread - (sep_.size() - 1) : 0;
    if (settled == 0) return 0;
    // The test uses max, not max - 1, since this may yet prove to be the last record; end_at
    // applies the stricter limit if a separator follows. An overlong record stops here without
    // being read to its end.
    if (!fits(settled, max)) return -2;
    spill_.append(block_.get() + begin_, settled);
    advance(settled);
    return 0;
}

int RecordReader::next(long long max) {
    spill_.clear();
    try {
        for (;;) {
            // The search comes before the eof_ test because the block can still hold several
            // records once the file is used up.
            if (const char* hit = find()) return end_at(hit, max);
            if (eof_) return end_at_eof(max);
            if (const int r = set_aside(max)) return r;
            if (const int r = fill()) return r;
        }
    } catch (const std::bad_alloc&) {
        return -6;
    }
}

int RecordReader::skip(long long max, long long& records) {
    for (;;) {
        // Whole records inside the block, without the bookkeeping of next.
        for (const char* hit; (hit = find()) != nullptr; ++records) {
            const size_t n = static_cast<size_t>(hit - (block_.get() + begin_));
            if (static_cast<long long>(n) > max - 1) return -2;
            advance(n + sep_.size());
        }
        // No separator is left in the block, so next finishes the record that crosses into the
        // following read, or reports the last one.
        if (const int r = next(max)) return r;
        ++records;
    }
}

// ---- writing ----

int RecordWriter::open() {
    // Close-on-exec ("e"): a program started later never holds the file.
    if (!file_) file_ = std::fopen(path_, (std::string(mode_) + "e").c_str());
    // An open file is kept, so write can call this each time.
    return file_ ? 0 : -4;
}

int RecordWriter::write(std::string_view record, std::string_view sep, bool with_sep) {
    if (open() != 0) return -4;
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
        (with_sep && std::fwrite(sep.data(), 1, sep.size(), file_) != sep.size())) {
        failed_ = true;
        return -1;
    }
    // The bytes may still sit in the stream's buffer, so success is certain only once close
    // returns 0.
    return 0;
}

int RecordWriter::close() {
    if (file_ && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return failed_ ? -1 : 0;
}

int AppendMatchingRecords(const char* source, const char* output, const char* sep, int max,
                          const std::function<bool(std::string& text)>& match) {
    RecordReader reader;
    if (const int r = reader.open(source, sep, 0)) return r;
    RecordWriter writer(output, "ab");
    try {
        std::string text;
        for (;;) {
            const int r = reader.next(max);
            // A failed close outranks the reader's code, as records already matched may not have
            // reached the file.
            if (r != 0 && r != -1) return writer.close() < 0 ? -1 : r;
            const std::string_view record = reader.record();
            text.assign(record.substr(0, record.find('\0')));
            if (match(text)) {
                if (const int w = writer.write(text, sep, true)) return w;
            }
            // The last record is matched like the others before the loop ends here.
            if (r == -1) return writer.close();
        }
    } catch (const std::bad_alloc&) {
        return writer.close() < 0 ? -1 : -6;
    }
}

}  // namespace textkit

namespace {

using textkit::RecordReader;
using textkit::RecordWriter;

// Copies the delivered record into dest (max + 1 bytes, so it fits) and terminates it.
void deliver(std::string_view record, char* dest) {
    std::memcpy(dest, record.data(), record.size());
    dest[record.size()] = '\0';
}

int write_one(const char* path, const char* mode, const char* sep, const char* record, char flag) {
    RecordWriter writer(path, mode);
    if (writer.open() != 0) return -4;
    const std::string_view text(record);
    const int written = writer.write(text, sep, flag != 0);
    // Closing comes before the result is formed, so a failed flush turns the length into -1.
    const int closed = writer.close();
    return written < 0 || closed < 0 ? -1 : static_cast<int>(text.size());
}

}  // namespace

extern "C" {

// ---- reading ----

int FindStr(const char* path, const char* sep, char* dest, int max, int offset) {
    RecordReader reader;
    if (const int r = reader.open(path, sep, offset)) return r;
    const int r = reader.next(max);
    if (r != 0 && r != -1) return r;
    // Checked before deliver, so dest stays untouched; the last record has no next offset to
    // check.
    if (r == 0 && reader.position() > INT_MAX) return -5;
    deliver(reader.record(), dest);
    return r == 0 ? static_cast<int>(reader.position()) : -1;
}

int FindStrN(const char* path, const char* sep, char* dest, int max, int n) {
    if (n <= 0) return -6;
    RecordReader reader;
    if (const int r = reader.open(path, sep, 0)) return r;
    // For "a;b" and n = 3 the loop meets "b" as the last record at i = 2 and returns -1; for n = 2
    // the call after the loop reads "b" and returns 1.
    for (int i = 1; i < n; ++i) {
        const int r = reader.next(max);
        if (r == -1) deliver(reader.record(), dest);  // the last record came before the n-th
        if (r != 0) return r;
    }
    const int r = reader.next(max);
    if (r != 0 && r != -1) return r;
    deliver(reader.record(), dest);
    return r == 0 ? 0 : 1;
}

int CountStr(const char* path, const char* sep, int max) {
    RecordReader reader;
    if (const int r = reader.open(path, sep, 0)) return r;
    long long separators = 0;
    const int r = reader.skip(max, separators);
    if (r != -1) return r;
    const std::string_view last = reader.record();
    // "a;b;c" has 2 separators and a non-empty rest, so 3; "a;b;" leaves an empty rest, so 2.
    return static_cast<int>(separators + (!last.empty() && last[0] != '\0'));
}

int SearchStrN(const char* source, const char* output, const char* sep, const char* key, int max, char wsep,
               int start) {
    std::string word;
    return textkit::AppendMatchingRecords(source, output, sep, max, [&](std::string& text) {
        // A word is never longer than its text, so this size holds it and its NUL.
        word.resize(text.size() + 1);
        // The test for > 0 drops both -1 (start outside the text) and 0 (only separators left).
        return CpWord(text.c_str(), word.data(), wsep, start) > 0 && COMPstr(word.c_str(), key) == 0;
    });
}

int testFILE(const char* path) {
    std::FILE* file = std::fopen(path, "rbe");
    if (!file) return -1;
    std::fclose(file);
    return 0;
}

// ---- writing ----

int WrStr(const char* path, const char* sep, const char* record, char flag) {
    return write_one(path, "ab", sep, record, flag);
}

int WrErStr(const char* path, const char* sep, const char* record, char flag) {
    return write_one(path, "wb", sep, record, flag);
}

}  // extern "C"
