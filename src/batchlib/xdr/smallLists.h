#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/xdr/xdrConventions.h"

// Small records of names, texts, integers and job ids. Without a free
// branch of their own, free mode releases their texts and leaves their
// arrays; the free routines below release the rest. A failed decode leaves
// nothing behind. s(x) in the estimates is xdrsize_string.

typedef struct stringPair {
    char* text1;
    char* text2;
} stringPair;
int xdr_stringPair(XDR* xdrs, struct stringPair* pair);

// The calls layer's nameList (names with their repeat counts) is another
// record; this one travels as a count and the names.
typedef struct countedNameList {
    int count;
    char** names;
} countedNameList;
int xdr_nameList(XDR* xdrs, struct countedNameList* list);
// 20 + the sum of s over the names.
unsigned int xdrsize_nameList(const struct countedNameList* list);
void freeNameList_(struct countedNameList* list);

typedef struct nameListText {
    int count;
    char** names;
    char* text;
} nameListText;
// The count, the names, the text through xdr_VAR_stringA.
int xdr_nameListText(XDR* xdrs, struct nameListText* list);
unsigned int xdrsize_nameListText(const struct nameListText* list);
void freeNameListText_(struct nameListText* list);

// The option bit that makes the names follow.
enum { FLAGGED_NAMES = 0x2 };
typedef struct flaggedNameList {
    int options;
    int count;
    char** names;
} flaggedNameList;
int xdr_flaggedNameList(XDR* xdrs, struct flaggedNameList* list);
// 20 without the bit, else 20 + the sum of s over the names.
unsigned int xdrsize_flaggedNameList(const struct flaggedNameList* list);
void freeFlaggedNameList_(struct flaggedNameList* list);

typedef struct nameValue {
    char* text;
    int integer;
} nameValue;
int xdr_nameValue(XDR* xdrs, struct nameValue* leaf, struct VYRHeader* hdr);

typedef struct nameTreeBranch {
    char* name;
    int numLeaves;
    struct nameValue* leaves;
} nameTreeBranch;
int xdr_nameTreeBranch(XDR* xdrs, struct nameTreeBranch* branch, struct VYRHeader* hdr);

typedef struct nameTree {
    char* text1;
    char* text2;
    int numBranches;
    struct nameTreeBranch* branches;
} nameTree;
int xdr_nameTree(XDR* xdrs, struct nameTree* tree, struct VYRHeader* hdr);

// The marker that says a tree follows.
enum { NAME_TREE_FOLLOWS = -1 };
typedef struct optionalNameTree {
    int marker;
    struct nameTree* tree;
} optionalNameTree;
// The marker, then the tree when the marker is -1. Encode refuses a marker
// and a tree that disagree: the peer would read a tree that is not there
// or take the tree for what follows.
int xdr_optionalNameTree(XDR* xdrs, struct optionalNameTree* rec, struct VYRHeader* hdr);
// 24 without a tree, else 60 + s(text 1) + s(text 2) + per branch 28 +
// s(name) + per leaf 16 + s(text).
unsigned int xdrsize_optionalNameTree(const struct optionalNameTree* rec);
// Releases the tree and everything under it.
void freeOptionalNameTree_(struct optionalNameTree* rec);

typedef struct numberTextNumber {
    int integer1;
    char* text;
    int integer2;
} numberTextNumber;
int xdr_numberTextNumber(XDR* xdrs, struct numberTextNumber* rec);

typedef struct jobIdListText {
    int options;
    int integer;
    int numJobs;
    int64_t* jobIds;
    char* texts[4];
} jobIdListText;
// Options, job count, the integer, the ids (two ints each), texts 1 to 4.
int xdr_jobIdListText(XDR* xdrs, struct jobIdListText* rec);
unsigned int xdrsize_jobIdListText(const struct jobIdListText* rec);

typedef struct jobIdIntList {
    int options;
    int numJobs;
    int64_t* jobIds;
    int* integers;
} jobIdIntList;
// Options, job count, every id, then every integer.
int xdr_jobIdIntList(XDR* xdrs, struct jobIdIntList* rec);
unsigned int xdrsize_jobIdIntList(const struct jobIdIntList* rec);

typedef struct intList {
    int count;
    int* values;
} intList;
int xdr_intList(XDR* xdrs, struct intList* list);
unsigned int xdrsize_intList(const struct intList* list);
void freeIntList_(struct intList* list);

typedef struct textNameList {
    int options;
    int count;
    char* text;
    char** names;
} textNameList;
// Options, count, the text, then the names.
int xdr_textNameList(XDR* xdrs, struct textNameList* rec);
unsigned int xdrsize_textNameList(const struct textNameList* rec);
