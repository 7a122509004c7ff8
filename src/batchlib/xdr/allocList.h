#pragma once

#include <rpc/xdr.h>
#include <time.h>

#include "batchlib/xdr/xdrConventions.h"

// The allocation list: groups, each with three texts, a time window, a
// state, names and allocation entries, and the list's own names. Free mode
// releases every text; the arrays are released by freeAllocList (calls
// layer), which the owner calls to dispose of a list.

typedef struct allocEntry {
    int number1;
    int number2;
    int number3;
    int kind1;
    char* text1;
    char* text2;
    int kind2;
    char* text3;
    char* text4;
} allocEntry;
// Three numbers, the first kind, texts 1 to 3, the second kind, text 4;
// every text through xdr_VAR_stringA.
int xdr_allocEntry(XDR* xdrs, struct allocEntry* entry, struct VYRHeader* hdr);

typedef struct allocGroup {
    char* name;
    char* text2;
    char* text3;
    time_t startTime;
    time_t endTime;
    int state;
    int numNames;
    char** names;
    int numEntries;
    struct allocEntry* entries;
} allocGroup;
// Three texts, the window, the state, the names (none may be null on
// encode), then the entries framed. A failed decode keeps no names and no
// entries; a failed encode changes nothing.
int xdr_allocGroup(XDR* xdrs, struct allocGroup* group, struct VYRHeader* hdr);

typedef struct allocList {
    int numGroups;
    struct allocGroup* groups;
    int numNames;
    char** names;
} allocList;
// The groups framed, then the names. A failed decode releases the list.
int xdr_allocList(XDR* xdrs, struct allocList* list, struct VYRHeader* hdr);
// 4 + per group 4 + G + 4 + per name 12 + P(name); 0 for null.
unsigned int xdrsize_allocList(const struct allocList* list);

// Releases everything a group holds; its counts become 0.
void freeAllocGroup_(struct allocGroup* group);

// Release routines of the calls layer.
void freeAllocEntry(struct allocEntry* entry);
void freeAllocList(struct allocList* list);
