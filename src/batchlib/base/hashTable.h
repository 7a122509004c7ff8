#pragma once

#include <stddef.h>

// The associative container of the library: text keys (owned copies) to
// untyped values (the caller's unless a freeing call is told otherwise), in
// chained buckets whose count comes from a fixed list of primes and grows by
// rehashing once the entries reach 1.5 per bucket.

typedef struct hLinks {
    struct hLinks* back;
    struct hLinks* forw;
} hLinks;

typedef struct hEnt {
    struct hEnt* back;
    struct hEnt* forw;
    void* hData;
    char* keyname;
} hEnt;

typedef void* (*hCallocFn)(size_t count, size_t size);
typedef void* (*hMallocFn)(size_t size);
typedef void (*hFreeFn)(void* block);
typedef char* (*hStrdupFn)(const char* text);

typedef struct hTable {
    hLinks* slotPtr;  // the bucket heads; null when the table has none
    int numEnts;
    int size;
    hCallocFn callocFn;
    hMallocFn mallocFn;
    hFreeFn freeFn;
    hStrdupFn strdupFn;
} hTable;

typedef struct hWalk {
    hTable* table;
    int nextBucket;
    hEnt* nextEnt;
    hLinks* bucket;
} hWalk;

void h_initTabWith_(hTable* table, int wanted, hCallocFn callocFn, hMallocFn mallocFn,
                    hFreeFn freeFn, hStrdupFn strdupFn);
void h_initTab(hTable* table, int wanted);
// The entry of the key, found or added; *isNew 1 for a new entry (value null).
hEnt* h_addEnt_(hTable* table, const char* key, int* isNew);
// As h_addEnt_ in a table kept as one chain, newest first.
hEnt* h_addEntList_(hTable* table, const char* key, int* isNew);
hEnt* h_addEntNum_(hTable* table, unsigned long long number, int* isNew);
hEnt* h_getEnt_(hTable* table, const char* key);
hEnt* h_getEntNum_(hTable* table, unsigned long long number);
// Removes the entry, releasing its key, its value (when not null) and itself.
void h_removeEnt_(hTable* table, hEnt* entry);
// Removes the entry and its key; the value stays the caller's.
void h_unlinkEnt_(hTable* table, hEnt* entry);
// A walk may remove or unlink the entry it was just given.
hEnt* h_walkFirst_(hTable* table, hWalk* walk);
hEnt* h_walkNext_(hWalk* walk);
// Releases every entry; values go to the callback, to the table's release
// function when it is null, and stay alone for the callback value 1.
#define H_KEEP_VALUES ((void (*)(void*))1)
void h_freeTabWith_(hTable* table, void (*freeValue)(void*));
void h_dropTab_(hTable* table);
void h_emptyTab_(hTable* table);
int h_tabEmpty_(const hTable* table);
int h_tabHasBuckets_(const hTable* table);
// Copies every entry of the source into *dest (made when null), values through
// the copier or shared when it is null.
void h_mergeTab_(hTable** dest, hTable* source, void* (*copyValue)(void*));
// Copies every entry of the source into the destination (made by h_initTab),
// values through the copier.
void h_copyTab_(hTable* dest, hTable* source, void* (*copyValue)(void*));
// The bucket count chosen for a wanted size.
int h_bucketCount_(int wanted);
// The bucket-independent hash of a key (djb2 over signed bytes).
unsigned int h_hashKey_(const char* key);
