/* A user's program built against the installed libraries, once through
 * pkg-config and once through find_package(pkttools): a tree (arbor over the
 * string list store), a word (textkit) and a queue (qstack). Prints
 * "192.168.0.5 168 1" and exits 0. */
#include <arbor.h>
#include <qstack.h>
#include <stdio.h>
#include <textkit.h>

int main(void) {
    char value[32];
    char word[16];
    char c = 0;
    int root = MakeRootElement("192.168.0.5");
    void* queue = CreateQueue(4);
    if (!root || !queue) return 1;
    if (AddToEndOnAddress(root, "*", "leaf") != 1 || ReadInNode(root, value) != 1) return 1;
    if (CpWordN(value, word, '.', 2) != 0) return 1;
    if (AddToQueue(queue, word[0]) != 0 || GetFromQueue(queue, &c) != 0) return 1;
    printf("%s %s %c\n", value, word, c);
    DelTree(root);
    DeleteQueue(queue);
    return 0;
}
