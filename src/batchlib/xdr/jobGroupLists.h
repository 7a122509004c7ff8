#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/guarPools.h"

// The master's lists of job groups and of service classes. Both readers only
// decode: the entries stay in the library's storage until the next call of
// the same reader.

typedef struct jobGroupInfoEnt {
    char* secondName;
    char* firstName;
    // From version 19; null for an older sender.
    char* lateText;
    // From version 17; empty for an older sender.
    char* text;
    // 8 to 13 from version 19.
    int counters[14];
    // From version 19; 2147483647 for an older sender.
    int jobLimit;
} jobGroupInfoEnt;

typedef struct serviceClassGoal {
    char* text;
    int kind;
    int a;
    int b;
    int c;
    int d;
    // From version 15, for goals of kind 1 and 2.
    int e;
} serviceClassGoal;

typedef struct serviceClassControl {
    char* className;
    char* controlName;
    int integers[3];
    char* controlText;
} serviceClassControl;

typedef struct slaControlExt {
    int integers[2];  // from version 18
    char* text;       // from version 30
} slaControlExt;

// A pool a class with a single goal of kind 3 consumes.
typedef struct serviceClassPoolRef {
    char* poolName;
    int n1;
    char* text3;
    int integers[3];
} serviceClassPoolRef;

typedef struct serviceClassInfoEnt {
    char* name;
    float float1;
    int numGoals;
    struct serviceClassGoal* goals;
    char* text1;
    char* text2;
    char* text3;
    float float2;
    int counters[14];
    // The control entry the master names for this class (from version 17).
    char* controlName;
    struct serviceClassControl* control;
    struct slaControlExt* controlExt;
    // From version 24.
    char* lateText;
    int lateNumber;
    int numPoolRefs;
    struct serviceClassPoolRef* poolRefs;
} serviceClassInfoEnt;

// The entries and their number, or null (vyqerrno 0 for an empty list, 55
// when memory runs out, 61 when the stream does not decode). The stream is
// destroyed once the list is read.
struct jobGroupInfoEnt* decodeJobGroupInfo_(XDR* xdrs, int* count, struct VYRHeader* hdr);
struct serviceClassInfoEnt* decodeServiceClassInfo_(XDR* xdrs, int* count, struct VYRHeader* hdr);
int xdr_slaControlExt(XDR* xdrs, struct slaControlExt* ext, struct VYRHeader* hdr);
