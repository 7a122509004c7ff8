#pragma once

#include <rpc/xdr.h>

#include <cstdint>
#include <cstdio>

// The key and value pair is the communication layer's keyVal
// (batchlib/comm/hostRecords.h).
struct keyVal;
struct VYRHeader;

// How a job's tasks are laid out on one execution host when the job is fanned
// out: per task its CPUs, memory binding and thread count, and free key and
// value pairs for the host; their protocol coders, their text in the event
// log's JOB_FANOUT_INFO record, and the binding of a process and the job's
// environment that they describe.

// The affinity of one task. memPolicy: 0 none, 1 local only (bound to
// numaNode), 2 local preferred. The task runs threadUnits × threadsPerUnit
// threads. cpus: numCpus CPU numbers, null when there are none.
struct taskAffSpec {
    int memPolicy;
    int numaNode;
    int threadUnits;
    int threadsPerUnit;
    int numCpus;
    uint16_t* cpus;
};

// One host's fan-out data, as the event log carries it.
struct fanoutHostSpec {
    char* hostName;
    int numTaskAffSpecs;
    struct taskAffSpec* taskAffSpecs;
    int numKeyVals;
    struct keyVal* keyVals;
};

// The same data as it travels in the protocol; extra is carried unchanged.
struct fanoutInfo {
    int numTaskAffSpecs;
    struct taskAffSpec* taskAffSpecs;
    int extra;
    int numKeyVals;
    struct keyVal* keyVals;
};

// JOB_FANOUT_INFO: the job id, a 64-bit and three 32-bit values carried
// unchanged, and one host's fan-out data that the record owns.
struct jobFanoutInfoRec {
    int64_t jobId;
    int64_t fanoutLong;
    int fanoutInt1;
    int fanoutInt2;
    int fanoutInt3;
    struct fanoutHostSpec* hostSpec;
};

// Coders: 1 on success, 0 on failure. The versioned xdr_ wrappers give a
// decoded record of a sender below protocol version 27 as zeros without
// reading anything, and on a freeing stream release the record through its
// free routine. A failed decode leaves nothing allocated.
int _xdr_fanoutInfoReq(XDR* xdrs, int64_t* jobId);
int xdr_fanoutInfoReq(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr);
int _xdr_taskAffSpec(XDR* xdrs, struct taskAffSpec* spec);
int xdr_taskAffSpec(XDR* xdrs, struct taskAffSpec* spec, struct VYRHeader* hdr);
int _xdr_fanoutInfo(XDR* xdrs, struct fanoutInfo* info, struct VYRHeader* hdr);
int xdr_fanoutInfo(XDR* xdrs, struct fanoutInfo* info, struct VYRHeader* hdr);

// Encoded sizes (multiples of 4); 0 for a null record.
int xdrsize_fanoutInfoReq(const int64_t* jobId);
int xdrsize_taskAffSpec(const struct taskAffSpec* spec);
int xdrsize_fanoutInfo(const struct fanoutInfo* info);
int xdrsize_fanoutHostSpec(const struct fanoutHostSpec* spec);

// Free routines: each frees what is there, nulls the freed pointers and zeroes
// a count given by address.
void freeTaskAffSpec(struct taskAffSpec* spec);
void freeTaskAffSpecLists(int count, struct taskAffSpec* specs);
void freeTaskAffSpecArray(int* count, struct taskAffSpec** specs);
void freeKeyValArray(int* count, struct keyVal** pairs);
void freeFanoutInfo(struct fanoutInfo* info);
void freeFanoutHostSpecs(int count, struct fanoutHostSpec* specs);
void freeFanoutHostSpecArray(int* count, struct fanoutHostSpec** specs);
// The record's host specification and its contents; the pointer becomes null.
void freeFanoutEventSpec(struct jobFanoutInfoRec* rec);
// A deep copy of the record's host specification into dst, whose other
// fields the caller copied: 0, or -1 when memory runs out (dst then has none).
int copyFanoutEventSpec(struct jobFanoutInfoRec* dst, const struct jobFanoutInfoRec* src);

// The direction of handleFanoutFileStream: 0 reads, 1 writes.
extern int fileHandleType;

// With fileHandleType 1, writes the record's fan-out fields to the FILE*
// stream, each number and each string length followed by one blank, strings
// quoted after their length, without an end of line:
//   " <job> <index> <long> <int1> <int2> <int3> <host> <tasks> {<policy>
//    <node> <units> <perUnit> <cpus> {<cpu>}} <pairs> {<key> <value>}"
// With 0, reads them from the text of the record body (stream is the text)
// into the record, which then owns a new host specification. 0, or -1 (a
// failed read leaves the record without a host specification).
int handleFanoutFileStream(void* stream, struct jobFanoutInfoRec* rec);

// The binding a set of tasks describes: the CPUs (bit n is CPU n, 0..4095),
// the NUMA nodes (0..2047) and the largest memory policy.
enum { VY_BIND_CPU_WORDS = 64, VY_BIND_NODE_WORDS = 32 };
struct affBindSet {
    int valid;
    uint64_t cpus[VY_BIND_CPU_WORDS];
    uint64_t nodes[VY_BIND_NODE_WORDS];
    unsigned int memPolicy;
};

// The binding set of the tasks with CPUs (a process-wide set that the next
// call overwrites), or null when there are none. CPU and node numbers the
// sets cannot hold are skipped with a log line.
struct affBindSet* mergeTaskAffSpecs(int count, const struct taskAffSpec* specs);
// 1 when the specification names the host and its tasks yield a binding.
int hostSpecHasBinding(const struct fanoutHostSpec* spec, const char* hostName);
// Binds the calling process to the CPU set (when given) and its memory to the
// node set under the policy (when not 0): the last system call's result, or
// -1 for an unknown policy.
int doAffBind(const uint64_t* cpuSet, const uint64_t* nodeSet, int policy);
// The numbers of the set bits as a new text "0,1,65", or null when none.
char* getAffBindList(const uint64_t* words, int count);
// The set's CPU list and, when its policy is not 0, its node list, as new
// texts; 0.
int getBindLists(const struct affBindSet* set, char** cpuList, char** nodeList);
// The job environment of the tasks: RM_CPUTASK<n> per task with CPUs,
// RM_MEM_AFFINITY, and OMP_NUM_THREADS when not set already.
void setTaskCpuEnv(int count, const struct taskAffSpec* specs);
// VYQ_BIND_CPU_LIST, VYQ_BIND_MEM_LIST and VYQ_BIND_MEM_POLICY of the tasks'
// binding; returns the process-wide copy of the set, or null when the tasks
// give none.
struct affBindSet* setBindEnv(int count, const struct taskAffSpec* specs);
