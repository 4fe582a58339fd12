/* The string list store's C interface, as C programs and arbor use it. */
#include <stdio.h>
#include <string.h>

#include <strlist.h>

#include "check.h"

int main(void) {
    char buf[64];
    int h = CRbegStrP("value");
    CHECK(h != 0);
    int zero = 0, seven = 7;
    CHECK(ADDendStrP1(h, &zero, 4) == 1);
    CHECK(ADDendStrP1(h, &seven, 4) == 1);
    CHECK(ADDendStrP(h, "text") == 1);
    CHECK(LenStrP(h) == 4);
    CHECK(READonPosStrP(h, 0, buf) == 1 && strcmp(buf, "value") == 0);
    int link = 0;
    CHECK(READonPosStrP1(h, 2, &link, 4) == 1 && link == 7);
    CHECK(READonPosStrP(h, 4, buf) == 0);
    CHECK(REPStrP(h, "v2", 0) == 1 && READonPosStrP(h, 0, buf) == 1 && strcmp(buf, "v2") == 0);
    CHECK(REPStrP1(h, &zero, 2, 4) == 1);
    CHECK(ChangeP1(h, 0, 3) == 1 && READonPosStrP(h, 0, buf) == 1 && strcmp(buf, "text") == 0);

    /* The member record: data, length, then the link to the next record. */
    StrMember* m = SEEKMemberP(h, 1);
    CHECK(m != NULL && m->length == 4 && m->next == SEEKMemberP(h, 2));
    CHECK(SEEKMemberP(h, 9) == NULL && SEEKMemberP(0, 0) == NULL);

    /* A chain from element 2, relinked behind element 1 by the caller. */
    StrMember* chain = SEEKMemberP(h, 2);
    StrMember* before = SEEKMemberP(h, 1);
    CHECK(ADDStrP1(&chain, "new", 0, 3) == 1);
    before->next = chain;
    CHECK(LenStrP(h) == 5 && READonPosStrP(h, 2, buf) == 1 && strcmp(buf, "new") == 0);
    CHECK(DELStrP(&chain, 0) == 1);
    before->next = chain;
    CHECK(LenStrP(h) == 4 && READonPosStrP(h, 3, buf) == 1 && strcmp(buf, "v2") == 0);

    /* An empty chain: the caller links the new record itself. */
    int node = CRbegStrP("n");
    ADDendStrP1(node, &zero, 4);
    StrMember* none = SEEKMemberP(node, 2);
    CHECK(none == NULL);
    CHECK(ADDStrP1(&none, &seven, 0, 4) == 1 && none != NULL);
    SEEKMemberP(node, 1)->next = none;
    CHECK(LenStrP(node) == 3 && READonPosStrP1(node, 2, &link, 4) == 1 && link == 7);

    const char* file = "strlist-store.txt";
    CHECK(CpListToFileP(node, file) == 0);
    FILE* f = fopen(file, "rb");
    size_t n = f ? fread(buf, 1, sizeof buf, f) : 0;
    if (f) fclose(f);
    /* Each element as text: "n", the zero link as "", the link 7 as one byte. */
    CHECK(n == 5 && memcmp(buf, "n\n\n\x07\n", 5) == 0);
    remove(file);
    CHECK(CpListToFileP(0, file) != 0);

    CHECK(DELallStrP(h) == 1 && DELallStrP(h) == 0 && LenStrP(h) == 0);
    DELallStrP(node);
    CHECK(CRbegStrP(NULL) == 0 && LenStrP(0) == 0 && ADDendStrP(0, "x") == 0);
    return failures ? 1 : 0;
}
