#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/gpuRecords.h"

// Small coders other records lean on: key and value lists, one host of a
// guaranteed resource pool, a job id as a pair of ints, and the size
// estimates of the GPU data and of a job's network requirement.

// A count and that many framed key and value pairs. Decode hands a new
// array and its count to the caller (a negative count fails; a failed pair
// releases what was decoded). Encode only reads the list, which stays the
// caller's to use again and to release. Free releases the list.
int xdr_kvs(XDR* xdrs, int* numkvs, struct keyVal** kvs, struct VYRHeader* hdr);
// Both texts with their length words and slack: 8 for an absent text, else
// (length + 1 rounded down to 4) + 8.
unsigned int xdrsize_keyVal(const struct keyVal* pair);
// A host's GPU data on the wire, at least; 0 for none.
unsigned int xdrsize_gpuHostData(const struct gpuHostData* data);

struct networkReq;
// 20, plus the protocol list's (length + 1 rounded down to 4).
unsigned int xdrsize_networkReq(const struct networkReq* network);

// One host of a guaranteed resource pool.
typedef struct guarHost {
    char* name;
    int integers[5];
} guarHost;
// The name, then the five ints. Decode replaces the name; free releases it.
int xdr_guarHost(XDR* xdrs, struct guarHost* host, struct VYRHeader* hdr);

// A 64-bit job id as its job number and array index. 0 without a job id or a
// header, before the stream is touched.
int xdr_jobIdPair(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr);
unsigned int xdrsize_jobIdPair(void);
