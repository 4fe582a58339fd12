// Fragment search, insert and replace; dotted comparison; the record filter.
#include "textkit.h"

#include "record_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

int position(size_t found) {
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

}  // namespace

extern "C" {

// ---- searching ----

int SearchOnFrag_1(const char* text, const char* frag, int start) {
    const std::string_view t(text);
    if (start >= 0 && static_cast<size_t>(start) >= t.size()) return -2;
    if (start < 0) return -3;
    return position(t.find(frag, static_cast<size_t>(start)));
}

int SearchOnFrag(const char* text, const char* frag) {
    const int found = SearchOnFrag_1(text, frag, 0);
    return found == -2 ? -1 : found;  // -2: an empty text, where nothing is examined
}

int SearchOnFrag1(char* text, char* frag) {
    ToHIGH1(text);
    ToHIGH1(frag);
    return SearchOnFrag(text, frag);
}

int SearchOnFragLast(const char* text, const char* frag) {
    const std::string_view t(text);
    if (t.empty()) return -1;
    if (!*frag) return static_cast<int>(t.size()) - 1;  // the last start examined
    return position(t.rfind(frag));
}

int SearchOnFragLast_1(const char* text, const char* frag, int limit) {
    const std::string_view t(text);
    const size_t bound = limit > 0 ? std::min(static_cast<size_t>(limit), t.size()) : t.size();
    return position(t.substr(0, bound).rfind(frag));
}

// ---- splicing and replacing ----

int InsSubStr(const char* source, const char* insert, char* dest, int at, int resume, int limit) {
    if (at < 0 || resume < 0) return -1;
    // Measures only as far as it copies: Repl splices long texts piece by piece.
    const size_t head = strnlen(source, static_cast<size_t>(at));  // bytes before at, fewer if the source ends
    if (static_cast<size_t>(std::max(limit, 0)) < head) {          // the limit comes first: nothing is inserted
        const size_t kept = static_cast<size_t>(std::max(limit, 0));
        std::memcpy(dest, source, kept);
        dest[kept] = '\0';
        return static_cast<int>(kept);
    }
    std::memcpy(dest, source, head);
    const size_t insert_length = std::strlen(insert);
    std::memcpy(dest + head, insert, insert_length);
    size_t out = head + insert_length;
    if (resume < limit && strnlen(source, static_cast<size_t>(resume)) == static_cast<size_t>(resume))
        for (int i = resume; source[i] && i < limit; ++i) dest[out++] = source[i];
    dest[out] = '\0';
    return static_cast<int>(out);
}

int ReplSubStr(const char* source, const char* repl, char* dest, int at, int limit) {
    if (at < 0) return -1;
    const long long resume = static_cast<long long>(at) + static_cast<long long>(std::strlen(repl));
    return InsSubStr(source, repl, dest, at, static_cast<int>(std::min<long long>(resume, INT_MAX)), limit);
}

int Repl(const char* source, const char* from, const char* to, char* dest) {
    if (!*from) return 0;  // an empty fragment is nowhere to be replaced
    const int from_length = static_cast<int>(std::strlen(from));
    const size_t to_length = std::strlen(to);
    // The text after a replacement is the source's unchanged rest, so searching
    // the source past each occurrence finds what searching the growing result
    // past the inserted text would. Built aside: dest may be the source.
    std::string out;
    int count = 0;
    try {
        // SearchOnFrag_1 from the cursor, on a text measured once.
        const std::string_view text(source);
        int cursor = 0;
        for (size_t found; (found = text.find(from, static_cast<size_t>(cursor))) != text.npos; ++count) {
            // The piece of source from the cursor through this occurrence, with
            // the occurrence replaced.
            const int at = static_cast<int>(found), piece_at = at - cursor, piece_end = piece_at + from_length;
            const size_t base = out.size();
            out.resize(base + static_cast<size_t>(piece_at) + to_length + 1);
            out.resize(base + static_cast<size_t>(
                                  InsSubStr(source + cursor, to, out.data() + base, piece_at, piece_end, piece_end)));
            cursor = at + from_length;
        }
        if (count == 0) return 0;
        out += text.substr(static_cast<size_t>(cursor));
    } catch (const std::bad_alloc&) {
        return -6;
    }
    std::memcpy(dest, out.c_str(), out.size() + 1);
    return count;
}

int InsertChs(const char* source, char* dest, char ch, int from, int group) {
    const size_t length = std::strlen(source);
    if (length == 0 || (from >= 0 && static_cast<size_t>(from) >= length)) return -2;
    size_t out = 0;
    int counter = 0;
    for (size_t j = 0; j < length; ++j) {
        dest[out++] = source[j];
        if (static_cast<long long>(j) > from && ++counter == group) {
            dest[out++] = ch;
            counter = 0;
        }
    }
    dest[out] = '\0';
    return static_cast<int>(out);
}

// ---- comparing ----

int COMPstrF(const char* first, const char* second) {
    if (!*first || !*second) return -3;
    const int point1 = DispChar(first, '.', 0), point2 = DispChar(second, '.', 0);
    if (point1 < 0 && point2 < 0) return COMPstr(first, second);
    if (point1 < 0) return 1;
    if (point2 < 0) return -1;
    const int after = COMPstr(first + point1 + 1, second + point2 + 1);
    if (after != 0) return after;
    try {
        return COMPstr(std::string(first, static_cast<size_t>(point1)).c_str(),
                       std::string(second, static_cast<size_t>(point2)).c_str());
    } catch (const std::bad_alloc&) {
        return -6;
    }
}

// ---- record filter ----

// One pass of the record reader, as FindStr reads records; matches are
// appended as WrStr appends them, the output opened at the first match.
int SearchStrOnFrag(const char* source, const char* output, const char* sep, char* frag, int max, char fold) {
    return textkit::AppendMatchingRecords(source, output, sep, max, [&](std::string& text) {
        return (fold ? SearchOnFrag1(text.data(), frag) : SearchOnFrag(text.c_str(), frag)) >= 0;
    });
}

}  // extern "C"
