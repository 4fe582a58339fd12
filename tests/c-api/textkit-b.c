/* textkit from plain C: fragments, case and fill, number text, CGI decoding. */
#include <stdio.h>
#include <string.h>

#include <textkit.h>

#include "check.h"

/* Calls textkit functions from plain C on short literal strings and compares the returned number
   and, where it matters, the text left in the buffer with fixed values. main runs the four groups
   in turn, and none depends on another; afterwards it turns a nonzero failures into exit status 1.
   Inside a group dest is reused, so a text check must stay right behind the call that filled the
   buffer. */
static void fragments(void) {
    char dest[64], text[] = "Hello", frag[] = "ELL";
    /* Positions count from 0: "bc" is found at 1 and 4 in "abcabc". */
    expect_int("SearchOnFrag", SearchOnFrag("abcabc", "bc"), 1);
    expect_int("SearchOnFragLast", SearchOnFragLast("abcabc", "bc"), 4);
    expect_int("SearchOnFrag_1", SearchOnFrag_1("abcabc", "bc", 2), 4);
    /* A start equal to the length and a negative start give different codes, -2 and -3. */
    expect_int("SearchOnFrag_1 at length", SearchOnFrag_1("abcabc", "bc", 6), -2);
    expect_int("SearchOnFrag_1 negative", SearchOnFrag_1("abcabc", "bc", -1), -3);
    /* The match at 4 no longer counts with limit 4, so the one at 1 is returned. */
    expect_int("SearchOnFragLast_1 limit 4", SearchOnFragLast_1("abcabc", "bc", 4), 1);
    expect_int("SearchOnFragLast partial", SearchOnFragLast("abcab", "abc"), 0);
    /* text is an array because the call rewrites it in place. */
    expect_int("SearchOnFrag1", SearchOnFrag1(text, frag), 1);
    expect_text("SearchOnFrag1 text", text, "HELLO");

    /* Equal positions 2, 2 insert before index 2; 2, 4 replaces "cd", the characters at 2 and 3. */
    expect_int("InsSubStr insert", InsSubStr("abcdef", "XY", dest, 2, 2, 100), 8);
    expect_text("InsSubStr insert", dest, "abXYcdef");
    expect_int("InsSubStr replace", InsSubStr("abcdef", "XY", dest, 2, 4, 100), 6);
    expect_text("InsSubStr replace", dest, "abXYef");
    /* The limit of 3 bounds the whole result, which here ends before the insertion point. */
    expect_int("InsSubStr limit", InsSubStr("abcdef", "XY", dest, 4, 4, 3), 3);
    expect_text("InsSubStr limit", dest, "abc");
    expect_int("ReplSubStr", ReplSubStr("abc", "XYZ", dest, 2, 100), 5);
    expect_text("ReplSubStr", dest, "abXYZ");

    /* The replacement contains the pattern itself, so inserted text must not be searched again. */
    expect_int("Repl", Repl("a-b-c", "-", "+-+", dest), 2);
    expect_text("Repl", dest, "a+-+b+-+c");
    strcpy(dest, "keep");
    /* With no match dest is left alone, not filled with a copy of the source. */
    expect_int("Repl none", Repl("abc", "x", "y", dest), 0);
    expect_text("Repl none", dest, "keep");

    /* Groups of 3 are counted after index 0: "a" and "bcd", a space, "efg", a space. Starting at
       -1 makes the first group begin at the first character. */
    expect_int("InsertChs", InsertChs("abcdefg", dest, ' ', 0, 3), 9);
    expect_text("InsertChs", dest, "abcd efg ");
    expect_int("InsertChs from -1", InsertChs("abcd", dest, '-', -1, 2), 6);
    expect_text("InsertChs from -1", dest, "ab-cd-");
    expect_int("InsertChs past the end", InsertChs("abcd", dest, '-', 4, 2), -2);

    expect_int("COMPstrF 1.5 2.5", COMPstrF("1.5", "2.5"), 1);
    expect_int("COMPstrF 2.1 1.9", COMPstrF("2.1", "1.9"), 1);
    expect_int("COMPstrF 7 1.5", COMPstrF("7", "1.5"), 1);
    expect_int("COMPstrF 1.5 7", COMPstrF("1.5", "7"), -1);
    expect_int("COMPstrF empty", COMPstrF("", "x"), -3);
}

static void case_and_fill(void) {
    char text[] = "abcXYZ", cyr[] = "\xA0\xE5\xF1\xF0\xB0", trim[] = "1.500", lead[] = "**a*b";
    char dest[32], buf[16] = "abcdef";
    ToHIGH1(text);
    expect_text("ToHIGH1", text, "ABCXYZ");
    /* Source and destination are the same buffer. The offset differs by range: A0 drops by 20 hex,
       E5 by 50 and F1 by 1, while F0 and B0 stay. */
    ToHIGH(cyr, cyr);
    expect_text("ToHIGH Cyrillic", cyr, "\x80\x95\xF0\xF0\xB0");
    expect_int("DelSpace", DelSpace(lead, '*'), 2);
    expect_text("DelSpace", lead, "a*b");
    expect_int("DelSpaceLast", DelSpaceLast(trim, '0'), 2);
    expect_text("DelSpaceLast", trim, "1.5");
    /* The result is the length left, 2, not the three spaces removed; DelSpace and DelSpaceLast
       above return the number removed. */
    expect_int("DelSpaceAll", DelSpaceAll(" 1 2 ", dest, ' '), 2);
    expect_text("DelSpaceAll", dest, "12");
    /* Returns the last index, so "abc" gives 2 and an empty string -1. */
    expect_int("InversStr", InversStr("abc", dest), 2);
    expect_text("InversStr", dest, "cba");
    expect_int("InversStr empty", InversStr("", dest), -1);
    expect_int("CpStrMul", CpStrMul("a-b", dest, '-', 2), 4);
    expect_text("CpStrMul", dest, "a--b");
    MakeStrCh(dest, 3, '-');
    expect_text("MakeStrCh", dest, "---");
    /* No terminator is written after the fill, so "def" survives. */
    MakeStrChWZToZ(buf, 3, 'x');
    expect_text("MakeStrChWZToZ", buf, "xxxdef");
}

static void number_text(void) {
    static const struct {
        const char* text;
        int decimals;
        const char* want;
        /* Number of zeros appended: 2 for "12" to "12.00", 1 for "1.5" to "1.500", 0 when digits
           are cut. */
        int result;
    } rounds[] = {
        {"1.25", 1, "1.3", 0}, {"0.95", 1, "1.0", 0}, {"9.96", 1, "10.0", 0}, {"-9.9", 0, "-10", 0},
        {"+9.5", 0, "+10", 0}, {"12", 2, "12.00", 2}, {"1.5", 3, "1.500", 1},
    };
    char dest[32], text[] = "10.00";
    size_t i;
    for (i = 0; i < sizeof rounds / sizeof rounds[0]; ++i) {
        expect_int(rounds[i].text, ROUND(rounds[i].text, dest, rounds[i].decimals), rounds[i].result);
        expect_text(rounds[i].text, dest, rounds[i].want);
    }
    expect_int("ROUND decimals -1", ROUND("1.5", dest, -1), -1);
    expect_int("testnum_l", testnum_l("-7"), 0);
    expect_int("testnum_p", testnum_p("-.5"), 1);
    expect_int("testnum_m", testnum_m("1.2.3", 2), 2);
    /* The point goes after 2 digits, and the last argument, 1, asks for the minus sign. */
    expect_int("best_ecvt", best_ecvt("987", dest, 2, 1), 0);
    expect_text("best_ecvt", dest, "-98.7");
    expect_int("best_ecvt 16", best_ecvt("456", dest, 16, 0), 1);
    app0("5.5", dest);
    expect_text("app0", dest, "5.50");
    expect_int("Del0Last", Del0Last(text), 0);
    expect_text("Del0Last", text, "10");
    /* 1096 days for 2000 to 2002, 151 up to the end of May and 15 in June make 1262. */
    expect_int("datetolong", datetolong("15.06.2003", 2000), 1262);
    expect_int("datetolong base 2003", datetolong("01.01.2005", 2003), 731);
    expect_int("datetolong before base", datetolong("01.01.1999", 2000), -1);
}

static void cgi(void) {
    char dest[16], same[] = "a+b%41";
    expect_int("CpStr_CGI", CpStr_CGI("a+b%41", dest), 4);
    expect_text("CpStr_CGI", dest, "a bA");
    /* Decoding in place works because an escape shrinks from three characters to one. */
    expect_int("CpStr_CGI in place", CpStr_CGI(same, same), 4);
    expect_text("CpStr_CGI in place", same, "a bA");
    expect_int("CpStr_CGI cut escape", CpStr_CGI("100%4", dest), 3);
    /* The length counts the decoded NUL, so it is 2 where strlen would say 0. */
    expect_int("CpStr_CGI NUL", CpStr_CGI("%00x", dest), 2);
    expect_int("SignToDigit_16", SignToDigit_16('f'), 0);
    expect_int("SignToDigit_16_low", SignToDigit_16_low('f'), 15);
}

int main(void) {
    fragments();
    case_and_fill();
    number_text();
    cgi();
    if (failures) {
        printf("textkit-b: %d checks failed\n", failures);
        return 1;
    }
    return 0;
}
