#pragma once

#include <cstdint>

// How a job's tasks are laid out on one execution host when the job is fanned
// out: per task its CPUs, memory binding and thread count, and free key and
// value pairs for the host. Its coders and its text form come with the fan-out
// handling of the submission client.

struct taskAffSpec {
    int memPolicy;
    int numaNode;
    int threadUnits;
    int threadsPerUnit;
    int numCpus;
    uint16_t* cpus;
};

struct fanoutKeyVal {
    char* key;
    char* value;
};

struct fanoutHostSpec {
    char* hostName;
    int numTaskAffSpecs;
    struct taskAffSpec* taskAffSpecs;
    int numKeyVals;
    struct fanoutKeyVal* keyVals;
};

// JOB_FANOUT_INFO: the job id, a 64-bit and three 32-bit values that only the
// fan-out handling interprets, and one host's fan-out data.
struct jobFanoutInfoRec {
    int64_t jobId;
    int64_t fanoutLong;
    int fanoutInt1;
    int fanoutInt2;
    int fanoutInt3;
    struct fanoutHostSpec hostSpec;
};

// The direction of handleFanoutFileStream: 0 reads, 1 writes.
extern int fileHandleType;

// Reads a job's fan-out record from the text of an event-log body (stream is
// the text; fileHandleType 0) into a cleared record, allocating its parts, or
// writes it to a stdio stream (stream is a FILE*; fileHandleType 1): 0, or -1
// for a null argument or a field that cannot be read or written (what was
// read stays in the record for freeFanoutInfo_).
int handleFanoutFileStream(void* stream, struct jobFanoutInfoRec* rec);

// Releases the parts a read record holds; a copy of them into a byte image
// of the record (0, or -1 when memory runs out, the copy's parts then null).
void freeFanoutInfo_(struct jobFanoutInfoRec* rec);
int copyFanoutInfo_(struct jobFanoutInfoRec* dst, const struct jobFanoutInfoRec* src);
