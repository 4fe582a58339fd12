/* textkit from plain C: copy and compare, words, integer and date text, file records. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <textkit.h>

#include "check.h"

static void copy_and_compare(void) {
    char dest[32];
    expect_int("lenstr", lenstr("hello"), 5);
    expect_int("CpStr", CpStr("192.168", dest), 7);
    expect_text("CpStr", dest, "192.168");
    strcpy(dest, "17  ");
    /* The first text is appended to the second: four characters plus three give the returned total
       of 7. */
    expect_int("StrCat", StrCat("UDP", dest), 7);
    expect_text("StrCat", dest, "17  UDP");
    expect_int("CpStrN", CpStrN("hello", dest, 3), 3);
    expect_text("CpStrN", dest, "hel");
    /* The last argument is a starting index, not a length: from index 2, "hello" leaves "llo". */
    expect_int("CpStrNLast", CpStrNLast("hello", dest, 2), 3);
    expect_text("CpStrNLast", dest, "llo");
    /* Copies from index 1 up to but not including 3, so two characters arrive although the result
       is 3. */
    expect_int("CpSubStr", CpSubStr("hello", dest, 1, 3), 3);
    expect_text("CpSubStr", dest, "el");
    /* The result is the number of fill characters added, 5 - 2 = 3. */
    expect_int("CpStrFull", CpStrFull("ab", dest, 5, '*'), 3);
    expect_text("CpStrFull", dest, "ab***");
    expect_int("Substr", Substr(dest, "hello", 3, 1), 0);
    expect_text("Substr", dest, "ell");
    strcpy(dest, "abcd");
    /* No terminator is written, so the old "cd" stays behind the two copied characters. */
    expect_int("CpStrN2", CpStrN2("xyz", dest, 2), 2);
    expect_text("CpStrN2", dest, "xycd");
    expect_int("COMPstr equal", COMPstr("192", "192"), 0);
    /* The sign is opposite to strcmp: 1 means the first text sorts before the second. */
    expect_int("COMPstr before", COMPstr("10", "192"), 1);
    expect_int("COMPstr after", COMPstr("2", "192"), -1);
    /* The byte 0xE9 sorts before "e", as it does when read as a signed value, -23 against 101. */
    expect_int("COMPstr high byte", COMPstr("\xE9", "e"), 1);
    expect_int("COMPstrN", COMPstrN("abcX", "abcY", 4), 1);
    expect_int("COMPne", COMPne("abcd", "abed", 1), 0);
}

static void words(void) {
    char dest[32];
    expect_int("CpWordN", CpWordN("21.12.2003", dest, '.', 3), 0);
    expect_text("CpWordN", dest, "2003");
    expect_int("CpWordN past", CpWordN("21.12.2003", dest, '.', 4), -1);
    expect_text("CpWordN past", dest, "");
    /* Between adjacent separators CpWord1N finds no empty word and returns ",b", while CpWord0N
       returns the empty one. */
    expect_int("CpWord1N", CpWord1N("a,,b", dest, ',', 2), 0);
    expect_text("CpWord1N", dest, ",b");
    expect_int("CpWord0N", CpWord0N("a,,b", dest, ',', 2), 0);
    expect_text("CpWord0N", dest, "");
    /* Reading starts at index 1, and the result is the index of the separator where it stopped. */
    expect_int("CpWord", CpWord("abc def", dest, ' ', 1), 3);
    expect_text("CpWord", dest, "bc");
    /* The dots are at 1 and 3; the same argument 2 selects the first of them here and the second
       in DispChar1. */
    expect_int("DispChar", DispChar("a.b.c", '.', 2), 1);
    expect_int("DispChar1", DispChar1("a.b.c", '.', 2), 3);
    expect_int("DispCharLast1", DispCharLast1("a.b.c", '.', -1), 3);
    expect_int("DispChar range", DispChar("a.b.c", '.', 5), -2);
    expect_int("CountChars", CountChars("a.b.c", '.'), 2);
}

static void integer_and_clock(void) {
    char dest[16];
    expect_int("power0", power0(10, 4), 10000);
    INTtoSTR(2003, dest);
    expect_text("INTtoSTR", dest, "2003");
    INTtoSTR(0, dest);
    expect_text("INTtoSTR 0", dest, "0");
    /* The fixed times below are compared as UTC text, so the zone must be set before the first
       conversion. */
    setenv("TZ", "UTC", 1);
    tzset();
    GetDateAt(1047027903LL, dest, '.'); /* 2003-03-07 09:05:03 UTC */
    expect_text("GetDateAt", dest, "07.03.2003");
    GetTimeAt(1047027903LL, dest, ':');
    expect_text("GetTimeAt", dest, "09:05:03");
    /* The current date and time vary, so only the lengths of dd.mm.yyyy and hh:mm:ss can be
       checked. */
    GetDateNow(dest, '.');
    expect_int("GetDateNow length", (int)strlen(dest), 10);
    GetTimeNow(dest, ':');
    expect_int("GetTimeNow length", (int)strlen(dest), 8);
    expect_int("GetMon range", GetMon() >= 1 && GetMon() <= 12, 1);
    expect_int("_PerSec", _PerSec() > 0, 1);
}

static void records(void) {
    /* mkstemp overwrites the X characters in place, which is why path is an array and not a
       pointer to a literal. */
    char path[] = "/tmp/textkit-a.XXXXXX", out[64], dest[8];
    FILE* file;
    int fd = mkstemp(path);
    if (fd < 0) {
        printf("mkstemp failed\n");
        ++failures;
        return;
    }
    file = fdopen(fd, "wb");
    fputs("a\nb\n", file);
    fclose(file);
    snprintf(out, sizeof out, "%s.out", path);

    expect_int("FindStrN 1", FindStrN(path, "\n", dest, 7, 1), 0);
    expect_text("FindStrN 1", dest, "a");
    /* The file ends with a separator, so an empty third record follows it. The result 1 marks a
       record ended by the end of the file, and -1 one beyond it. */
    expect_int("FindStrN 3", FindStrN(path, "\n", dest, 7, 3), 1);
    expect_text("FindStrN 3", dest, "");
    expect_int("FindStrN 4", FindStrN(path, "\n", dest, 7, 4), -1);
    /* Here the last argument is a byte offset: reading "b" at 2 returns 4, where the next record
       would start. */
    expect_int("FindStr", FindStr(path, "\n", dest, 7, 2), 4);
    expect_text("FindStr", dest, "b");
    expect_int("CountStr", CountStr(path, "\n", 7), 2);
    expect_int("CountStr empty separator", CountStr(path, "", 7), -7);
    expect_int("testFILE", testFILE(path), 0);
    expect_int("WrErStr", WrErStr(out, "\n", "k 1", 1), 3);
    expect_int("WrStr", WrStr(out, "\n", "x 2", 1), 3);
    /* Only "k 1" has k as its first word, so it alone is appended to path and raises the count
       from 2 to 3. */
    expect_int("SearchStrN", SearchStrN(out, path, "\n", "k", 7, ' ', 0), 0);
    expect_int("CountStr after", CountStr(path, "\n", 7), 3);
    expect_int("FindStrN appended", FindStrN(path, "\n", dest, 7, 3), 0);
    expect_text("FindStrN appended", dest, "k 1");
    remove(out);
    remove(path);
    /* These two need the file gone, so they must follow the remove calls. */
    expect_int("testFILE missing", testFILE(path), -1);
    expect_int("FindStr missing", FindStr(path, "\n", dest, 7, 0), -4);
}

int main(void) {
    copy_and_compare();
    words();
    integer_and_clock();
    records();
    return failures ? 1 : 0;
}
