#pragma once

#include <stdint.h>

#include "batchlib/xdr/gpuRecords.h"

// A job's GPU allocation: on each host, each task holds a list of that
// host's GPUs. The allocation turns into five texts (the allocation
// strings) and one message that the event records keep as the pair
// JOB_GPU_ALLOC among a job's GPU usage pairs, and is read back from them.
// None of this is reentrant: callers use it from one thread at a time.

struct GPURusage;
struct keyValue;
struct jobGpuAlloc;

// One task on one host. Two tasks of a host holding the same GPU point to
// one record referenced twice.
typedef struct gpuTaskData {
    int taskid;
    int ngpus;
    struct gpuData** gdata;
    int numkvs;
    struct keyVal* kvs;
} gpuTaskData;

// One host of the allocation.
typedef struct gpuJobHostData {
    char* hostname;
    // Carried and copied by the wire coder only.
    int flag;
    // Distinct GPUs the job holds on the host.
    int ngpus;
    // GPU memory reserved on the host, KB.
    int memrsv;
    int num_task;
    struct gpuTaskData* tdata;
    int numkvs;
    struct keyVal* kvs;
} gpuJobHostData;

typedef struct gpuJobData {
    int num_hosts;
    struct gpuJobHostData* hData;
} gpuJobData;

// The five allocation strings, by slot.
enum {
    GPU_ALLOC_SLOT,
    GPU_MODELS_SLOT,
    GPU_FACTORS_SLOT,
    GPU_SOCKETS_SLOT,
    GPU_NVLINK_SLOT,
    GPU_ALLOC_SLOTS
};
// "GPU_ALLOC", "GPU_MODELS", "GPU_FACTORS", "GPU_SOCKETS", "GPU_NVLINK".
extern const char* const gpuAllocHeader[GPU_ALLOC_SLOTS];

typedef struct gpuAllocStrings {
    char* str[GPU_ALLOC_SLOTS];  // owned, or null
} gpuAllocStrings;

// An empty set in *set; -1 (logged with the caller's name) when memory runs out.
int allocGPUAllocStrings(struct gpuAllocStrings** set, const char* caller);
// Frees the texts and the set; *set becomes null.
void freeGPUAllocStrings(struct gpuAllocStrings** set);
void dumpGPUAllocStrings(const struct gpuAllocStrings* set);

// Splits the text in place into (prefix, content) segments: kind 1 "{...}",
// 2 "[...]", 3 "prefix:content," items. The arrays (freed first when the
// slots hold some) point into the text; a prefix may be null. 0, or -1 for
// another kind, no memory or a text whose segments do not split as counted.
int parseGPUAllocSegment(char* text, char*** prefixes, char*** contents, int* count, int kind);
// Appends length bytes of the text to the growing buffer; 0 or -1 (logged).
int addGPUPersistAllocString(char** buffer, int* size, const char* text, int length,
                             const char* caller);

// The allocation strings of the job data in a new set in *result: mode 1
// GPU_ALLOC only, mode 2 all five. With a cluster name, a host name without
// "@" is written host@cluster. 0, or a negative value with no set.
int generateGPUPersistAllocString(struct gpuAllocStrings** result, const struct gpuJobData* data,
                                  int mode, const char* cluster);
// Builds empty job data from the strings (GPU_ALLOC must be present); with a
// host, that host alone. 0, or -1 with the job data's contents freed.
int parseGPUPersistAllocString(const struct gpuAllocStrings* set, struct gpuJobData* data,
                               const char* host);
// The present strings as NAME="text" items, in a new text; null for no set
// or no memory.
char* encodeGPULogMessage(const struct gpuAllocStrings* set);
// A new set from a message in *result: 0, or -1 for a missing, empty or
// malformed message (no set).
int decodeGPULogMessage(struct gpuAllocStrings** result, const char* message);
// The message of the job data (the caller frees it) with its strings left
// in *result for the caller to free; null without hosts or when generation
// fails.
char* convertGPUAlloc2Msg(struct gpuAllocStrings** result, const struct gpuJobData* data,
                          const char* jobIdText, const char* cluster);
// Appends ("JOB_GPU_ALLOC", message) to the first GPU usage list (made for
// the host when there is none). 0; 0 without effect when count or lists is
// missing; -1 without a message or when the pair cannot be added.
int fillGPUAllocForPersistence(const char* host, int* count, struct GPURusage** lists,
                               const struct gpuJobData* data, const char* jobIdText);
// The job's GPU data from its GPU usage list's JOB_GPU_ALLOC pair, replacing
// *gpuData (the job record's). 0 (also for a null list); -1 when the message
// does not decode or parse; -2 without the pair.
int parsePersistenceLogToGPUAlloc(const struct GPURusage* usage, int64_t jobId,
                                  struct gpuJobData** gpuData);
// The same from a message: 0 with *gpuData replaced (or for no message), -1
// with it unchanged.
int fillJobGpuAllocFromEventMsg(const char* message, int64_t jobId, struct gpuJobData** gpuData);
// Counts each GPU of wire-decoded job data: the first record of a GPU on a
// host gets ref 1, every later one its own ref raised by one. 0; -1 for null.
int mergeGpuData4Job(struct gpuJobData* data);
// The GPU allocation a job record's extension carries, as new job data in
// dst: tasks of a host that hold the same GPU share one record, so that
// mergeGpuData4Job counts each holder. 0 (no hosts for a null source), or -1
// with dst empty when memory runs out.
int gpuJobDataFromReply_(struct gpuJobData* dst, const struct jobGpuAlloc* src);
// Deep copies that share no GPU record with the source. 0 or -1.
int copyGPUJobData(struct gpuJobData* dst, const struct gpuJobData* src);
int copyGPUJobHostData(struct gpuJobHostData* dst, const struct gpuJobHostData* src);
// Frees the hosts and their array; the gpuJobData itself stays the caller's.
void freeGpuJobData(struct gpuJobData* data);
// Frees the host name, the tasks (a GPU record goes with its last holder)
// and the pairs; the counts become 0.
void freeGPUJobHostData(struct gpuJobHostData* host);
void dumpGPUJobData(const struct gpuJobData* data, int64_t jobId);
void dumpGPUJobHostData(const struct gpuJobHostData* host);

// For a task about to start: CUDA_VISIBLE_DEVICES<task> from the pair
// NGPUS_NEW_TASK_LIST of the list. -1 without the pair or its value.
int setGPUEnv4Tasks(const struct keyValue* pairs, int count);
// From a task list "[[0:0,1] [1:2,3]]": CUDA_VISIBLE_DEVICES0=0,1 and
// CUDA_VISIBLE_DEVICES1=2,3. 0; -1 for no text or one without "[".
int setGPUEnvFromAlloc(const char* text);
// 0 when the word (its first blank-separated word) is one of the comma
// list's items (each reduced the same way), 1 when not.
int notInCommaList(const char* list, const char* word);
