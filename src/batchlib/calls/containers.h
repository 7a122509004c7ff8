#pragma once

// Containers that several batch records embed: the protocol's parameter list
// (a host's extended usage pairs), named pair lists (GPU usage per host) and a
// sorted list of distinct ints. The parameter list's record is the
// protocol's own, defined with its coder.

#include "batchlib/comm/commonRecords.h"

// Makes dst an owned copy of src's entries with a fresh time text: 1, or 0
// with dst emptied when memory runs out (also 0 for a null argument).
int copyParamList(struct paramList* dst, const struct paramList* src);

struct keyValue {
    char* key;
    char* value;
};

// The GPU usage of a job on one host: the host and its key-value pairs.
struct GPURusage {
    char* hostname;
    int numkvs;
    struct keyValue* kvs;
};

// Releases count entries and the array; both are reset.
void freeNamedPairLists(int* count, struct GPURusage** array);

// A list of distinct ints kept in order: the largest first for order 0, the
// smallest first for any other order.
struct sortedIntList;

struct sortedIntList* sortedIntListNew(int order);
// 0, or -1 when memory runs out; an equal value already there is kept.
int sortedIntListAdd(struct sortedIntList* list, int value);
int sortedIntListCount(const struct sortedIntList* list);
// The entry after pos (the list itself stands before the first), its value
// stored; null at the end.
struct sortedIntList* sortedIntListNext(struct sortedIntList* list, struct sortedIntList* pos,
                                        int* value);
int sortedIntListMin(const struct sortedIntList* list, int* value);
int sortedIntListMax(const struct sortedIntList* list, int* value);
void sortedIntListFree(struct sortedIntList* list);
