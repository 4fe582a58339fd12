/* arbor: ordered trees of strings kept in the string list store (strlist.h).
 *
 * A node is one list of the store, named by its list handle; a tree is named
 * by its root. The elements of a node's list:
 *   0        the node value: text (plain operations) or length bytes (the
 *            operations ending in 1)
 *   1        the parent's handle, 4 bytes in machine byte order; 0 for a root
 *   2, 3, …  the handles of child 0, 1, …, 4 bytes each
 * Handle 0 names no node. Child numbers count from 0; where a child number is
 * read, -1 names the parent.
 *
 * Node addresses name a node relative to a start node: "*" followed by steps
 * separated by "*", each a decimal child number or -1 for the parent.
 * Blanks after the first "*" are ignored, a run of "*" separates like one,
 * a trailing "*" adds nothing, and a step is read like atoi (a step without
 * digits is 0): '*2*0' is child 0 of child 2, '* 1 2' is child 12, "*" the
 * start itself. Measured from a tree's root, a node's address is "*" for the
 * root and "*n" per level otherwise ('*1*0').
 *
 * Results: 1 or a handle for success, 0 for failure, unless a group says
 * otherwise. Nothing prints. Not reentrant, not thread-safe: the walks share
 * the module variables below.
 *
 * Ownership: the caller owns every tree it creates until DelTree, and every
 * list returned (DELallStrP). Linking a tree under a node hands it to the
 * destination; RepTreeInNode hands the replaced subtree back.
 *
 * Values, addresses, list elements and tree-file lines have no length limit;
 * value buffers passed in are the caller's and must hold the value (text
 * plus NUL, or the given length). Trees may be of any depth and width: no
 * operation recurses over a tree.
 *
 * arbor reaches the store only through the operations of strlist.h and the
 * member record they return: a value is read through its record (SEEKMemberP)
 * so that values of any length can be copied, and the whole-tree operations
 * go from child link to child link along the records' `next` links. Each of
 * them costs time linear in the size of the tree and of what it writes: an
 * address is computed once for the start node and extended by one step per
 * level, never walked or recomputed per node.
 */
#ifndef ARBOR_H
#define ARBOR_H

#include "strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- module variables ----
 * The list each walk is building, set on entry to every call of that walk:
 * PR WaysInTreeToList, PR_0 SearchInTree, PR_1 SearchEndsInTree,
 * PR_2 NodesOnLevelToList, PR_3 TreeToList_ (and TreeToList); PR_4 the list
 * argument of CompareTrees. 0 at program start. */
extern int PR, PR_0, PR_1, PR_2, PR_3, PR_4;

/* ---- creating, linking and deleting ----
 * MakeRootElement(1): a new one-node tree holding a copy of the value.
 * AddNewTreeToNodeEnd links the tree as the node's last child, AddTreeToNode
 * as child number `position` (0 … the number of children). RepTreeInNode puts
 * the tree in place of child `child` and returns the replaced child, whose
 * parent link still names the node (delete it or link it elsewhere); the
 * tree's own handle when it already is that child (nothing changes).
 *
 * The tree linked must be a node that no node lists as a child (a root, or a
 * subtree returned by RepTreeInNode), and neither the node nor one of its
 * ancestors: otherwise the three linking operations refuse with 0 and change
 * nothing, so that a tree never lists a node twice or contains itself.
 *
 * DelTreeInNode unlinks child `child` and deletes it with its descendants; the
 * later children move down by one. DelTree deletes a node and its descendants
 * (children first) without touching its parent: for roots and unlinked
 * subtrees. ChangeMembersInTree exchanges two children of the addressed node
 * and returns ChangeP1's result (1); 0 when the address finds no node or a
 * child number is negative or missing. */
int MakeRootElement(const char* text);
int MakeRootElement1(const void* data, int length);
int AddNewTreeToNodeEnd(int node, int tree);
int AddTreeToNode(int node, int tree, int position);
int RepTreeInNode(int node, int tree, int child);
int DelTreeInNode(int node, int child);
void DelTree(int node);
int ChangeMembersInTree(int start, const char* address, int child1, int child2);

/* ---- finding nodes ----
 * GetNodeAddress walks the address from start and returns the node it names;
 * 0 for a null address, one not beginning with "*", a step below -1, a child
 * that does not exist or the parent of a root. The caller's address is only
 * read. GetOneOfNextAddresses: child `child` (-1: the parent); 0 when there is
 * none. GetPrevAddress: the parent; 0 for a root. FindRoot: the root of the
 * node's tree (the node itself for a root). LenInNode: the number of
 * children. LenOnAddress: the number of children of the addressed node, -1
 * when the address finds no node. */
int GetNodeAddress(int start, const char* address);
int GetOneOfNextAddresses(int node, int child);
int GetPrevAddress(int node);
int FindRoot(int node);
int LenInNode(int node);
int LenOnAddress(int start, const char* address);

/* ---- values and leaves ----
 * ReadInNode copies the value as text, ReadInNode1 exactly length bytes of it
 * (zeros after a shorter value); 0 for node 0, a null buffer or a failed
 * read. RepOnAddress(1) replace the addressed node's value.
 * AddToEndOnAddress(1) add a new leaf holding the value as the last child of
 * the addressed node. AddListOnAddress adds one leaf per element of the list,
 * in order (note: the list before the address); 0 for start 0, an empty list
 * or a null address, or at the first failure (leaves added stay). */
int ReadInNode(int node, char* buffer);
int ReadInNode1(int node, void* buffer, int length);
int ReadOnAddress(int start, const char* address, char* buffer);
int ReadOnAddress1(int start, const char* address, void* buffer, int length);
int RepOnAddress(int start, const char* address, const char* text);
int RepOnAddress1(int start, const char* address, const void* data, int length);
int AddToEndOnAddress(int start, const char* address, const char* text);
int AddToEndOnAddress1(int start, const char* address, const void* data, int length);
int AddListOnAddress(int start, int list, const char* address);

/* ---- node numbers and paths ----
 * WhatIsMyNumber: the node's child number in its parent; -1 for a root; -2
 * for node 0 and when the parent has no children; -3 when the parent does not
 * list the node. WhatIsMyWay writes the node's address from its root into the
 * buffer (which must hold it); 0 with the buffer unchanged for node 0, no
 * memory, or a parent that does not list the node on the way up.
 * CountWords1 counts the segments of the text after removing every
 * `removed` byte: a run of separators separates like one, a trailing one adds
 * nothing, and a text that is exactly the separator alone counts 0; the
 * test is made before the removal, so '* ' counts 1 while "*" counts 0.
 * CountWords1_42 is CountWords1(address, ' ', '*'): the depth of the node an
 * address names from its root ('*1*0' 2, "*" 0). */
int WhatIsMyNumber(int node);
int WhatIsMyWay(int node, char* buffer);
int CountWords1(const char* text, char removed, char separator);
int CountWords1_42(const char* address);

/* ---- walks ----
 * Each collects, in pre-order (a node before its descendants, children in
 * order), the addresses from the root of the nodes of the node's subtree
 * that are hits: every node; those whose value equals the text; the leaves;
 * those at depth `level` from the root. With list 0 a new list is created at
 * the first hit; otherwise the addresses are appended to the list given.
 * Result: that list (also the walk's module variable), 0 for node 0 or when
 * list was 0 and nothing was found. A node whose address cannot be made (its
 * parent, or an ancestor's, does not list it) is left out with its subtree.
 * NodesFromNodeToList(1): a new list of the values (length bytes of each) of
 * the addressed node's children; 0 when the address finds no node or the
 * node has no children. */
int WaysInTreeToList(int node, int list);
int SearchInTree(int node, const char* text, int list);
int SearchEndsInTree(int node, int list);
int NodesOnLevelToList(int node, int level, int list);
int NodesFromNodeToList(int start, const char* address);
int NodesFromNodeToList1(int start, const char* address, int length);

/* ---- copying and comparing ----
 * CopyTree with target 0: a new tree copying the node and all its
 * descendants (for a node below a root as well), the root of the copy as the
 * result. With a target: the copy of the node becomes the last child of the
 * target's node at the address of the node's parent, its descendants below
 * it, and the result is target; 0 when the node is a root or that address
 * finds no node in the target. Values are copied as text (up to a first
 * zero byte). A child that cannot be copied is left out with its subtree.
 * CompareTrees: 0 when every node of the first tree has a node at the same
 * address in the second with an equal value (text comparison); 1 when a value
 * differs, cannot be read, or the second lacks a node (nodes that only the
 * second has do not count: the first is contained in the second); -1 when
 * either handle is 0. The list argument only sets PR_4. */
int CopyTree(int node, int target);
int CompareTrees(int first, int second, int list);

/* ---- line lists ----
 * A line list has one text element per node: the parent's position in the
 * list ("%d", -1 for the root), a TAB, the value (as text; it may hold TABs).
 * TreeToList writes the tree in pre-order and leaves it unchanged; PR_3 ends
 * as the list. TreeToList_ writes the subtree of node into list (0: a new
 * one) and replaces every value it converts by the node's line number; the
 * node's parent field is its parent's value ("-1" for a root), so it is for
 * roots and for nodes whose ancestors it has converted. ListToTree builds a
 * new tree: element 0 is the root and needs a negative parent field, element
 * k a parent field from 0 to k - 1; the parent field is the first TAB-
 * separated word (read like atoi), the value the text after the first TAB.
 * 0 on a bad element, an empty list or a failed store step (nothing is left
 * behind). ToLOW1 lower-cases in place: ASCII A-Z and the code page 866
 * Cyrillic capitals (0x80-0x8F to 0xA0-0xAF, 0x90-0x9F to 0xE0-0xEF, 0xF0 to
 * 0xF1); the inverse of ToHIGH1 on the letters. */
int TreeToList(int tree);
int TreeToList_(int node, int list);
int ListToTree(int list);
void ToLOW1(char* text);

/* ---- tree files ----
 * TextFileToList_std: a new list with one element per line of the file,
 * every LF and CR removed, so LF and CR LF files read alike; lines of any
 * length; 0 when the file cannot be opened or has no line. FileToTree reads a
 * tree file into a new tree (0 on failure). TreeToFile replaces the file by
 * the tree's line list, one element per line with LF; 0 for tree 0, a null
 * name, a file that cannot be written, or a value holding LF or CR (which a
 * tree file cannot carry; nothing is written then). */
int TextFileToList_std(const char* file_name);
int FileToTree(const char* file_name);
int TreeToFile(int tree, const char* file_name);

#ifdef __cplusplus
}
#endif

#endif /* ARBOR_H */
