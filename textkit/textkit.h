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

/* ---- words and character positions ---- */

/* ---- integer text and clock ---- */

/* ---- text-file records ---- */

/* ---- fragment search, insert and replace ---- */

/* ---- case, blanks and fill ---- */

/* ---- number text ---- */

/* ---- CGI decoding ---- */

#ifdef __cplusplus
}
#endif

#endif /* TEXTKIT_H */
