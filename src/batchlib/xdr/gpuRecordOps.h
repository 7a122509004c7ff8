#pragma once

#include <stdint.h>

#include "batchlib/xdr/gpuRecords.h"

// What the library does with GPU records: reference counting, copies,
// freeing, the debug dump, the NVLink bit string, and two tables: a host's
// GPU data by the host's official name, and the jobs that hold GPUs.

struct hTable;

// Drops one reference; at 0 or below frees the contents (basic data, dynamic
// data, pairs). The record itself stays the holder's: the holder that sees
// ref at 0 or below frees it. Null is ignored.
void releaseGPUData(struct gpuData* gpu);
// A deep copy into dst, a record of the caller's alone (what it held is
// freed first); ref is not copied: the copy is at 0, unshared. 0, or -1 (dst
// emptied) for a null argument or no memory.
int copyGPUData(struct gpuData* dst, const struct gpuData* src);
// dst shares src's GPU records (each gets one more reference) and copies the
// counts and pairs. 0, or -1 for a null argument, a source without GPUs or
// no memory.
int copyGPUHostData(struct gpuHostData* dst, const struct gpuHostData* src);
// Frees the GPU part of a host entry: each GPU is released and freed when no
// other holder references it; the slots and pairs go, the counts become 0.
// The record itself stays the caller's. Always 0.
int freeHostInfoExt(struct gpuHostData* data);
// One or two lines at level 9.
void dumpGPUData(const struct gpuData* gpu);
// The NVLink mask as '0' and '1' characters, one per GPU of the host, in a
// new text in *result; null when the basic data have no link data or memory
// runs out.
void encodeNvlinkStringForGPU(const struct gpuBasicData* bdata, char** result);

// The host GPU table maps a host's official name to a caller's record whose
// first member is the host name's char pointer (a batch host entry, or a
// record of the caller's own). 0 entered; -1 for a missing argument, a host
// already in the table or no memory.
int add2GPUHDataTab(void* hostRecord, struct hTable* table);
// The record entered for the host (an alias finds its official name's), or null.
void* getGPUHDataFromTab(const char* host, struct hTable* table);
// Job ids (formatted by jobId2Str) with empty values. 0 when the id is in the
// table afterwards; -1 for a missing table, an id of 0 or below, or no memory.
int add2GPUJobTab(int64_t jobId, struct hTable* table);
int removeFromGPUJobTab(int64_t jobId, struct hTable* table);

// Releases each record of the slots once, then frees (and clears) each that
// no holder references any more, once however often the slots list it.
void releaseGPURecords_(struct gpuData** slots, int count);
// A new copy of count pairs into *dst (null for none). 0, or -1 when memory
// runs out (nothing left allocated).
int copyGPUKeyVals_(struct keyVal** dst, const struct keyVal* src, int count);
// Frees count pairs and the array; both are reset.
void freeGPUKeyVals_(struct keyVal** pairs, int* count);
