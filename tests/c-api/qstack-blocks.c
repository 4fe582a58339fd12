/* qstack through its installed C interface: block layouts and the worked
 * examples of the queue, the stack and the scanner. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <qstack.h>
#include <strlist.h>

/* These checks fail the build, not the run, if the layout shifts. Thirteen bytes means three
   4-byte integers and a one-byte flag with no padding after it, so the cells start at an odd
   offset. */
_Static_assert(sizeof(QueueBlock) == 13, "queue header is 13 bytes");
_Static_assert(offsetof(QueueBlock, read_pos) == 0, "read position first");
_Static_assert(offsetof(QueueBlock, write_pos) == 4, "write position second");
_Static_assert(offsetof(QueueBlock, capacity) == 8, "capacity third");
_Static_assert(offsetof(QueueBlock, full) == 12, "full flag fourth");
_Static_assert(offsetof(QueueBlock, cells) == 13, "cells after the header");
_Static_assert(sizeof(StackBlock) == 8, "stack header is 8 bytes");
_Static_assert(offsetof(StackBlock, count) == 0, "count first");
_Static_assert(offsetof(StackBlock, capacity) == 4, "capacity second");
_Static_assert(offsetof(StackBlock, cells) == 8, "cells after the header");

#include "check.h"

/* Copying the bytes avoids reading an integer through a pointer of another type or alignment;
   offset counts bytes from the start of the block. */
static int32_t field(const void* block, int offset) {
    int32_t v;
    memcpy(&v, (const unsigned char*)block + offset, 4);
    return v;
}

/* Turns a failed read into '-', so the examples must not store that character. */
static char take(QueueBlock* q) {
    char c = '?';
    return GetFromQueue(q, &c) == 0 ? c : '-';
}

static void queue_examples(void) {
    char buf[16];
    QueueBlock* q = CreateQueue(3);
    CHECK(q && field(q, 0) == 0 && field(q, 4) == 0 && field(q, 8) == 3 && ((unsigned char*)q)[12] == 0);
    AddToQueue(q, 'a');
    AddToQueue(q, 'b');
    AddToQueue(q, 'c');
    /* The third write wraps write_pos from 2 to 0 and sets full. In this state read_pos is 1, one
       past the write position, although the oldest character sits in cell 0. */
    CHECK(((unsigned char*)q)[12] == 1 && field(q, 0) == 1 && field(q, 4) == 0);
    CHECK(memcmp((char*)q + 13, "abc", 3) == 0);
    CHECK(LookStringInQueue(q, buf) == 0 && strcmp(buf, "abc") == 0 && GetParOfQueue(q, 3) == 1);
    CHECK(AddToQueueNoErase(q, 'd') == 1);
    CHECK(take(q) == 'a' && take(q) == 'b' && take(q) == 'c' && GetFromQueue(q, buf) == -1);

    AddArrayToQueueNoErase(q, "abc", 3);
    /* Adding to a full queue succeeds by dropping the oldest character: a goes, and b, c, d
       remain. */
    CHECK(AddToQueue(q, 'd') == 0);
    CHECK(take(q) == 'b' && take(q) == 'c' && take(q) == 'd');

    AddArrayToQueueNoErase(q, "abc", 3);
    CHECK(take(q) == 'a');
    AddToQueue(q, 'd');
    CHECK(q->full == 1 && GetStringFromQueue(q, buf) == 0 && strcmp(buf, "bcd") == 0);
    /* Taking a string from an empty queue succeeds with an empty text, while looking at one
       returns -1 and leaves the buffer untouched. */
    CHECK(GetStringFromQueue(q, buf) == 0 && buf[0] == '\0');
    strcpy(buf, "xyz");
    CHECK(LookStringInQueue(q, buf) == -1 && strcmp(buf, "xyz") == 0);
    /* A block that does not fit is stored in part, and the result is the number of characters
       kept, 3 of 5. */
    CHECK(AddArrayToQueueNoErase(q, "abcde", 5) == 3 && q->full == 1);
    DeleteQueue(q);

    q = CreateQueue(1);
    CHECK(AddToQueueNoErase(q, 'a') == 0 && q->full == 1);
    CHECK(AddToQueueNoErase(q, 'b') == 1);
    /* With a single cell the queue counts as full after one add, yet both reading calls report it
       as empty. */
    CHECK(GetFromQueue(q, buf) == -1 && LookStringInQueue(q, buf) == -1);
    DeleteQueue(q);

    q = CreateQueue(10);
    AddArrayToQueueNoErase(q, "abcd", 4);
    /* The result is the capacity, 10, not the four characters stored. */
    CHECK(GetLengthOfQueue(q) == 10);
    memset(buf, 'z', sizeof buf);
    /* For a look, count 0 writes just the terminator and -1 copies everything. For a take, count 0
       writes nothing at all. */
    CHECK(LookArrayInQueue(q, buf, 0) == 0 && buf[0] == '\0' && buf[1] == 'z');
    CHECK(LookArrayInQueue(q, buf, -1) == 0 && strcmp(buf, "abcd") == 0);
    memset(buf, 'z', sizeof buf);
    CHECK(GetArrayFromQueue(q, buf, 0) == 0 && buf[0] == 'z');
    /* Asking for 8 yields the 4 present; comparing five bytes also covers the terminator. */
    CHECK(GetArrayFromQueue(q, buf, 8) == 4 && memcmp(buf, "abcd", 5) == 0);
    DeleteQueue(q);

    q = CreateQueue(0); /* stores nothing */
    CHECK(AddToQueue(q, 'a') == -2 && GetFromQueue(q, buf) == -2 && LookStringInQueue(q, buf) == -2);
    DeleteQueue(q);
    CHECK(DeleteQueue(NULL) == -1 && GetFromQueue(NULL, buf) == -3 && GetParOfQueue(NULL, 0) == -3);
}

static void stack_examples(void) {
    char buf[8];
    char c = 0;
    StackBlock* s = CreateStack(3);
    CHECK(s && field(s, 0) == 0 && field(s, 4) == 3);
    CHECK(AddArrayToStack(s, "abcd", 4) == 3 && field(s, 0) == 3 && memcmp((char*)s + 8, "abc", 3) == 0);
    memset(buf, 'x', sizeof buf);
    /* The top two characters come out in the order they were pushed, "bc" and not "cb", and no
       terminator follows, so the x survives. */
    CHECK(GetArrayFromStack(s, buf, 2) == 2 && memcmp(buf, "bcx", 3) == 0);
    CHECK(GetFromStack(s, &c) == 0 && c == 'a' && GetFromStack(s, &c) == 1);
    /* This variant stores all or nothing: four characters exceed the capacity of three, so the
       count stays 0. */
    CHECK(AddArrayToStackNoPart(s, "abcd", 4) == -2 && s->count == 0);
    AddArrayToStack(s, "de", 2);
    memset(buf, 'x', sizeof buf);
    CHECK(GetArrayFromStack(s, buf, 5) == 2 && memcmp(buf, "dex", 3) == 0);
    CHECK(GetParOfStack(s, 5) == 3 && GetParOfStack(s, 0) == 0);
    DeleteStack(s);

    s = CreateStack(0);
    /* A stack without cells gives -2 on reading, unlike the 1 from an ordinary stack that has run
       empty. */
    CHECK(AddToStack(s, 'a') == 1 && GetFromStack(s, &c) == -2);
    DeleteStack(s);
    CHECK(DeleteStack(NULL) == -1 && GetFromStack(NULL, &c) == -3);
}

/* For each delivery, the text before the keyword and then the keyword. Each must fit in 1000 bytes
   with its terminator. */
static char delivered[64][2][1000];
static int deliveries;

/* Copies the texts during the call, because the same result list serves every delivery. Calls past
   the 64th are counted but not stored. */
static int record(int result_list) {
    if (deliveries < 64) {
        READonPosStrP(result_list, 0, delivered[deliveries][0]);
        READonPosStrP(result_list, 1, delivered[deliveries][1]);
    }
    ++deliveries;
    return 0;
}

static int delivered_is(int i, const char* text, const char* keyword) {
    return strcmp(delivered[i][0], text) == 0 && strcmp(delivered[i][1], keyword) == 0;
}

/* Feeds a stream to UniversalScanner; '$' ends the input. */
static int feed(int keywords, int result, QueueBlock* m, QueueBlock* h, const char* stream) {
    /* Stops at the first nonzero code and returns it. Unfinished input stays in the queues between
       calls, so one stream can be fed in pieces. */
    int code = 0;
    for (; *stream && code == 0; ++stream)
        code = UniversalScanner(keywords, result, m, h, *stream, record, *stream == '$');
    return code;
}

static void scanner_examples(void) {
    int keywords = CRbegStrP("ab");
    ADDendStrP(keywords, "cd");
    int result = CRbegStrP("");
    ADDendStrP(result, "");
    QueueBlock *m = CreateQueue(10), *h = CreateQueue(100);

    /* The keyword "ab" is split over two feeds: "xya" delivers nothing and leaves i_2 at 3, then b
       completes the match and i_2 returns to 0. */
    CHECK(feed(keywords, result, m, h, "xya") == 0 && deliveries == 0 && i_2 == 3);
    CHECK(feed(keywords, result, m, h, "b") == 0 && deliveries == 1 && delivered_is(0, "xy", "ab") && i_2 == 0);
    CHECK(feed(keywords, result, m, h, "zcd") == 0 && deliveries == 2 && delivered_is(1, "z", "cd"));
    /* The end of input always delivers here, even with nothing pending, and then both texts are
       empty. */
    CHECK(feed(keywords, result, m, h, "$") == 0 && deliveries == 3 && delivered_is(2, "", ""));
    CHECK(feed(keywords, result, m, h, "wv$") == 0 && deliveries == 4 && delivered_is(3, "wv", ""));
    DeleteQueue(m);
    DeleteQueue(h);
    DELallStrP(keywords);

    /* b before ab: the first keyword in the list wins. */
    keywords = CRbegStrP("b");
    ADDendStrP(keywords, "ab");
    m = CreateQueue(10);
    h = CreateQueue(100);
    /* Restarting the count makes the next delivery land in slot 0 again. */
    deliveries = 0;
    CHECK(feed(keywords, result, m, h, "ab") == 0 && deliveries == 1 && delivered_is(0, "a", "b"));
    DeleteQueue(m);
    DeleteQueue(h);
    DELallStrP(keywords);

    /* The empty keyword delivers every character alone. */
    keywords = CRbegStrP("");
    m = CreateQueue(10);
    h = CreateQueue(100);
    deliveries = 0;
    for (const char* p = "pq"; *p; ++p) CHECK(UniversalScanner0(keywords, result, m, h, *p, record) == 0);
    CHECK(deliveries == 2 && delivered_is(0, "p", "") && delivered_is(1, "q", "") && i_1 == 0);

    /* Error codes, in their order, and the empty keyword list. */
    int one = CRbegStrP("r");
    /* Each call supplies one more argument, which shows the order of the tests: keywords, result,
       both queues, and last the length of the result list, where one element is too few. */
    CHECK(UniversalScanner(0, 0, NULL, NULL, 'x', record, 0) == -1);
    CHECK(UniversalScanner(keywords, 0, NULL, NULL, 'x', record, 0) == -2);
    CHECK(UniversalScanner(keywords, result, NULL, NULL, 'x', record, 0) == -3);
    CHECK(UniversalScanner(keywords, one, m, NULL, 'x', record, 0) == -4);
    CHECK(UniversalScanner(keywords, one, m, h, 'x', record, 0) == -9);
    StrMember* first = SEEKMemberP(keywords, 0);
    DELStrP(&first, 0);
    CHECK(LenStrP(keywords) == 0);
    int before = GetParOfQueue(m, 1);
    /* UniversalScanner refuses the empty keyword list before touching m. UniversalScanner0 returns
       the same code only after the character has gone into the queue. */
    CHECK(UniversalScanner(keywords, result, m, h, 'x', record, 0) == -6 && GetParOfQueue(m, 1) == before);
    CHECK(UniversalScanner0(keywords, result, m, h, 'x', record) == -6 && GetParOfQueue(m, 1) == before + 1);
    CHECK(deliveries == 2);
    DeleteQueue(m);
    DeleteQueue(h);
    DELallStrP(keywords);
    DELallStrP(result);
    DELallStrP(one);
}

/* A caller that keeps the blocks as plain byte pointers and reads the fields
 * by offset compiles without casts or warnings. */
static void byte_pointers(void) {
    char* q = CreateQueue(2);
    char* s = CreateStack(2);
    CHECK(q && AddToQueue(q, 'x') == 0 && field(q, 4) == 1 && q[13] == 'x');
    CHECK(s && AddToStack(s, 'y') == 0 && field(s, 0) == 1 && s[8] == 'y');
    CHECK(DeleteQueue(q) == 0 && DeleteStack(s) == 0);
}

int main(void) {
    byte_pointers();
    queue_examples();
    stack_examples();
    /* Relies on deliveries still being 0, so nothing that calls record may run before it. */
    scanner_examples();
    if (failures) printf("qstack-blocks: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
