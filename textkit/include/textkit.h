/* textkit: string, word, file-record, number, date and CGI utilities.
 *
 * Texts are NUL-terminated 8-bit byte strings in buffers the caller owns.
 * Sources come before destinations (Substr alone takes the destination
 * first). Destinations are written without a size bound unless a count or
 * limit is passed: the caller sizes them for the longest result plus the NUL.
 * No operation keeps state between calls, allocates what it does not free
 * before returning, or prints.
 *
 * Result codes used throughout (each group states which it returns):
 *   -1 not found / end reached   -2 out of range or too long
 *   -3 negative position         -4 file cannot be opened
 *   -5 positioning failed        -6 no memory
 */
#ifndef TEXTKIT_H
#define TEXTKIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- copy, concatenate and compare ---- */

/* Copying and appending. Source and destination never overlap; destinations
 * are written without a bound. Results are byte counts unless stated. */
int lenstr(const char* text);                       /* bytes before the NUL */
int CpStr(const char* source, char* dest);          /* whole text; its length */
int StrCat(const char* source, char* dest);         /* appended; dest's new length */
int StrCat1(const char* source, char* dest);        /* the same as StrCat */
int CpStrN(const char* source, char* dest, int n);  /* at most n bytes, up to the NUL */
int CpStrN1(const char* source, char* dest, int n); /* exactly n bytes (NULs too), then a NUL at n; n (0 if n <= 0) */
int CpStrN2(const char* source, char* dest, int n); /* exactly n bytes, no NUL written; n (0 if n <= 0) */
int CpStrNLast(const char* source, char* dest, int n); /* from position n to the end (all for n <= 0) */
/* Positions from .. to - 1 (fewer when the source ends first); the position
 * where copying stopped; -1 (dest untouched) when from < 0, to < 0 or from > to. */
int CpSubStr(const char* source, char* dest, int from, int to);
/* Cut or filled with fill to exactly n bytes; the number of fill bytes. */
int CpStrFull(const char* source, char* dest, int n, char fill);
/* Destination first: count bytes from start, NUL bytes past the source's end,
 * then a NUL at count (count + 1 bytes written); 0, or -1 (untouched) when start < 0. */
int Substr(char* dest, const char* source, int count, int start);

/* Comparing. Bytes compare as signed values (0x80-0xFF sort before NUL and
 * before 0x01-0x7F); the NUL takes part as 0. The three-way results are 0 when
 * equal, 1 when first sorts BEFORE second, -1 when after (the opposite of strcmp). */
int COMPstr(const char* first, const char* second);
int COMPstrN(const char* first, const char* second, int n); /* n bytes, NULs included; 0 for n <= 0 */
/* Equal lengths with at most n differing bytes: 0; -1 lengths differ; -2 more than n differ. */
int COMPne(const char* first, const char* second, int n);

/* ---- words and character positions ---- */

/* Character positions. The range test comes first: -2 start >= length (so
 * every start >= 0 on an empty text), -3 start < 0; -1 not found. The NUL
 * that ends the text is never found. */
int DispChar(const char* text, char ch, int start);     /* first at or after start; offset from start */
int DispChar1(const char* text, char ch, int start);    /* first at or after start; absolute index */
int DispCharLast(const char* text, char ch, int start); /* last at or after start; offset from start */
/* Last among the first limit bytes (the whole text for limit < 0); absolute
 * index or -1. No range codes. */
int DispCharLast1(const char* text, char ch, int limit);
int CountChars(const char* text, char ch); /* occurrences; 0 for "" */

/* One word from position start. A word is a maximal run of bytes that are
 * neither sep nor NUL. -1, dest untouched, when start >= length or start < 0;
 * otherwise dest holds the word (NUL-terminated) and the result is where the
 * next call goes on. dest must hold length - start + 1 bytes. */
int CpWord(const char* text, char* dest, char sep,
           int start); /* leading seps skipped; index of the byte that ended it; 0 only seps left ("") */
int CpWord1(const char* text, char* dest, char sep,
            int start); /* leading seps kept in the word; index past the ending sep (length + 1 at the end) */
int CpWord0(const char* text, char* dest, char sep,
            int start); /* every sep ends a field, so "" is a field; index past the ending sep */

/* The n-th word (from 1) by CpWord, CpWord1 or CpWord0 from position 0:
 * 0 dest holds it; -1 fewer than n words, dest = ""; -2 n <= 0, dest untouched. */
int CpWordN(const char* text, char* dest, char sep, int n);
int CpWord1N(const char* text, char* dest, char sep, int n);
int CpWord0N(const char* text, char* dest, char sep, int n);

/* ---- integer text and clock ---- */

/* base to the power exp; 1 for exp <= 0. Wraps modulo 2^32 on overflow. */
int power0(int base, int exp);
/* Decimal text of 0 .. 99999 without leading zeros; dest holds 6 bytes. Any
 * other value gives "" (no wrong digits, never more than 6 bytes). */
void INTtoSTR(int value, char* dest);

/* Fields of the current local time (time + localtime_r; TZ applies), each
 * from its own clock reading: seconds 0-60, minutes, hours, day 1-31,
 * month 1-12, full year. */
int GetSec(void);
int GetMin(void);
int GetHour(void);
int GetMday(void);
int GetMon(void);
int GetYear(void);

/* Date text DD?MM?YYYY (11 bytes with "." ) and time text hh?mm?ss (9 bytes
 * with ":"), ? being sep; a NUL sep joins the fields with nothing between.
 * The Now forms read the clock once for all three fields; the At forms format
 * a given time (seconds since the epoch) in local time. A caller that needs
 * date and time of one instant reads time() once and calls both At forms. */
void GetDateNow(char* dest, char sep);
void GetTimeNow(char* dest, char sep);
void GetDateAt(long long when, char* dest, char sep);
void GetTimeAt(long long when, char* dest, char sep);

/* Processor time: Wait_1000 spins until the process has used n clock() units
 * (microseconds on Linux) since the call; _PerSec is sysconf(_SC_CLK_TCK). */
void Wait_1000(int n);
int _PerSec(void);

/* ---- text-file records ---- */

/* A record file is read and written byte for byte ("rb", "ab", "wb"). A record
 * is the bytes from a start offset up to the next occurrence of the separator
 * string, searched from that offset on (so "aa" in "aaa" ends an empty record
 * and leaves "a"); the bytes after the last separator form the last record.
 * Limits: a record followed by the separator is delivered only if it has at
 * most max - 1 bytes, the last record only if it has at most max; dest needs
 * max + 1 bytes. A NUL byte in a record is kept, so its text ends early.
 * Each call opens and closes the file; a regular file is read as long as it
 * was when the call opened it.
 *   -1 end of file before a separator (FindStr), no n-th record (FindStrN),
 *      a byte cannot be written (WrStr, WrErStr, SearchStrN), testFILE: cannot open
 *   -2 a record is longer than the limit (dest holds no usable text)
 *   -4 a file cannot be opened or read   -5 positioning failed
 *   -6 no memory, or FindStrN's n <= 0   -7 the separator is empty (nothing read)
 * Codes pass unchanged from the reading and writing steps to their callers. */
/* The record at offset: the offset of the next record (-5 if that is beyond
 * int), or -1 for the last record (dest "" at or past the end). dest untouched
 * on -4, -5, -7. */
int FindStr(const char* path, const char* sep, char* dest, int max, int offset);
/* The n-th record (from 1): 0 followed by the separator, 1 the last record;
 * -1 the file has fewer than n - 1 separators (dest holds the last record). */
int FindStrN(const char* path, const char* sep, char* dest, int max, int n);
/* Number of records: separators, plus one if the last record's text is not
 * empty (its first byte is not NUL); 0 for an empty file. */
int CountStr(const char* path, const char* sep, int max);
/* Appends the record's text, then sep if flag is not 0: the record's length.
 * WrErStr first empties (or creates) the file. Bytes written before a failure
 * stay. */
int WrStr(const char* path, const char* sep, const char* record, char flag);
int WrErStr(const char* path, const char* sep, const char* record, char flag);
/* Appends to output, each followed by sep, the text of every record of source
 * whose word from position start (CpWord with wsep; the first word for 0)
 * equals key (COMPstr); records without a word are skipped. output is opened
 * at the first match only. 0 after the last record. */
int SearchStrN(const char* source, const char* output, const char* sep, const char* key, int max, char wsep, int start);
/* 0 if the file can be opened for reading, else -1; nothing is read. */
int testFILE(const char* path);

/* ---- fragment search, insert and replace ---- */

/* A fragment occurs at position i when the text holds its m bytes at
 * i .. i + m - 1; an occurrence never runs past the end of the text, and an
 * empty fragment occurs at every position a search examines. Matching is byte
 * for byte. Searches return the absolute position of the occurrence or -1;
 * they need no scratch memory. */
int SearchOnFrag(const char* text, const char* frag); /* first; starts 0 .. length - 1 */
int SearchOnFrag1(char* text, char* frag);            /* first, after ToHIGH1 on both (in place) */
int SearchOnFrag_1(const char* text, const char* frag,
                   int start);                            /* first from start; -2 start >= length, -3 start < 0 */
int SearchOnFragLast(const char* text, const char* frag); /* last; starts 0 .. length - 1 */
int SearchOnFragLast_1(const char* text, const char* frag,
                       int limit); /* last that ends within the first limit bytes (all if limit <= 0) */

/* Splicing: the result is the length of the destination text; -1 (destination
 * untouched) for a negative position. Source and destination must differ,
 * except for Repl. Texts of any length. */
/* source before at, the whole insert, then source from resume on; source
 * positions at or past limit are never copied. resume = at inserts,
 * resume = at + n replaces n bytes. */
int InsSubStr(const char* source, const char* insert, char* dest, int at, int resume, int limit);
/* InsSubStr with resume = at + length of repl: repl overwrites as many bytes as it has. */
int ReplSubStr(const char* source, const char* repl, char* dest, int at, int limit);
/* Every occurrence of from replaced by to, left to right; inserted text is not
 * searched again. Result: the number of replacements; with 0 (also for an
 * empty from) dest is not written; -6 no memory. dest may be source. */
int Repl(const char* source, const char* from, const char* to, char* dest);
/* Copy with ch appended after every group bytes, counting the bytes after
 * position from (a group that ends the text included). -2 from >= source
 * length, and for an empty source. */
int InsertChs(const char* source, char* dest, char ch, int from, int group);

/* Dotted texts compared part by part, in the sense of COMPstr (1 first sorts
 * before second, -1 after, 0 equal): each splits at its first "."; the parts
 * after the point decide first, then the parts before it; a text without a
 * point sorts before one with, and two texts without are compared whole.
 * -3 either text empty; -6 no memory. */
int COMPstrF(const char* first, const char* second);

/* Appends to output, each followed by sep, the text of every record of source
 * (as FindStr reads them with sep and max, the last one included) that
 * contains frag (SearchOnFrag). With fold not 0 the search is SearchOnFrag1:
 * the record is written upper-cased and frag is upper-cased in place. output
 * is opened at the first match only. 0 after the last record; the record
 * codes otherwise. */
int SearchStrOnFrag(const char* source, const char* output, const char* sep, char* frag, int max, char fold);

/* ---- case, blanks and fill ---- */

/* Upper case maps ASCII a-z and the Cyrillic letters of code page 866
 * (0xA0-0xAF to 0x80-0x8F, 0xE0-0xEF to 0x90-0x9F, 0xF1 to 0xF0); every other
 * byte stays. Character arguments must not be NUL where a text is searched
 * for them. */
void ToHIGH(const char* source, char* dest); /* dest may be source */
void ToHIGH1(char* text);                    /* in place */

/* Removing and replacing one character; results are byte counts. */
int DelSpace(char* text, char ch);                        /* leading run removed; its length (0: untouched) */
int DelSpaceLast(char* text, char ch);                    /* trailing run cut off; its length */
int DelSpaceAll(const char* source, char* dest, char ch); /* every ch left out; dest length; dest may be source */
int UpSpace(char* text, char low, char high,
            char repl); /* bytes strictly between low and high (signed) become repl; length */

/* Reversing and repeating (source and dest must differ). */
int InversStr(const char* source, char* dest); /* length - 1 (-1 for "") */
int CpStrMul(const char* source, char* dest, char ch,
             int count); /* each ch written count times (<= 0: left out); dest length */

/* Filling: no results. WZ writes no NUL; ToZ stays within the text already there. */
void MakeStrCh(char* buf, int length, char ch);      /* length times ch, then NUL ("" for length <= 0) */
void MakeStrChToZ(char* buf, char ch);               /* ch over every byte of the text */
void MakeStrChWZ(char* buf, int length, char ch);    /* length times ch */
void MakeStrChWZToZ(char* buf, int length, char ch); /* ch over at most length bytes of the text */

/* ---- number text ---- */

/* A number text is an optional sign, then digits with at most one "." that
 * is neither first after the sign nor last. Validators return 0 for valid. */
int testnum_l(const char* text); /* sign or digit, then digits; 1 otherwise (a lone sign is valid) */
int testnum_p(const char* text); /* a number text or a lone sign; 1 otherwise */
int testnum_m(const char* text,
              unsigned char limit); /* testnum_p; 2 as soon as more than limit characters follow the first "." */

/* Formatting. Destinations need room for the text, its padding and one more
 * digit from a carry. */
/* The digits of an ecvt-style conversion as decimal text: "-" when sign is 1,
 * "0." before them for point 0, else "." after point digits if more follow.
 * 1 when point > 15, else 0; the text is written in both cases. */
int best_ecvt(const char* digits, char* dest, int point, int sign);
/* Copy padded to two decimals: ".00" without a point, "00" after a final
 * point, "0" after one decimal; two or more are kept. */
void app0(const char* source, char* dest);
/* Exactly decimals decimals, rounding half away from zero. 0 rounded (for 0
 * decimals without the point); 1 padded; 2 the text had no point ("." and
 * zeros appended when decimals > 0); -1 decimals < 0; -2 not a number text
 * (empty, lone sign, or testnum_p fails); -6 no memory. Untouched on errors. */
int ROUND(const char* text, char* dest, int decimals);
/* In place: trailing zeros, then a final ".", removed from a text with a ".";
 * 0. 1 when there is no "." (untouched). */
int Del0Last(char* text);

/* Day number of a date text "DD?MM?YYYY" (any separators) counted from
 * 1 January of base (day 1); leap years are those divisible by 4. -1 the year
 * is before base; -2 text shorter than 10 bytes, month not 1-12, or a day
 * number beyond int. */
int datetolong(const char* date, int base);

/* ---- CGI decoding ---- */

/* Hexadecimal digit values; every other character gives 0. */
int SignToDigit_16(char c);     /* 0-9, A-F */
int SignToDigit_16_low(char c); /* 0-9, A-F, a-f */
/* Form decoding: "+" a blank, "%XY" the byte 0xXY (either case), anything else
 * copied; an escape cut off by the end of the source ends the text. Result:
 * bytes written before the NUL (a decoded NUL counts). dest may be source. */
int CpStr_CGI(const char* source, char* dest);

#ifdef __cplusplus
}
#endif

#endif /* TEXTKIT_H */
