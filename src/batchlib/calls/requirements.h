#pragma once

#include "batchlib/xdr/recordCopies.h"

// The network, GPU and allocation-flag requirements of jobs and queues: their
// parsers (0 or a batch error number), printers, copies and frees.

enum {
    NET_TYPE_SN_ALL = 0x1,   // clear: sn_single
    NET_MODE_US = 0x2,       // clear: IP
    NET_USAGE_SHARED = 0x4,  // clear: dedicated
    NET_IP_NO_TYPE = 0x8,
};

int parseNetworkReq(const char* text, struct networkReq* req);
// A shared text that the next call overwrites; empty for no requirement.
const char* networkReq2Str(const struct networkReq* req);
int copyNetworkReq(struct networkReq* dst, const struct networkReq* src);
void freeNetworkReq(struct networkReq* req);

struct gpuReq {
    int num;          // -1 not given
    int mode;         // 0 shared, 3 exclusive_process, 4 not given
    int mps;          // 1, 0, -1 not given
    int j_exclusive;  // 1, 0, -1 not given
    char gmodel[60];
    char gmem[60];
    char gtile[60];
    char nvlink[60];
    int reserved;
};

void initGpuReq(struct gpuReq* req);
int parseGpuReq(const char* text, struct gpuReq* req);
// A new text, or null when nothing is set (vyqerrno 55 when memory ran out).
char* gpuReq2Str(const struct gpuReq* req);

enum {
    ALLOC_CORE_ISOLATION = 0x2,
    ALLOC_WUF_Y = 0x4,
    ALLOC_STEP_CGROUP_Y = 0x8,
    ALLOC_CORE_ISOLATION_0 = 0x10,
    ALLOC_WUF_N = 0x20,
    ALLOC_STEP_CGROUP_N = 0x40,
};

struct allocFlagsReq {
    int flags;
    int cn_mem;
    char* alloc_flags;
    int core_isolation;
    char* text;
};

int parseAllocFlagsReq(const char* text, struct allocFlagsReq* req);

// A network allocated to a job, and a job's network allocation as
// "count:name,windows:name,windows". An empty text is no allocation (0, count 0, no array); -1 with
// nothing built for a count that is missing or not positive, fewer entries than it announces, an
// entry without "," or a window count that is not a number.
struct networkAlloc {
    char* networkID;
    int num_window;
};
int parseNetworkAlloc(const char* text, int* count, struct networkAlloc** array);
// The same form in a shared text the next call replaces; empty for a count
// below 1; null when memory runs out.
const char* networkAlloc2Str(int count, const struct networkAlloc* array);
