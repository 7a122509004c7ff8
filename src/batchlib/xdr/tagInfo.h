#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// The reply of a tag query, and the companion record of a name list and a
// list of (name, integer) pairs. Free mode releases everything and a failed
// decode leaves nothing behind.

typedef struct tagInfo {
    char* texts[4];
    int integer;
    int numValues;
    // Five parallel arrays of numValues values each.
    int* a;
    double* b;
    double* c;
    int* d;
    double* e;
} tagInfo;
// Texts 1 to 4, the integer, the count, then A[i], B[i], C[i], D[i], E[i]
// for each value in turn (32 bytes a value).
int xdr_tagInfo(XDR* xdrs, struct tagInfo* entry, struct VYRHeader* hdr);

typedef struct tagInfoReply {
    int count;
    struct tagInfo* entries;
} tagInfoReply;
int xdr_tagInfoReply(XDR* xdrs, struct tagInfoReply* reply, struct VYRHeader* hdr);
// 4 + per entry 92 + r(text 1) + t of texts 2 to 4 + 32 per value.
unsigned int xdrsize_tagInfoReply(const struct tagInfoReply* reply);

typedef struct twoNameLists {
    int numNames;
    char** names;
    int numPairs;
    char** pairNames;
    int* pairInts;
} twoNameLists;
// Both counts, the names, then each pair's name and integer.
int xdr_twoNameLists(XDR* xdrs, struct twoNameLists* rec);
// 40 + t of every name + per pair t(name) + 4.
unsigned int xdrsize_twoNameLists(const struct twoNameLists* rec);
