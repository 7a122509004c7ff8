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
struct intList;

struct intList* intListCreate_(int order);
// 0, or -1 when memory runs out; an equal value already there is kept.
int intListInsert_(struct intList* list, int value);
int intListCount_(const struct intList* list);
// The entry after pos (the list itself stands before the first), its value
// stored; null at the end.
struct intList* intListNext_(struct intList* list, struct intList* pos, int* value);
int intListMin_(const struct intList* list, int* value);
int intListMax_(const struct intList* list, int* value);
void intListFree_(struct intList* list);

// Text-keyed hash tables of the base library, keyed by a job id's "%lld"
// text (an element of a job array has its own key) or by a text.
#include <stdint.h>

#include "batchlib/base/hashTable.h"

void initSmallHashTab(hTable* table);
// The new entry, or null when the key is there already or the table is null.
hEnt* jobIdHashAdd_(hTable* table, int64_t jobId);
// 1 when an entry went (its value is not freed; its key is), else 0.
int jobIdHashRemove_(hTable* table, int64_t jobId);
hEnt* jobIdHashFind_(hTable* table, int64_t jobId);
hEnt* hashAddNew(hTable* table, const char* key);
int hashRemoveKeep_(hTable* table, const char* key);
hEnt* hashLookupChecked(hTable* table, const char* key);

// A length and that many bytes.
struct countedBuf {
    int length;
    char* bytes;
};
// The length as 4 big-endian bytes, then the bytes: 0, or -1 with vyqerrno
// 54 when a write is short.
int writeCountedBuf_(int fd, const struct countedBuf* buf);

// The elements start, start + step, ... up to end of each of count ranges
// of one job.
struct jobIndexRanges {
    int jobId;
    int count;
    int* start;
    int* end;
    int* step;
};
struct jobIdRangeList {
    char* text1;
    char* text2;
    int count1;
    struct jobIndexRanges* ranges1;
    int count2;
    struct jobIndexRanges* ranges2;
    int* third;
};
// The ranges written out as job ids. Counts are 64-bit: a range of the
// whole index space holds more ids than an int counts.
struct jobIdExpanded {
    char* text1;
    char* text2;
    int64_t count1;
    int64_t* ids1;
    int64_t count2;
    int64_t* ids2;
    int* flags2;
};
// 0; -1 for null.
int freeIndexRanges_(struct jobIndexRanges* ranges);
int freeJobIdRanges_(struct jobIdRangeList* list);
// 0, or -1 when memory runs out (dst then holds nothing). A range whose
// step is below 1 is skipped: it would never end.
int expandJobIdRanges_(struct jobIdExpanded* dst, const struct jobIdRangeList* src);
int freeJobIdList_(struct jobIdExpanded* list);

// The usage of src into dst, replacing dst's lists.
void copyJRusage_(struct jRusage* dst, const struct jRusage* src);
