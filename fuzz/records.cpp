// The record operations over fuzzed file contents and separators, checked
// against an in-memory model of the byte-window algorithm that defines them
// (the window as long as the separator sliding forward one byte at a time).
#include <textkit.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using fuzz::check;

// FindStr's algorithm over a file held in memory; dest receives every stored byte.
int model_find(const std::string& file, const std::string& sep, long long max, long long offset, std::string& dest) {
    // Returns the offset after the separator, -1 when the record ends with the file, -2 when it
    // exceeds max, -5 for a negative offset. dest is cleared on each call, so it holds the latest
    // record alone.
    dest.clear();
    if (offset < 0) return -5;
    const size_t length = sep.size();
    long long stored = 0;
    for (size_t p = static_cast<size_t>(offset);; ++p) {
        // The number of bytes the window can still cover, 0 at or past the end of the file. A
        // window shorter than the separator cannot match, so those bytes are the tail of the last
        // record.
        const size_t k = p < file.size() ? std::min(length, file.size() - p) : 0;
        if (k < length) {
            if (k) dest.append(file, p, k);
            return stored + static_cast<long long>(k) > max ? -2 : -1;
        }
        if (file.compare(p, length, sep) == 0) {
            // The separator counts as one stored byte. In "ab;cd" the record "ab" therefore needs
            // max 3, while "cd", which ends with the file, fits in max 2.
            if (++stored > max) return -2;
            break;
        }
        dest += file[p];
        if (++stored > max) return -2;
    }
    // The 1 taken off is the separator's own count in stored. For "ab;cd" from offset 0, stored is
    // 3 and the result 0 + 3 + 1 - 1 = 3, where "cd" begins.
    return static_cast<int>(offset + stored + static_cast<long long>(length) - 1);
}

// Walks over n - 1 records, then maps the last result: 0 for a record closed by a separator, 1 for
// one closed by the end of the file. In "ab;cd" with enough room, n = 1 gives 0, n = 2 gives 1,
// and n = 3 gives -1 because the file ends during the walk.
int model_find_n(const std::string& file, const std::string& sep, int max, int n, std::string& dest) {
    if (n <= 0) return -6;
    int offset = 0;
    for (int i = 1; i < n; ++i) {
        offset = model_find(file, sep, max, offset, dest);
        if (offset < 0) return offset;
    }
    const int r = model_find(file, sep, max, offset, dest);
    return r < -1 ? r : r == -1 ? 1 : 0;
}

// The counter starts at 1 and goes up after each record, the last included, so it ends one too
// high. "ab;cd" leaves it at 3 and gives 2.
int model_count(const std::string& file, const std::string& sep, int max) {
    std::string dest;
    int counter = 1;
    for (int offset = 0; offset >= 0; ++counter) {
        offset = model_find(file, sep, max, offset, dest);
        if (offset < -1) return offset;
    }
    // An empty last record, or one starting with NUL, is not counted: "ab;" also leaves the
    // counter at 3 but gives 1.
    return !dest.empty() && dest[0] != '\0' ? counter - 1 : counter - 2;
}

// Collects the records whose word, as CpWord picks it, equals the key. CpWord and COMPstr are the
// library's own functions, so this tests the walk over the records and the output, not those two.
int model_search(const std::string& file, const std::string& sep, const char* key, int max, char wsep, int start,
                 std::string& out) {
    std::string record;
    for (int offset = 0; offset >= 0;) {
        offset = model_find(file, sep, max, offset, record);
        if (offset < -1) return offset;
        // A record is cut at its first NUL before the word is taken, and the cut text is what goes
        // to the output. A separator follows it even for the last record, which had none in the
        // file.
        const std::string text = record.c_str();
        std::string word(text.size() + 1, '\0');
        if (CpWord(text.c_str(), word.data(), wsep, start) > 0 && COMPstr(word.c_str(), key) == 0) out += text + sep;
    }
    return 0;
}

// exists tells a missing file from an empty one, since both return an empty string.
std::string slurp(const std::string& path, bool& exists) {
    std::string data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    exists = f != nullptr;
    if (!f) return data;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) data.append(block, got);
    std::fclose(f);
    return data;
}

void spit(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The close is checked too, because buffered data may not reach the file until then.
    check(f && std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fclose(f) == 0, "writing the input");
}

// One temporary directory, used for all inputs of the process through a static object.
struct Paths {
    std::string dir, source, output;
    Paths() {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char templ[] = "/tmp/fuzz-records.XXXXXX";
        check(mkdtemp(templ) != nullptr, "mkdtemp");
        dir = templ;
        source = dir + "/source";
        output = dir + "/output";
    }
    ~Paths() {
        // Both files have to go first: rmdir removes just an empty directory.
        std::remove(source.c_str());
        std::remove(output.c_str());
        rmdir(dir.c_str());
    }
};

// The record at hand in a heap buffer of exactly max + 1 bytes (none for max < 0).
struct Dest {
    explicit Dest(int max) : size(max >= 0 ? static_cast<size_t>(max) + 1 : 0), bytes(new char[size]) {}
    // Declared before bytes because members are initialised in declaration order and the
    // allocation uses this value.
    size_t size;
    std::unique_ptr<char[]> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Paths paths;
    FuzzedDataProvider in(data, size);
    // Half of the inputs use a small or negative limit, where most refusals lie; the others go up
    // to 70000, so long records fit.
    const int max =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 40) : in.ConsumeIntegralInRange<int>(0, 70000);
    // Repeated contents make files that span several of the reader's blocks.
    const int copies = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange<int>(1, 64);
    const int n = in.ConsumeIntegralInRange<int>(-1, 12);
    const int start = in.ConsumeIntegralInRange<int>(-1, 6);
    const char wsep = in.ConsumeBool() ? ' ' : 'a';
    const bool flag = in.ConsumeBool();
    const std::string sep = in.ConsumeRandomLengthString(5).c_str();
    const std::string key = in.ConsumeRandomLengthString(6).c_str();
    const std::string piece = in.ConsumeRemainingBytesAsString();
    std::string file;
    for (int i = 0; i < copies; ++i) file += piece;
    // Runs from -2 to one past the end of the file: 10 bytes give a remainder of 0 to 13 and an
    // offset of -2 to 11. Negative, inner and too large offsets are all reached.
    const int offset = static_cast<int>(size % (file.size() + 4)) - 2;
    spit(paths.source, file);
    const char* src = paths.source.c_str();
    const char* out = paths.output.c_str();
    const char* s = sep.c_str();

    // An empty separator must give -7 whatever the other arguments are, a negative max or offset
    // included. The models are not run in this case: an empty separator would match at every
    // position.
    if (sep.empty()) {
        Dest dest(max);
        check(FindStr(src, s, dest.bytes.get(), max, offset) == -7, "FindStr: empty separator");
        check(CountStr(src, s, max) == -7, "CountStr: empty separator");
        check(SearchStrN(src, out, s, key.c_str(), max, wsep, start) == -7, "SearchStrN: empty separator");
        return 0;
    }

    // FindStr: the same code, and for a delivered record the same bytes and a NUL.
    std::string want;
    {
        Dest dest(max);
        const int r = FindStr(src, s, dest.bytes.get(), max, offset);
        // This call also fills want, so it has to run before the comparison of the bytes.
        check(r == model_find(file, sep, max, offset, want), "FindStr: result");
        if (r >= -1)
            check(want.size() < dest.size && std::memcmp(dest.bytes.get(), want.data(), want.size()) == 0 &&
                      dest.bytes[want.size()] == '\0',
                  "FindStr: record");
    }
    {
        Dest dest(max);
        const int r = FindStrN(src, s, dest.bytes.get(), max, n);
        check(r == model_find_n(file, sep, max, n, want), "FindStrN: result");
        // A result of -1 is compared as well: the file ended before record n, and the destination
        // must hold the last record that was read.
        if (r >= -1 && n > 0)
            check(want.size() < dest.size && std::memcmp(dest.bytes.get(), want.data(), want.size()) == 0,
                  "FindStrN: record");
    }
    check(CountStr(src, s, max) == model_count(file, sep, max), "CountStr");

    // SearchStrN: the same code and the same output file (none without a match).
    std::remove(out);
    std::string want_out;
    const int searched = SearchStrN(src, out, s, key.c_str(), max, wsep, start);
    check(searched == model_search(file, sep, key.c_str(), max, wsep, start, want_out), "SearchStrN: result");
    bool exists;
    const std::string got_out = slurp(paths.output, exists);
    // Without a match the output file must not exist at all, which is why the previous one is
    // removed before the search.
    check(exists == !want_out.empty() && got_out == want_out, "SearchStrN: output");

    // WrErStr then WrStr: the file holds exactly the two texts and separators.
    const std::string text = file.c_str();
    // The first call must replace what the search left in the output file and the second must
    // append. The flags are opposite, so one separator is written in all: with key "k", text "t"
    // and ";" the file is "k;t" or "kt;". The returned lengths leave the separator out.
    check(WrErStr(out, s, key.c_str(), flag) == static_cast<int>(key.size()), "WrErStr");
    check(WrStr(out, s, text.c_str(), !flag) == static_cast<int>(text.size()), "WrStr");
    check(slurp(paths.output, exists) == key + (flag ? sep : "") + text + (flag ? "" : sep), "written file");
    return 0;
}
