#pragma once

#include <stdint.h>

#include "batchlib/comm/hostRecords.h"

// The GPUs of a batch host: what the master daemon reports per host in its
// host entries, and what a job's allocation refers to. One definition serves
// the host entry's coder, the reference counting and copies of the records,
// and the host and job GPU tables.

// A GPU's NVLink connections: bit j of the mask (bit j % 32 of word j / 32)
// says the GPU is linked to GPU j of its host. Held inside gpuBasicData.
typedef struct nvlink {
    // Bits in the mask, one per GPU of the host; 0: no link data.
    int ngpus;
    // Words in mask.
    int num_seg;
    int* mask;
} nvlink;

// A GPU's static facts.
typedef struct gpuBasicData {
    char* model;
    // Total memory, MB.
    int mtotal;
    // Compute capability, major and minor number.
    int major_factor;
    int minor_factor;
    // Available and reserved memory, KB.
    int avail_mem;
    int rsv_mem;
    char* socketid;
    struct nvlink nvbits;
} gpuBasicData;

// Room for the texts of gpuExtData and their terminating zero.
enum { GPU_STATUS_LEN = 20, GPU_ERROR_LEN = 1024 };

// A GPU's dynamic state.
typedef struct gpuExtData {
    int jexcl;
    int mode;
    // Degrees.
    int temp;
    // Error count.
    int ecc;
    // Performance state.
    int pstate;
    // GPU and memory utilisation.
    float ut;
    float mut;
    char status[GPU_STATUS_LEN + 1];
    char error[GPU_ERROR_LEN + 1];
    // The jobs running, suspended and pending on the GPU: 64-bit job ids,
    // array index in the upper half.
    int numRUN;
    int64_t* runJobIDs;
    int numSUSP;
    int64_t* suspJobIDs;
    int numPEND;
    int64_t* pendJobIDs;
} gpuExtData;

// One GPU of a host. A record referenced from several places (a host's
// slots, a job's tasks) holds one reference for each; the last release frees
// its contents.
typedef struct gpuData {
    // The GPU's index on its host.
    int id;
    // Either may be absent: the sender reports what it knows.
    struct gpuBasicData* bdata;
    struct gpuExtData* edata;
    int numkvs;
    struct keyVal* kvs;
    // Not on the wire: a decoded GPU starts at 0.
    int ref;
} gpuData;

// The GPU part of a batch host entry.
typedef struct gpuHostData {
    // Slots in gdata; a slot may be null.
    int ngpus;
    int avail_shared_ngpus;
    int avail_excl_ngpus;
    int alloc_jsexcl_ngpus;
    struct gpuData** gdata;
    int numkvs;
    struct keyVal* kvs;
} gpuHostData;
