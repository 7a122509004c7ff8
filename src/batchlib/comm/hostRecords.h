#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/limRecords.h"

// What the load daemon sends about hosts besides their load: the extended
// host entry with its topology tree, the CPU-binding list of the batch
// daemons and the GPU information of hosts.

// A key and a value, owned texts.
typedef struct keyVal {
    char* key;
    char* value;
} keyVal;
// The key, then the value; decode starts from two null texts and a failed
// decode leaves both null; free releases both.
int xdr_kvPair_(XDR* xdrs, struct keyVal* pair, struct VYRHeader* hdr);
// For each text 8 + (length + 1 rounded down to 4), 8 for null.
int xdrsize_kvPair_(const struct keyVal* pair);
// 0 for no pairs, 4 for a negative count, else 4 + the pairs' sizes.
int xdrsize_kvs_(const struct keyVal* pairs, int count);

// The host entry, then from version 26 a flag and, when it is 1, the tree
// (decoded into the entry's tree, allocated when it has none).
int xdr_shortHInfoEx(XDR* xdrs, struct shortHInfo* entry, struct VYRHeader* hdr, int nIndex);
// Send-buffer sizes of a host entry.
int xdrsize_shortHInfo_(const char* name, const char* windows, int nIndex, int arrayCount);
int xdrsize_shortHInfoFixed_(int arrayCount);

// The CPUs a batch daemon's part is bound to.
typedef struct cpuBindInfo {
    int daemon;
    int tag;
    int numCpus;
    int* cpus;
} cpuBindInfo;
typedef struct cpuBindInfoList {
    int numEntries;
    struct cpuBindInfo* entries;
} cpuBindInfoList;
// Decode allocates the entries and each id list (none for 0 CPUs); a failed
// decode releases them (vyerrno 23 when memory runs out); free releases them.
int xdr_cpuBindInfoList(XDR* xdrs, struct cpuBindInfoList* list);
// Releases the entries' lists, the entries and the list itself; null accepted.
void freeCpuBindInfo_(struct cpuBindInfoList* list);

// One GPU and its state.
enum { GPU_TEXT_SLOT = 65, GPU_STATE_TEXT_SLOT = 1025 };
typedef struct gpuDevice {
    int id;
    char model[GPU_TEXT_SLOT];
    char busId[GPU_TEXT_SLOT];
    char serial[GPU_TEXT_SLOT];
    float memory;
    char socket[GPU_TEXT_SLOT];
    int numNvlinks;
    int* nvlinkMasks;
} gpuDevice;
typedef struct gpuState {
    int id;
    float value;
    int mode;
    char text[GPU_STATE_TEXT_SLOT];
    int value2;
    int value3;
    float value4;
    float value5;
    float value6;
} gpuState;
typedef struct hostGpuInfo {
    char hostName[GPU_TEXT_SLOT];
    char secondName[GPU_TEXT_SLOT];
    // 0: nothing below travels.
    int numGpus;
    float values[3];
    struct gpuDevice* devices;
    struct gpuState* states;
    // Allocated and initialised before decoding; the flag and the tree travel
    // when it holds a tree.
    struct xtreeNode* topology;
    // A decoder counts the pairs and drops them: numKvs is what came, kvs
    // stays null. An encoder sends the pairs it holds.
    int numKvs;
    struct keyVal* kvs;
} hostGpuInfo;
int xdr_nvlinkMask_int(XDR* xdrs, int* mask, struct VYRHeader* hdr);
int xdr_hostGpuInfo(XDR* xdrs, struct hostGpuInfo* info, struct VYRHeader* hdr);
// Releases the devices' masks, the devices, the states and the tree; the GPU
// count becomes 0.
void freeGpuInfoContents_(struct hostGpuInfo* info);
// The contents and the entry, and clears the place.
void freeGpuInfoEntry_(struct hostGpuInfo** place);

typedef struct hostGpuInfoReply {
    int numHosts;
    int value;
    struct hostGpuInfo** hosts;
} hostGpuInfoReply;
// Decode allocates the pointer array and each entry with an initialised tree.
int xdr_hostGpuInfoReply(XDR* xdrs, struct hostGpuInfoReply* reply, struct VYRHeader* hdr);
// Releases every entry and the array; the count becomes 0.
void freeGpuInfoReply_(struct hostGpuInfoReply* reply);
