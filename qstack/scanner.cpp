// Universal scanner: cuts a character stream at the keywords of a list.
#include <algorithm>
#include <climits>

#include "internal.h"
#include "strlist.h"
#include "textkit.h"

extern "C" {
int i_1 = 0;
int i_2 = 0;
}

namespace {

// Working buffers: the matching queue's content and the history queue's
// content (and the text cut from it), each with room for the NUL.
constexpr int kMatchingMax = 199;
constexpr int kHistoryMax = 999;

struct Stream {
    int keywords;
    int result;
    QueueBlock* matching;
    QueueBlock* history;
    MatchCallback callback;
    int& pending;
};

// The checks made before anything changes, in their order.
int check(const Stream& s) {
    if (s.keywords == 0) return -1;
    if (s.result == 0) return -2;
    if (!s.matching) return -3;
    if (!s.history) return -4;
    if (LenStrP(s.result) < 2) return -9;
    if (GetLengthOfQueue(s.matching) > kMatchingMax) return -10;
    if (GetLengthOfQueue(s.history) > kHistoryMax) return -11;
    return 0;
}

// Delivers the last `fed` characters of the history queue without the
// keyword's characters at the end, then the keyword. Only the characters the
// queue still holds can be delivered; when the keyword reaches back before
// them (it overlaps the previous keyword) the text is empty.
int deliver(const Stream& s, long long fed, const char* keyword) {
    char content[kHistoryMax + 1];
    if (LookStringInQueue(s.history, content) != 0) return -8;
    long long held = qstack::held(*s.history);
    long long from = std::max(held - fed, 0LL);
    long long to = held - lenstr(keyword);
    char text[kHistoryMax + 1] = "";
    if (to > from) CpSubStr(content + from, text, 0, static_cast<int>(to - from));
    REPStrP(s.result, text, 0);
    REPStrP(s.result, keyword, 1);
    s.pending = 0;
    if (s.callback) s.callback(s.result);
    return 0;
}

// Tries the keywords in list order (following the member records' links,
// one store lookup per call) against the end of the matching queue.
int match(const Stream& s) {
    char content[kMatchingMax + 1];
    if (LookStringInQueue(s.matching, content) != 0) return -7;
    int held = qstack::held(*s.matching);
    for (const StrMember* member = SEEKMemberP(s.keywords, 0); member; member = member->next) {
        // A keyword longer than what the queue holds cannot match; this also
        // keeps keywords above 199 characters out of the buffers.
        int length = lenstr(member->data);
        if (length > held || COMPstr(content + held - length, member->data) != 0) continue;
        // Copied, since delivering may replace it (the result list may be
        // the keyword list).
        char keyword[kMatchingMax + 1];
        CpStr(member->data, keyword);
        // The character that completed the keyword is not counted yet.
        return deliver(s, static_cast<long long>(s.pending) + 1, keyword);
    }
    if (s.pending < INT_MAX) ++s.pending;
    return 0;
}

int add(const Stream& s, char c) {
    if (AddToQueue(s.matching, c) != 0 || AddToQueue(s.history, c) != 0) return -5;
    return 0;
}

}  // namespace

extern "C" {

int UniversalScanner0(int keywords, int result, void* matching, void* history, char c, MatchCallback callback) {
    Stream s{keywords, result, static_cast<QueueBlock*>(matching), static_cast<QueueBlock*>(history), callback, i_1};
    if (int code = check(s)) return code;
    if (int code = add(s, c)) return code;
    if (LenStrP(keywords) < 1) return -6;
    return match(s);
}

int UniversalScanner(int keywords, int result, void* matching, void* history, char c, MatchCallback callback,
                     int end_of_input) {
    Stream s{keywords, result, static_cast<QueueBlock*>(matching), static_cast<QueueBlock*>(history), callback, i_2};
    if (int code = check(s)) return code;
    if (LenStrP(keywords) < 1) return -6;
    if (end_of_input) return deliver(s, s.pending, "");
    if (int code = add(s, c)) return code;
    return match(s);
}

}  // extern "C"
