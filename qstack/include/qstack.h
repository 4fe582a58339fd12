/* qstack: a fixed-size character ring queue, a character stack, and a scanner
 * that cuts a character stream at keywords.
 *
 * Queues and stacks each live in one heap block whose pointer the caller
 * keeps and passes to every operation. The operations take the block as a
 * plain pointer (void *), so callers may keep it as char *, void * or as a
 * pointer to the layout struct; the block layouts below are part of the
 * interface (callers may read them). Characters are single bytes and NUL
 * is an ordinary character for adding, taking and the counted operations.
 * Buffers are the caller's and must be large enough (each group says how).
 * No locking: one queue or stack must not be used by two threads at once.
 * Nothing here prints.
 */
#ifndef QSTACK_H
#define QSTACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ring queue ----
 *
 * Queue block: capacity + 13 bytes, no padding. While `full` is 0 the oldest
 * character is in cells[read_pos]; while it is 1 the queue holds `capacity`
 * characters and the oldest is in the cell before read_pos (which is the cell
 * at write_pos, the one the next add fills). Positions wrap from capacity - 1
 * to 0. The queue reads as empty whenever write_pos == read_pos, so a queue
 * of capacity 1 reads as empty after every add.
 *
 * A capacity below 1 is accepted by CreateQueue (the block is 13 bytes); such
 * a queue stores nothing: the adds refuse every character with -2 and never
 * write outside the block, the reading operations report -2.
 */
typedef struct __attribute__((packed)) QueueBlock {
    int32_t read_pos;  /* cell of the oldest character (see above) */
    int32_t write_pos; /* cell the next added character fills */
    int32_t capacity;  /* number of cells, fixed at creation */
    uint8_t full;      /* 1 while capacity characters are held, else 0 */
    char cells[];      /* capacity cells */
} QueueBlock;

/* Creating and deleting. CreateQueue: the block, null when out of memory.
 * DeleteQueue: 0; -1 for null. */
void* CreateQueue(int capacity);
int DeleteQueue(void* queue);

/* Adding: 0 added; 1 refused because the queue is full (the NoErase forms
 * only; AddToQueue drops the oldest character instead); -2 capacity below 1
 * (nothing stored); -1 for null. AddArrayToQueueNoErase adds characters 0 to
 * n - 1 in turn, stops at the first one not added, and returns the number
 * added. */
int AddToQueue(void* queue, char c);
int AddToQueueNoErase(void* queue, char c);
int AddArrayToQueueNoErase(void* queue, const char* chars, int n);

/* Taking, oldest first.
 * GetFromQueue: 0; -1 empty; -2 capacity below 1; -3 for null.
 * GetStringFromQueue takes everything and stores a NUL after it (buffer: the
 * number held plus one): 0; -1 for null.
 * GetArrayFromQueue takes up to n characters; when the queue runs empty first
 * a NUL follows the last one, after n characters none is stored (buffer: n
 * bytes): the number taken; -1 for null. */
int GetFromQueue(void* queue, char* c);
int GetStringFromQueue(void* queue, char* buffer);
int GetArrayFromQueue(void* queue, char* buffer, int n);

/* Looking: copies the oldest characters and a NUL, leaving the queue as it
 * is. LookStringInQueue copies all (buffer: number held plus one);
 * LookArrayInQueue the oldest min(n, held), all for a negative n, only the
 * NUL for n = 0 (buffer: the number copied plus one).
 * 0; -1 empty (buffer untouched, also for n = 0); -2 capacity below 1;
 * -3 for null. */
int LookStringInQueue(const void* queue, char* buffer);
int LookArrayInQueue(const void* queue, char* buffer, int n);

/* Inquiries; -3 for null. GetLengthOfQueue: the capacity (not the number
 * held). GetParOfQueue: selector 0 the read position, 1 the write position,
 * 2 or negative the capacity, above 2 the full flag. */
int GetLengthOfQueue(const void* queue);
int GetParOfQueue(const void* queue, int selector);

/* ---- stack ----
 *
 * Stack block: capacity + 8 bytes, no padding. cells[0] holds the first
 * character pushed, cells[count - 1] the top. A block whose count exceeds its
 * capacity is reported and left unchanged.
 */
typedef struct __attribute__((packed)) StackBlock {
    int32_t count;    /* characters held; also the next free cell */
    int32_t capacity; /* number of cells, fixed at creation */
    char cells[];     /* capacity cells */
} StackBlock;

/* Creating and deleting. CreateStack: the block, null when out of memory;
 * a capacity below 1 gives a stack that holds nothing. DeleteStack: 0; -1 for
 * null. */
void* CreateStack(int capacity);
int DeleteStack(void* stack);

/* Pushing. AddToStack: 0; 1 full; 2 count exceeds capacity; -1 for null.
 * AddArrayToStack pushes characters 0 to n - 1 and stops at the first push
 * refused: the number pushed; -1 for null. AddArrayToStackNoPart pushes
 * nothing unless all n fit: -2 too little room, else the number pushed; -1 for
 * null. */
int AddToStack(void* stack, char c);
int AddArrayToStack(void* stack, const char* chars, int n);
int AddArrayToStackNoPart(void* stack, const char* chars, int n);

/* Popping. GetFromStack: 0; 1 empty; -1 count exceeds capacity; -2 capacity
 * below 1; -3 for null. GetArrayFromStack pops m = min(n, count) characters
 * into places m - 1 down to 0, so the buffer holds them in push order; no NUL
 * is stored (buffer: n bytes): the number popped; -1 for null. */
int GetFromStack(void* stack, char* c);
int GetArrayFromStack(void* stack, char* buffer, int n);

/* Inquiry; -3 for null. Selector 0 the count, any other the capacity. */
int GetParOfStack(const void* stack, int selector);

/* ---- universal scanner ----
 *
 * Cuts a stream of characters, fed one per call, at the keywords of a keyword
 * list (a strlist handle whose elements are tried from position 0 on; the
 * first that matches wins, and an empty keyword matches after every
 * character). Each character goes with AddToQueue into the matching queue
 * (capacity 2 to 199) and the history queue (capacity up to 999); the scanner
 * never takes characters out of them. A keyword matches when the matching
 * queue's latest characters equal it, so one longer than that queue's
 * capacity (any above 199 characters) never matches.
 *
 * A match is a delivery: element 0 of the result list (at least two elements;
 * no others are touched) becomes the text fed since the previous delivery up
 * to where the keyword begins, element 1 the keyword; then the callback is
 * called with the result list handle (its result is ignored; a null callback
 * is not called). The text is what the history queue still holds of those
 * characters: cut short at the front when the history queue lost some, empty
 * when the keyword reaches back over the previous one. Since the result list
 * holds texts, a NUL fed ends a delivered text early; for matching it is an
 * ordinary character.
 *
 * UniversalScanner with end_of_input not 0 ignores c and delivers the pending
 * characters with the empty keyword.
 *
 * Pending counts: i_1 (UniversalScanner0) and i_2 (UniversalScanner) count
 * the characters fed since their function's last delivery, the one making a
 * delivery not included; so each function serves one stream at a time.
 *
 * Results, tested in this order: -1 keyword list handle 0; -2 result list
 * handle 0; -3 matching queue null; -4 history queue null; -9 result list
 * with fewer than two elements; -10 matching queue capacity above 199;
 * -11 history queue capacity above 999 (nothing is changed up to here);
 * -5 a queue refused the character (capacity below 1); -6 empty keyword
 * list (UniversalScanner0 adds the character first, UniversalScanner adds
 * nothing); -7 the matching queue reads as empty (capacity 1); -8 the history
 * queue reads as empty (capacity 1, or end of input before any character);
 * 0 done, with or without a delivery. A failed call makes no delivery and
 * leaves the pending count as it was. */
typedef int (*MatchCallback)(int result_list);

extern int i_1;
extern int i_2;

int UniversalScanner0(int keyword_list, int result_list, void* matching, void* history, char c, MatchCallback callback);
int UniversalScanner(int keyword_list, int result_list, void* matching, void* history, char c, MatchCallback callback,
                     int end_of_input);

#ifdef __cplusplus
}
#endif

#endif /* QSTACK_H */
