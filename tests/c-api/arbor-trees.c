/* arbor's C interface with the worked examples of nodes, paths, walks, line
 * lists and tree files. */
#include <stdio.h>
#include <string.h>

#include <arbor.h>
#include <textkit.h>

#include "check.h"

/* True when the list holds exactly the n texts. */
static int list_is(int list, const char* const* texts, int n) {
    /* READonPosStrP is given no size, so each element must fit in these 256 bytes with its
       terminator. */
    char buf[256];
    /* The loop reads only the first n elements, so without this length test a longer list with the
       right beginning would pass. */
    if (LenStrP(list) != n) return 0;
    for (int i = 0; i < n; ++i)
        if (READonPosStrP(list, i, buf) != 1 || strcmp(buf, texts[i]) != 0) return 0;
    return 1;
}

static void nodes(void) {
    int r = MakeRootElement("r");
    CHECK(r != 0 && LenInNode(r) == 0 && GetPrevAddress(r) == 0);
    CHECK(AddToEndOnAddress(r, "*", "a") == 1 && AddToEndOnAddress(r, "*", "b") == 1);
    int a = GetNodeAddress(r, "*0"), b = GetNodeAddress(r, "*1");
    CHECK(GetPrevAddress(a) == r);
    /* A lone star is the starting node, a number steps to that child and -1 steps back up: "*0*-1"
       goes to a and returns to r. */
    CHECK(GetNodeAddress(r, "*") == r && GetNodeAddress(r, "*0*-1") == r);
    /* A space before the number and a star at the end do not change the node that is reached. */
    CHECK(GetNodeAddress(r, "* 1") == b && GetNodeAddress(r, "*1*") == b);
    /* These fail in turn for going above the root, passing the last child, a step below -1, a
       missing first star and a leading space. */
    const char* none[] = {"*-1", "*2", "*-2", "1", " *0"};
    for (int i = 0; i < 5; ++i) CHECK(GetNodeAddress(r, none[i]) == 0);
    /* -1 marks a path that leads nowhere, which keeps it apart from 0, the count of a node without
       children. */
    CHECK(LenOnAddress(r, "*5") == -1 && LenOnAddress(r, "*") == 2);
    CHECK(GetOneOfNextAddresses(a, -1) == r && GetOneOfNextAddresses(a, -2) == 0);
    char buf[32];
    CHECK(ReadOnAddress(r, "*1", buf) == 1 && strcmp(buf, "b") == 0);

    int t = MakeRootElement("t");
    /* The replaced subtree b is handed back, not deleted, so the caller has to delete it; it still
       reports r as its parent. */
    CHECK(RepTreeInNode(r, t, 1) == b);
    CHECK(GetOneOfNextAddresses(r, 1) == t && GetPrevAddress(t) == r && GetPrevAddress(b) == r);
    DelTree(b);

    CHECK(AddToEndOnAddress(r, "*", "c") == 1);
    /* The children are a, t, c before this call; removing position 0 moves t there and leaves two. */
    CHECK(DelTreeInNode(r, 0) == 1 && LenInNode(r) == 2);
    CHECK(ReadOnAddress(r, "*0", buf) == 1 && strcmp(buf, "t") == 0);
    CHECK(DelTreeInNode(r, 3) == 0 && LenInNode(r) == 2);

    int leafless = MakeRootElement("x");
    CHECK(AddTreeToNode(leafless, MakeRootElement("only"), 0) == 1 && LenInNode(leafless) == 1);
    CHECK(ReadOnAddress(leafless, "*0", buf) == 1 && strcmp(buf, "only") == 0);
    DelTree(leafless);

    int empty = CRbegStrP("e");
    /* Removing the single member leaves a list that still exists but has no elements; adding it to
       a node returns 0 and changes nothing. */
    StrMember* chain = SEEKMemberP(empty, 0);
    DELStrP(&chain, 0);
    CHECK(AddListOnAddress(r, empty, "*") == 0 && LenInNode(r) == 2);
    DELallStrP(empty);
    /* The children t, c trade places, so position 0 now reads "c". */
    CHECK(ChangeMembersInTree(r, "*", 0, 1) == 1 && ReadOnAddress(r, "*0", buf) == 1 && strcmp(buf, "c") == 0);
    DelTree(r);
}

/* The tree stays r(a, b(c)) throughout, and the expected paths are slices of one array: all + 2 is
   b's part and all + 1 with length 2 is level 1. */
static void paths(void) {
    int r = MakeRootElement("r");
    AddToEndOnAddress(r, "*", "a");
    AddToEndOnAddress(r, "*", "b");
    AddToEndOnAddress(r, "*1", "c");
    int b = GetNodeAddress(r, "*1"), c = GetNodeAddress(r, "*1*0");
    /* A node's number is its position among its siblings; the root has none and gives -1, while
       address 0 gives -2. */
    CHECK(WhatIsMyNumber(r) == -1 && WhatIsMyNumber(b) == 1 && WhatIsMyNumber(c) == 0 && WhatIsMyNumber(0) == -2);
    char buf[32];
    CHECK(WhatIsMyWay(r, buf) == 1 && strcmp(buf, "*") == 0);
    CHECK(WhatIsMyWay(c, buf) == 1 && strcmp(buf, "*1*0") == 0);

    const char* all[] = {"*", "*0", "*1", "*1*0"};
    int l = WaysInTreeToList(r, 0);
    /* Each listing function also leaves its result in a global of its own: PR here, then PR_1,
       PR_2 and PR_0. */
    CHECK(list_is(l, all, 4) && PR == l);
    DELallStrP(l);
    /* Starting at b still gives "*1" and "*1*0", because paths are counted from the root of the
       whole tree, not from the starting node. */
    l = WaysInTreeToList(b, 0);
    CHECK(list_is(l, all + 2, 2));
    DELallStrP(l);
    const char* ends[] = {"*0", "*1*0"};
    l = SearchEndsInTree(r, 0);
    CHECK(list_is(l, ends, 2) && PR_1 == l);
    DELallStrP(l);
    l = NodesOnLevelToList(r, 1, 0);
    CHECK(list_is(l, all + 1, 2) && PR_2 == l);
    DELallStrP(l);
    CHECK(NodesOnLevelToList(r, 5, 0) == 0);
    l = SearchInTree(r, "c", 0);
    CHECK(list_is(l, all + 3, 1) && PR_0 == l);
    /* Passing an existing list appends to it and returns the same handle; the repeated match is
       kept, so the length becomes 2. */
    CHECK(SearchInTree(r, "c", l) == l && LenStrP(l) == 2);
    DELallStrP(l);
    CHECK(SearchInTree(r, "none", 0) == 0);

    /* Only numbered steps count, so a lone star gives 0 and the spaces add nothing. */
    CHECK(CountWords1_42("*") == 0 && CountWords1_42("*1*0") == 2 && CountWords1_42("* 1 * 0") == 2);
    const char* ab[] = {"a", "b"};
    l = NodesFromNodeToList(r, "*");
    CHECK(list_is(l, ab, 2));
    DELallStrP(l);
    CHECK(NodesFromNodeToList(r, "*0") == 0);

    int copy = CopyTree(r, 0);
    CHECK(copy != 0 && CompareTrees(r, copy, 0) == 0 && CompareTrees(copy, r, 0) == 0);
    DelTree(copy);
    CHECK(ReadOnAddress(r, "*1*0", buf) == 1 && strcmp(buf, "c") == 0);

    int y = CopyTree(r, 0);
    AddToEndOnAddress(y, "*0", "extra");
    /* The comparison has a direction: an extra node in the first tree gives 1, one in the second
       goes unnoticed. Equality therefore needs both orders, as in the check of the copy above. */
    CHECK(CompareTrees(y, r, 0) == 1 && CompareTrees(r, y, 0) == 0);
    RepOnAddress(y, "*1*0", "changed");
    CHECK(CompareTrees(r, y, 7) == 1 && PR_4 == 7);
    CHECK(CompareTrees(r, 0, 0) == -1);
    DelTree(y);
    DelTree(r);
}

/* Needs n of at least 1, since texts[0] is read first; the caller frees the list with DELallStrP. */
static int list_of(const char* const* texts, int n) {
    int l = CRbegStrP(texts[0]);
    for (int i = 1; i < n; ++i) ADDendStrP(l, texts[i]);
    return l;
}

static void text_form(void) {
    int a = MakeRootElement("A");
    AddToEndOnAddress(a, "*", "B");
    AddToEndOnAddress(a, "*", "C");
    AddToEndOnAddress(a, "*1", "D");
    const char* abcd[] = {"-1\tA", "0\tB", "0\tC", "2\tD"};
    int l = TreeToList(a);
    CHECK(list_is(l, abcd, 4) && PR_3 == l);
    int back = ListToTree(l);
    CHECK(back && CompareTrees(a, back, 0) == 0 && CompareTrees(back, a, 0) == 0);
    char buf[32];
    CHECK(ReadOnAddress(a, "*1*0", buf) == 1 && strcmp(buf, "D") == 0);
    DelTree(back);
    DELallStrP(l);

    const char* d_under_b[] = {"-1\tA", "0\tB", "0\tC", "1\tD"};
    l = list_of(d_under_b, 4);
    back = ListToTree(l);
    CHECK(ReadOnAddress(back, "*0*0", buf) == 1 && strcmp(buf, "D") == 0);
    DelTree(back);
    DELallStrP(l);
    /* Only the first tab separates; a later one stays in the text. */
    const char* tab[] = {"-1\tA", "0\tB\tC"};
    l = list_of(tab, 2);
    back = ListToTree(l);
    CHECK(LenInNode(back) == 1 && ReadOnAddress(back, "*0", buf) == 1 && strcmp(buf, "B\tC") == 0);
    DelTree(back);
    DELallStrP(l);

    /* Rejected in turn: a first line that is not a root, a missing tab, a line naming itself as
       parent, and a second root. */
    const char* bad[][2] = {{"0\tA", "0\tB"}, {"-1\tA", "0B"}, {"-1\tA", "1\tB"}, {"-1\tA", "-1\tB"}};
    for (int i = 0; i < 4; ++i) {
        l = list_of(bad[i], 2);
        CHECK(ListToTree(l) == 0);
        DELallStrP(l);
    }

    int one = MakeRootElement("A");
    const char* single[] = {"-1\tA"};
    l = TreeToList(one);
    CHECK(list_is(l, single, 1));
    DELallStrP(l);
    DelTree(one);

    const char *lf = "arbor-trees-lf.txt", *crlf = "arbor-trees-crlf.txt", *empty = "arbor-trees-empty.txt";
    CHECK(TreeToFile(a, lf) == 1);
    back = FileToTree(lf);
    CHECK(back && CompareTrees(a, back, 0) == 0 && CompareTrees(back, a, 0) == 0);
    DelTree(back);
    /* Binary mode keeps each \r\n exactly as written on every platform. */
    FILE* f = fopen(crlf, "wb");
    if (f) {
        fputs("-1\tA\r\n0\tB\r\n0\tC\r\n2\tD\r\n", f);
        fclose(f);
    }
    int from_lf = TextFileToList_std(lf), from_crlf = TextFileToList_std(crlf);
    CHECK(list_is(from_lf, abcd, 4) && list_is(from_crlf, abcd, 4));
    DELallStrP(from_lf);
    DELallStrP(from_crlf);
    f = fopen(empty, "wb");
    if (f) fclose(f);
    CHECK(TextFileToList_std(empty) == 0 && FileToTree(empty) == 0);
    remove(lf);
    remove(crlf);
    remove(empty);
    DelTree(a);

    char text[] = "ABCxyz";
    ToLOW1(text);
    CHECK(strcmp(text, "abcxyz") == 0);
    /* The distance between paired bytes varies: 0x80 becomes 0xA0, but 0x9F becomes 0xEF and 0xF0
       becomes 0xF1. Bytes already lowered stay as they are. */
    char bytes[] = "\x80\x9F\xF0\xF1\xA0\x41";
    ToLOW1(bytes);
    CHECK(strcmp(bytes, "\xA0\xEF\xF1\xF1\xA0\x61") == 0);
    ToHIGH1(bytes);
    CHECK(strcmp(bytes, "\x80\x9F\xF0\xF0\x80\x41") == 0);
}

int main(void) {
    nodes();
    paths();
    text_form();
    /* The count itself is not returned, because many systems keep only eight bits of the exit
       status and 256 failures would look like success. */
    return failures ? 1 : 0;
}
