#pragma once

#include "batchlib/xdr/clusterInfo.h"
#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/parameterInfo.h"

// The read-only queries that report the batch system's configuration.

// The batch parameters: the process-wide record, overwritten by the next
// call (callers copy what they keep), or null with vyqerrno set (the master's
// reply code when it refused). A reply of code 16, an unknown user, still
// carries the parameters. Options bit 1 marks the request non-interactive.
struct parameterInfo* vyq_parameterinfo(char** names, int* numNames, int options);

// The remote clusters named (all for none): the library's entries, good
// until the next cluster query, and their number; null with vyqerrno set and
// the count 0 when the master refused. A count of names without names sets
// vyerrno 3.
struct rmbCluInfoEnt* vyq_clusterQuery(int* count, char** names, int numNames);

// The extended answer: the entries (the library's, as above), then the
// master's number and its two lists of names and numbers.
struct rmbCluInfoExt {
    struct rmbCluInfoEnt* clusters;
    int number;
    int numFirst;
    struct rmbCluTextNumber* first;
    int numSecond;
    struct rmbCluTextNumber* second;
};
// A new record the caller releases with freeRmbCluInfoExt (its two lists
// are the caller's too), or null. Options bit 1 marks the request
// non-interactive.
struct rmbCluInfoExt* vyq_clusterQueryExt(int* count, char** names, int numNames, int options);
struct rmbCluInfoExt* vyq_clusterQueryExtDefault(int* count, char** names, int numNames);
void freeRmbCluInfoExt(struct rmbCluInfoExt* info);

// The guaranteed resource pools the request names: a new array the caller
// releases with freeGuaranteedPoolEnts, and its count. 0, or -1 with
// vyqerrno set (35 for a null argument, the master's code when it refused).
// A reply of code 0 without a body leaves both outputs as they were.
int vyq_guaranteedResourcePoolInfo(struct guaranteedResourcePoolInfoReq* request,
                                   struct guaranteedResourcePoolEnt** entries, int* count);
// Releases every member of each entry, then the array; nothing for a null
// array or a count of 0 or less.
void freeGuaranteedPoolEnts(struct guaranteedResourcePoolEnt* entries, int count);
// Frees what the slot points to and clears the slot.
void freePtrAndClear_(void** slot);
