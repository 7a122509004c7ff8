#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"

// The external scheduler information of jobs: the request is a list of
// texts, the reply one record per job with its usage.

// Each text framed. Decode allocates the array; free releases it all.
typedef struct stringList {
    int num;
    char** strings;
} stringList;
int xdr_stringList(XDR* xdrs, struct stringList* list, struct VYRHeader* hdr);
unsigned xdrsize_stringList(const struct stringList* list);
void freeStringList(struct stringList* list);

// Wire: job number, array index (at every version), number, time, the base
// usage, from 13 the usage's thread count, from 34 the usage's key-value
// pairs.
typedef struct jobExtschInfo {
    int64_t jobId;
    int number;
    time_t time;
    struct jRusage usage;
    struct KVPairList jruKVP;
} jobExtschInfo;
int xdr_jobExtschInfo(XDR* xdrs, struct jobExtschInfo* info, struct VYRHeader* hdr);

// Records each allocated apart; decode makes them, free releases them.
typedef struct jobExtschInfoList {
    int num;
    struct jobExtschInfo** records;
} jobExtschInfoList;
int xdr_jobExtschInfoList(XDR* xdrs, struct jobExtschInfoList* list, struct VYRHeader* hdr);
unsigned xdrsize_jobExtschInfoList(const struct jobExtschInfoList* list);
void freeJobExtschInfoList(struct jobExtschInfoList* list);
