/* Checks shared by the C interface programs: each failed check prints where
 * and what, and main returns failures != 0. */
#ifndef C_API_CHECK_H
#define C_API_CHECK_H

#include <stdio.h>
#include <string.h>

/* Being static, the counter is separate in each program that includes this header. */
static int failures = 0;

/* The do-while wrapper makes the macro one statement, usable as a loop body without braces. A
   failed check does not stop the program, so later checks still run. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

/* Reports the label instead of the source position, so each label should be distinct. */
static inline void expect_int(const char* what, int got, int want) {
    if (got != want) {
        printf("%s: got %d, want %d\n", what, got, want);
        ++failures;
    }
}

static inline void expect_text(const char* what, const char* got, const char* want) {
    if (strcmp(got, want) != 0) {
        printf("%s: got '%s', want '%s'\n", what, got, want);
        ++failures;
    }
}

#endif
