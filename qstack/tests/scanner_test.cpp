/*
 * These tests push characters one at a time through UniversalScanner0 and UniversalScanner and
 * check what gets delivered: the text before a keyword, and the keyword itself. A Scanner object
 * holds the lists and queues for one run. The callback `record` reads each delivery from the
 * result list and appends it to the global vectors, which the tests then compare. The pending
 * counts `i_1` and `i_2` are globals too, so each run depends on the Scanner constructor having
 * cleared them. Two parameterized suites cover streams and failure codes, and single tests cover
 * the remaining cases.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qstack.h"
#include "qstack_blocks.h"
#include "store_list.h"
#include "strlist.h"

namespace {

using testsupport::List;
using testsupport::Queue;

// Element `position` of a list as text.
std::string at(int list, int position) {
    char buf[1024];
    return READonPosStrP(list, position, buf) ? buf : "<none>";
}

// Deliveries seen by the callback, as "text|keyword", with the pending count
// of the function at that moment.
std::vector<std::string> deliveries;
std::vector<int> pending_in_callback;

// Reads element 0 as the text and element 1 as the keyword, the order in which a delivery fills
// the result list. The longest text here is 997 characters, which fits the buffer with its
// terminator. The odd return value shows that the scanner still answers 0 whatever the callback
// returns.
int record(int result_list) {
    char text[1024], keyword[256];
    READonPosStrP(result_list, 0, text);
    READonPosStrP(result_list, 1, keyword);
    deliveries.push_back(std::string(text) + "|" + keyword);
    pending_in_callback.push_back(i_1 + i_2);  // the other one stays 0 in these tests
    return 7;                                  // ignored
}

// A scanner setup: keyword list, result list and the two queues.
struct Scanner {
    List keywords;
    // Two elements are the minimum: with one element the scanner answers -9.
    List result{{"", ""}};
    Queue matching;
    Queue history;

    Scanner(const std::vector<std::string>& words, int matching_capacity, int history_capacity)
        : keywords(words),
          matching(static_cast<QueueBlock*>(CreateQueue(matching_capacity))),
          history(static_cast<QueueBlock*>(CreateQueue(history_capacity))) {
        // The counts and the recorded deliveries outlive a test, so without this reset a run would
        // start with the characters left pending by the one before.
        i_1 = i_2 = 0;
        deliveries.clear();
        pending_in_callback.clear();
    }

    // Feeds the stream to UniversalScanner; '$' ends the input.
    void feed(const std::string& stream) {
        // The '$' is passed with the end flag set and does not become part of the text: "wv$"
        // delivers "wv". Scanning goes on afterwards with the same queues. A failed ASSERT leaves
        // only this helper, not the calling test.
        for (char c : stream)
            ASSERT_EQ(UniversalScanner(keywords.h, result.h, matching.get(), history.get(), c, record, c == '$'), 0);
    }
    // This variant takes no end flag, so a '$' in the stream would be an ordinary character here.
    void feed0(const std::string& stream) {
        for (char c : stream)
            ASSERT_EQ(UniversalScanner0(keywords.h, result.h, matching.get(), history.get(), c, record), 0);
    }
};

struct StreamCase {
    const char* name;
    std::vector<std::string> keywords;
    int matching;
    int history;
    std::string stream;
    std::vector<std::string> deliveries;
    int pending;  // i_2 afterwards
};

class ScannerStream : public testing::TestWithParam<StreamCase> {};

// The last check wants one zero per delivery: the scanner has to clear its count before it calls
// back, not after.
TEST_P(ScannerStream, Deliveries) {
    const StreamCase& c = GetParam();
    Scanner s(c.keywords, c.matching, c.history);
    s.feed(c.stream);
    EXPECT_EQ(deliveries, c.deliveries);
    EXPECT_EQ(i_2, c.pending);
    EXPECT_EQ(pending_in_callback, std::vector<int>(c.deliveries.size(), 0));
}

using V = std::vector<std::string>;
// Longer than the 199 characters that a matching queue may have, so this keyword can never match
// and its characters are delivered as text.
const std::string long_keyword(250, 'k');

// A delivery clears the pending count but not the matching queue. With keyword "aa" and stream
// "xaaa", the third 'a' completes "aa" again using a character already delivered, so the text is
// empty. The text is what the history still holds of the pending characters, less the keyword: for
// "abcdef!" and a history of 4 that is "def!" without "!". LargestQueues fills a history of 999
// exactly, with 997 + 2 characters.
INSTANTIATE_TEST_SUITE_P(
    Examples, ScannerStream,
    testing::Values(
        StreamCase{"NothingYet", {"ab", "cd"}, 10, 100, "xya", {}, 3},
        StreamCase{"TwoKeywords", {"ab", "cd"}, 10, 100, "xyabzcd", {"xy|ab", "z|cd"}, 0},
        StreamCase{"EndRightAfterDelivery", {"ab", "cd"}, 10, 100, "xyabzcd$", {"xy|ab", "z|cd", "|"}, 0},
        StreamCase{"EndDeliversPending", {"ab", "cd"}, 10, 100, "xyabzcd$wv$", {"xy|ab", "z|cd", "|", "wv|"}, 0},
        StreamCase{"FirstKeywordWins", {"b", "ab"}, 10, 100, "ab", {"a|b"}, 0},
        StreamCase{"EmptyKeywordEveryCharacter", {"", "b"}, 10, 100, "abc", {"a|", "b|", "c|"}, 0},
        StreamCase{"KeywordLongerThanMatchingQueue", {"abcdef"}, 4, 100, "abcdefg$", {"abcdefg|"}, 0},
        StreamCase{"KeywordMatchesAgainOverlapping", {"aa"}, 5, 100, "xaaa", {"x|aa", "|aa"}, 0},
        StreamCase{"KeywordAtStart", {"ab"}, 5, 100, "abab", {"|ab", "|ab"}, 0},
        // The history queue lost the oldest pending characters: deliver the rest.
        StreamCase{"HistoryLostFront", {"!"}, 5, 4, "abcdef!", {"def|!"}, 0},
        StreamCase{"HistoryLostFrontAtEnd", {"!"}, 5, 3, "abcde$", {"cde|"}, 0},
        StreamCase{"KeywordLongerThanHistory", {"abcd"}, 5, 3, "xabcd", {"|abcd"}, 0},
        // NUL is matched like any character; a delivered text ends at it.
        StreamCase{"NulBeforeKeyword", {"cd"}, 5, 100, std::string("x\0cd", 4), {"x|cd"}, 0},
        StreamCase{"NulInsideKeywordSpan", {"cd"}, 5, 100, std::string("c\0d", 3), {}, 3},
        StreamCase{
            "KeywordAbove199Characters", {long_keyword, "b"}, 199, 999, long_keyword + "b", {long_keyword + "|b"}, 0},
        StreamCase{
            "LargestQueues", {"ab"}, 199, 999, std::string(997, 'x') + "ab", {std::string(997, 'x') + "|ab"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream is fed in pieces to show that the state carries over between calls: "xya" leaves
// three pending, and the following "b" completes "ab" with the text "xy".
TEST(Scanner, ZeroVariantUsesItsOwnCount) {
    Scanner s({"ab", "cd"}, 10, 100);
    s.feed0("xya");
    EXPECT_EQ(i_1, 3);
    EXPECT_EQ(i_2, 0);
    s.feed0("bzcd");
    EXPECT_EQ(deliveries, (V{"xy|ab", "z|cd"}));
    s.feed0("w");
    EXPECT_EQ(i_1, 1);
}

TEST(Scanner, OtherResultElementsUntouched) {
    Scanner s({"ab"}, 10, 100);
    List result({"old0", "old1", "keep"});
    // No keyword is complete after 'a', so the result list must still have its old contents.
    ASSERT_EQ(UniversalScanner(s.keywords.h, result.h, s.matching.get(), s.history.get(), 'a', record, 0), 0);
    EXPECT_EQ(at(result, 0), "old0");
    ASSERT_EQ(UniversalScanner(s.keywords.h, result.h, s.matching.get(), s.history.get(), 'b', record, 0), 0);
    EXPECT_EQ(at(result, 0), "");
    EXPECT_EQ(at(result, 1), "ab");
    EXPECT_EQ(at(result, 2), "keep");
    // A delivery replaces elements 0 and 1 in place; it neither appends nor shortens the list.
    EXPECT_EQ(LenStrP(result.h), 3);
}

// The delivered keyword must survive the result list being the keyword list.
TEST(Scanner, ResultListMayBeTheKeywordList) {
    Scanner s({"ab", "cd"}, 10, 100);
    // Delivering overwrites the first two keywords. If the keyword were looked up after the text
    // "x" had gone into element 0, the callback would see "x|x" instead of "x|ab".
    int both = s.keywords.h;
    for (char c : std::string("xab"))
        ASSERT_EQ(UniversalScanner(both, both, s.matching.get(), s.history.get(), c, record, 0), 0);
    EXPECT_EQ(deliveries, (V{"x|ab"}));
}

TEST(Scanner, NullCallbackStillDelivers) {
    Scanner s({"b"}, 10, 100);
    for (char c : std::string("ab"))
        ASSERT_EQ(UniversalScanner(s.keywords.h, s.result.h, s.matching.get(), s.history.get(), c, nullptr, 0), 0);
    // With no callback, the result list and the cleared count are the only signs of the delivery.
    EXPECT_EQ(at(s.result, 0), "a");
    EXPECT_EQ(at(s.result, 1), "b");
    EXPECT_EQ(i_2, 0);
}

// Failures, one row each; every row also carries the faults tested later, so
// the codes show their order. A failure makes no delivery and leaves the
// pending count and the result list alone.
struct FailureCase {
    const char* name;
    bool no_keywords, no_result, no_matching, no_history;
    int result_elements;
    int matching, history;  // capacities
    V keywords;
    int code0, code;    // UniversalScanner0, UniversalScanner
    // The two functions can differ here: on some failures UniversalScanner0 has already put the
    // character into the matching queue, while UniversalScanner leaves the queue as it was.
    int added0, added;  // characters the matching queue holds afterwards
};

class ScannerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ScannerFailure, CodeAndNothingDelivered) {
    const FailureCase& c = GetParam();
    for (bool zero : {true, false}) {
        SCOPED_TRACE(zero ? "UniversalScanner0" : "UniversalScanner");
        // A fresh setup for each function, because the first call may leave a character in the
        // queue. Its constructor zeroes the counts, so the 5s have to be set after it.
        Scanner s(c.keywords, c.matching, c.history);
        List result(V(c.result_elements, "r"));
        int keywords = c.no_keywords ? 0 : s.keywords.h;
        int result_list = c.no_result ? 0 : result.h;
        QueueBlock* matching = c.no_matching ? nullptr : s.matching.get();
        QueueBlock* history = c.no_history ? nullptr : s.history.get();
        // A value other than 0 makes both a stray reset and a stray increment visible.
        i_1 = i_2 = 5;
        int code = zero ? UniversalScanner0(keywords, result_list, matching, history, 'x', record)
                        : UniversalScanner(keywords, result_list, matching, history, 'x', record, 0);
        EXPECT_EQ(code, zero ? c.code0 : c.code);
        EXPECT_TRUE(deliveries.empty());
        EXPECT_EQ(i_1, 5);
        EXPECT_EQ(i_2, 5);
        EXPECT_EQ(at(result, 0), c.result_elements ? "r" : "<none>");
        // Computed from the queue's own parameters, and on the real queue even in rows where the
        // scanner was given a null pointer.
        int held = GetParOfQueue(s.matching.get(), 1) - GetParOfQueue(s.matching.get(), 0) +
                   GetParOfQueue(s.matching.get(), 3);
        EXPECT_EQ(held, zero ? c.added0 : c.added);
    }
}

// The codes are not numbered in the order of the checks. Null arguments come first (-1 to -4),
// then the short result list (-9), then the capacity limits of 199 and 999 (-10, -11), and only
// then the failures met while working (-5 to -8). NoHistoryQueue shows this: its matching queue of
// 500 is also too large, yet the answer is -4.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScannerFailure,
    testing::Values(FailureCase{"NoKeywordList", true, true, true, true, 1, 0, 0, {}, -1, -1, 0, 0},
                    FailureCase{"NoResultList", false, true, true, true, 1, 0, 0, {}, -2, -2, 0, 0},
                    FailureCase{"NoMatchingQueue", false, false, true, true, 1, 0, 0, {}, -3, -3, 0, 0},
                    FailureCase{"NoHistoryQueue", false, false, false, true, 1, 500, 0, {}, -4, -4, 0, 0},
                    FailureCase{"ResultListTooShort", false, false, false, false, 1, 500, 2000, {}, -9, -9, 0, 0},
                    FailureCase{"MatchingQueueAbove199", false, false, false, false, 2, 200, 1000, {}, -10, -10, 0, 0},
                    FailureCase{"HistoryQueueAbove999", false, false, false, false, 2, 10, 1000, {}, -11, -11, 0, 0},
                    FailureCase{"HistoryQueueCannotHold", false, false, false, false, 2, 10, 0, {}, -5, -6, 1, 0},
                    FailureCase{"MatchingQueueCannotHold", false, false, false, false, 2, 0, 10, {"x"}, -5, -5, 0, 0},
                    FailureCase{"EmptyKeywordList", false, false, false, false, 2, 10, 10, {}, -6, -6, 1, 0},
                    FailureCase{"MatchingQueueOfOne", false, false, false, false, 2, 1, 10, {"x"}, -7, -7, 1, 1},
                    FailureCase{"HistoryQueueOfOne", false, false, false, false, 2, 10, 1, {"x"}, -8, -8, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Scanner, EndBeforeAnyCharacter) {
    Scanner s({"ab"}, 10, 100);
    // An end with nothing pending is no failure in itself: EndRightAfterDelivery gets an empty
    // delivery. The difference here is that the queues have never held a character.
    EXPECT_EQ(UniversalScanner(s.keywords.h, s.result.h, s.matching.get(), s.history.get(), 'x', record, 1), -8);
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(GetParOfQueue(s.history.get(), 1), 0);  // the character was not added
}

}  // namespace
