#pragma once

#include "batchlib/comm/hostRecords.h"

// The load daemon's answers about the hardware of hosts: the local host's
// topology tree, the CPUs the batch daemons are bound to (and their
// publication in the environment), and the GPUs of hosts.

// 0 with a new tree stored (the caller frees it with freeHostTopology_), 0
// with nothing stored when the daemon has no GPU topology for the host or
// does not know the request, -1 otherwise.
int getHostTopologyFromLim_(struct xtreeNode** tree);
// Request 42 to the daemon of this host: the number of entries, or -1.
int getCpuBindInfo_(int value, struct cpuBindInfoList* list, struct VYRHeader* replyHdr);
// One environment variable per entry, then VYR_INTELLIGENT_CPU_BIND_ENABLED
// "Y"; the result of that last setting.
int cpuBindInfo2Env(const struct cpuBindInfoList* list);
// The CPU ids of an entry as the environment carries them: blank-separated,
// cut after the last whole id that fits into 511 characters.
void cpuBindText_(const struct cpuBindInfo* entry, char* text, size_t size);
// One record per host of the reply (the key-value pairs are not kept), valid
// until the next call; null on failure.
struct hostGpuInfo* vy_gethostgpuinfo(const char* resReq, int* count, char** names, int nameCount,
                                      int options);
