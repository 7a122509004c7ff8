#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/gpuRecords.h"

// The master daemon's answer to the host query: one entry per batch host
// with its texts, counters, per-load-index values and bit sets and, as the
// protocol grew, its networks, topology and GPUs. The fields the master
// fills without naming them on the wire are named here by their place.

// One network of a host.
typedef struct networkInfoEnt {
    char* name;
    int integers[3];
} networkInfoEnt;
// The name, then the three ints; free releases the name.
int xdr_networkInfoEnt(XDR* xdrs, struct networkInfoEnt* network);
// 8 for a null name, else (length + 1 rounded down to 4) + 8; plus 12.
unsigned int xdrsize_networkInfoEnt(const struct networkInfoEnt* network);

// Room for the host name and host text and their terminators.
enum { BHOST_NAME_SLOT = 65, BHOST_TEXT_SLOT = 513 };

// One batch host. The name and text buffers and the per-index arrays belong
// to whoever points the entry at them (the reply's pool on decode); the
// owned texts, networks, topology and GPU data belong to the entry.
typedef struct batchHostInfoEnt {
    // BHOST_NAME_SLOT bytes or more.
    char* host;
    int integer7;
    // W = nIdx / 32 + 1 words each.
    int* bitSetA;
    int* bitSetB;
    float float1;
    // The reply's load index count, stored by the coder.
    int nIdx;
    // nIdx floats each.
    float* indexF;
    float* indexC;
    float* indexD;
    // BHOST_TEXT_SLOT bytes or more.
    char* hostText;
    // Integers 1 to 6.
    int integers1to6[6];
    int integer9;
    int integer8;
    float* indexE;
    int integer10;
    float floats2to6[5];
    float floats7and8[2];
    char* text2;
    int numNetwork;
    struct networkInfoEnt* networkInfoArray;
    char* text3;
    struct xtreeNode* topology;
    int integers11to13[3];
    int integers14to18[5];
    struct gpuHostData* gpuData;
} batchHostInfoEnt;

// The words of a bit set over nIdx indices.
int hostBitSetWords_(int nIdx);

// One host; nIdx points to the reply's load index count N, whose arrays the
// caller has pointed the entry at. 1 or 0. Free releases text 2, text 3 and
// the networks' names; the rest of a decoded entry goes with the reply.
int xdr_hostInfoEnt(XDR* xdrs, struct batchHostInfoEnt* host, struct VYRHeader* hdr, int* nIdx);

// The GPU step, the last of a host entry: from version 34, and on decode
// only when the header's flag word carries HOST_GPU_DATA_FLAG. An encode at
// version 34 sets that flag.
enum { HOST_GPU_DATA_FLAG = 0x4 };
int xdr_hostInfoEnt_gpuData_(XDR* xdrs, struct gpuHostData** gpuData, struct VYRHeader* hdr);
// Releases a host's GPU data that decoding made: each GPU whose reference
// count, lowered by one, falls to 0 or below, the slots, the host's pairs
// and the record; the pointer becomes null.
void releaseDecodedGpuData_(struct gpuHostData** gpuData);

// The reply: the hosts share the load index count.
typedef struct hostInfoReply {
    int replyInt;
    int numHosts;
    int nIdx;
    int flags;
    struct batchHostInfoEnt* hosts;
} hostInfoReply;
// Set by a decoded reply whose flags carry 0x1; never cleared by the coder.
extern int vyqSharedResConfigured_;
// Decode hands out a process-wide pool of entries, kept and grown between
// calls: the reply's hosts stay valid until the next decode or free pass.
// Free releases the whole pool (the record passed in is left alone). One
// thread at a time.
int xdr_hostInfoReply(XDR* xdrs, struct hostInfoReply* reply, struct VYRHeader* hdr);
// The pool's sizes, for the callers' checks: entries and per-index floats.
void hostReplyPoolSize_(int* capacity, size_t* capacity2);
