// Character positions and words cut at a separator character.
#include "textkit.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using Text = std::string_view;

// The range test shared by the DispChar family: 0 when start is a valid position.
int range(Text text, int start) {
    if (start >= 0 && static_cast<size_t>(start) >= text.size()) return -2;
    return start < 0 ? -3 : 0;
}

int found(size_t at) {
    return at == Text::npos ? -1 : static_cast<int>(at);
}

// One step of a word splitter over a text of known length: writes one word
// to dest and returns where the next step goes on, or -1 when start is not a
// position of the text. The three steps differ only in how they treat
// separators around the word.
using Step = int (*)(Text text, char* dest, char sep, size_t start);

// Bytes from start up to the next separator or the end, copied to dest; the
// index where copying stopped.
size_t copy_run(Text text, char* dest, char sep, size_t start) {
    const size_t stop = std::min(text.find(sep, start), text.size());
    std::memcpy(dest, text.data() + start, stop - start);
    dest[stop - start] = '\0';
    return stop;
}

int word(Text text, char* dest, char sep, size_t start) {
    if (start >= text.size()) return -1;
    const size_t begin = std::min(text.find_first_not_of(sep, start), text.size());
    const size_t stop = copy_run(text, dest, sep, begin);
    return stop == begin ? 0 : static_cast<int>(stop);
}

int segment(Text text, char* dest, char sep, size_t start) {
    if (start >= text.size()) return -1;
    const size_t lead = std::min(text.find_first_not_of(sep, start), text.size()) - start;
    std::memcpy(dest, text.data() + start, lead);
    return static_cast<int>(copy_run(text, dest + lead, sep, start + lead)) + 1;
}

int field(Text text, char* dest, char sep, size_t start) {
    if (start >= text.size()) return -1;
    return static_cast<int>(copy_run(text, dest, sep, start)) + 1;
}

int single(Step step, const char* text, char* dest, char sep, int start) {
    if (start < 0) return -1;
    return step(text, dest, sep, static_cast<size_t>(start));
}

// The n-th word by step, rescanning from position 0.
int numbered(Step step, const char* text, char* dest, char sep, int n) {
    if (n <= 0) return -2;
    const Text t(text);
    int position = 0;
    for (int i = 1; i <= n; ++i) {
        position = step(t, dest, sep, static_cast<size_t>(position));
        if (position <= 0) {
            dest[0] = '\0';
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// ---- character positions ----

int DispChar1(const char* text, char ch, int start) {
    const Text t(text);
    if (const int r = range(t, start)) return r;
    return found(t.find(ch, static_cast<size_t>(start)));
}

int DispChar(const char* text, char ch, int start) {
    const int at = DispChar1(text, ch, start);
    return at >= 0 ? at - start : at;
}

int DispCharLast(const char* text, char ch, int start) {
    const Text t(text);
    if (const int r = range(t, start)) return r;
    const int at = found(t.rfind(ch));
    return at >= start ? at - start : -1;
}

int DispCharLast1(const char* text, char ch, int limit) {
    const Text t(text);
    const size_t bound = limit < 0 ? t.size() : std::min(static_cast<size_t>(limit), t.size());
    return found(t.substr(0, bound).rfind(ch));
}

int CountChars(const char* text, char ch) {
    int count = 0;
    for (int position = 0, r; (r = DispChar(text, ch, position)) >= 0; position += r + 1) ++count;
    return count;
}

// ---- single words ----

int CpWord(const char* text, char* dest, char sep, int start) {
    return single(word, text, dest, sep, start);
}
int CpWord1(const char* text, char* dest, char sep, int start) {
    return single(segment, text, dest, sep, start);
}
int CpWord0(const char* text, char* dest, char sep, int start) {
    return single(field, text, dest, sep, start);
}

// ---- numbered words ----

int CpWordN(const char* text, char* dest, char sep, int n) {
    return numbered(word, text, dest, sep, n);
}
int CpWord1N(const char* text, char* dest, char sep, int n) {
    return numbered(segment, text, dest, sep, n);
}
int CpWord0N(const char* text, char* dest, char sep, int n) {
    return numbered(field, text, dest, sep, n);
}

}  // extern "C"
