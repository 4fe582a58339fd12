/* strlist: numbered lists of byte strings under integer list handles.
 *
 * A list handle is a positive 32-bit integer; 0 is never a list. Elements are
 * numbered from 0. The plain operations store NUL-terminated text (without
 * its NUL); those ending in 1 store the given number of bytes, which may
 * contain NULs. The store keeps a NUL after every element's bytes, so `data`
 * of a member record always reads as text.
 *
 * Handle 0, an unknown handle, a null pointer, a negative length and a
 * missing position are refused: the operation returns 0 (a null record for
 * SEEKMemberP, -1 for CpListToFileP) and changes nothing. Nothing prints.
 * The store is process-wide and not locked: one thread at a time.
 *
 * Cost: LenStrP, SEEKMemberP and the positional reads and writes take
 * constant time, appending amortised constant time; ADDStrP1 and DELStrP on
 * a chain within a list take time linear in the list's length (they find the
 * chain's place and shift the positions behind it).
 */
#ifndef STRLIST_H
#define STRLIST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The member record of one element. The third field links it to the record of
 * the next element (null after the last), so a list is also a chain of
 * records; a chain is passed as a reference to its first record, and the
 * empty chain is a null first record. Callers may read all three fields and
 * may set `next` to relink a chain (see ADDStrP1); the store owns the record,
 * `data` and any fields it keeps behind these. */
typedef struct StrMember {
    char* data;             /* the element's bytes, followed by a NUL */
    int length;             /* number of bytes, without that NUL */
    struct StrMember* next; /* the next element's record; null after the last */
} StrMember;

/* ---- creating and deleting lists ----
 * CRbegStrP, CRbegStrP1: the handle of a new list whose element 0 is a copy
 * of the text (of length bytes); 0 on failure (no memory, null pointer,
 * negative length). DELallStrP: the list and its elements are gone; 1, or 0
 * for a handle that names no list. */
int CRbegStrP(const char* text);
int CRbegStrP1(const void* data, int length);
int DELallStrP(int handle);

/* ---- appending and counting ----
 * ADDendStrP, ADDendStrP1: a copy appended as the last element; 1, 0 on
 * failure. LenStrP: the number of elements, 0 for a handle that names no
 * list. */
int ADDendStrP(int handle, const char* text);
int ADDendStrP1(int handle, const void* data, int length);
int LenStrP(int handle);

/* ---- reading and replacing by position ----
 * READonPosStrP copies the element as text (its bytes up to the first NUL,
 * then a NUL); the buffer must hold that much. READonPosStrP1 writes exactly
 * length bytes: the element's first bytes, zeros after an element that is
 * shorter. REPStrP, REPStrP1 replace the element's content by a copy; its
 * member record stays the same. ChangeP1 exchanges the contents of two
 * elements (their records stay in place). All: 1, or 0 when there is no
 * such list or element (nothing changed). */
int READonPosStrP(int handle, int position, char* buffer);
int READonPosStrP1(int handle, int position, void* buffer, int length);
int REPStrP(int handle, const char* text, int position);
int REPStrP1(int handle, const void* data, int position, int length);
int ChangeP1(int handle, int position1, int position2);

/* ---- member records and chains ----
 * SEEKMemberP: the member record of the element; null when there is none.
 *
 * ADDStrP1 inserts a new record holding length bytes so that it becomes
 * number `position` of the chain that begins at *chain (0 = the new first
 * record; the chain's length appends it last); when it becomes the first,
 * *chain is set to it. DELStrP unlinks and deletes number `position` of the
 * chain; when that was the first, *chain is set to the next one (null when
 * the chain is now empty). Both: 1, or 0 for a null reference or a position
 * outside 0 … length (ADDStrP1) or 0 … length - 1 (DELStrP).
 *
 * A chain is the tail of a list from one of its records: the list follows
 * the change, and the record before the chain is relinked by the store, so
 * a caller that sets that record's `next` to *chain afterwards changes
 * nothing. An empty chain belongs to no list: the caller links the new
 * record behind a list's last record (its `next`), and the list takes it in
 * at its next operation; such a record must not be deleted before then
 * unless the caller resets that link. */
StrMember* SEEKMemberP(int handle, int position);
int ADDStrP1(StrMember** chain, const void* data, int position, int length);
int DELStrP(StrMember** chain, int position);

/* ---- files ----
 * CpListToFileP replaces the file by the elements in order, each as text
 * followed by a line feed ("\n"). 0 on success; -1 no such list; -4 the file
 * cannot be opened or written. */
int CpListToFileP(int handle, const char* file_name);

#ifdef __cplusplus
}
#endif

#endif /* STRLIST_H */
