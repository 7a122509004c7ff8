#pragma once

#include <stdint.h>

#include "batchlib/xdr/valuePairs.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/jobInfoQuery.h"

// Job queries that travel as texts: the slot counts by job state (a
// parameter list), the external scheduler usage of named jobs, and the
// selection text of the extended job query. The job-query channel and
// errorMsg are process-wide: one query at a time.

// A job selection; texts are null when not given.
struct jobInfoListReq {
    int numJobIds;
    int64_t* jobIds;
    int options;
    char* userName;  // "all": every user; null: the caller's batch user
    char* jobName;
    char* queueName;
    char* hostName;
    char* appName;
    char* jobGroupName;
    char* projectName;
    char* licenseProjectName;
    char* serviceClassName;
    char* jobDescription;
    char** sourceClusterNames;  // one per job id, or null
    char* rusageParam;
    int options2;
    int reasonLevel;
    char* rsvId;
};

// Slots of the selected jobs by state; -1 for a state not asked for.
struct jobSlotCounts {
    int run;
    int ssusp;
    int ususp;
    int unknown;
    int pend;
    int fwdpend;
    int prov;
    int psusp;
};

// The last "Error Message" a slot-count answer carried, or null.
extern char* errorMsg;

// 0, or the vyqerrno code of the selection's first text past its limit (35
// for a null selection).
int checkJobInfoListReq(const struct jobInfoListReq* req);

// A new count record the caller frees, or null with vyqerrno.
struct jobSlotCounts* vyq_jobslotcounts(const struct jobInfoListReq* req);

// Asks for the usage of the jobs named (count and texts); the reply holder
// gets the entries, the caller's to release with freeJobExtschInfoList. 0;
// -1 a null argument; -2 no memory (vyqerrno 55); -3 not encoded (61); -4
// the call failed; -5 the reply code (in vyqerrno) was not 0, or the reply
// did not decode (61).
int vyq_jobextschinfo(const struct stringList* req, struct jobExtschInfoList* reply);

// Fills the request of the extended job query from the selection: the
// selection text, the ids of the fields whose flag is set (a default list
// without any) and the selectors as id-value pairs. A cluster the host
// selection names goes to *cluster. 0, or -1 (null request, no memory, no
// batch user for the caller) with nothing left allocated.
int buildJobInfoQueryReq(struct jobInfoQueryReq* req, const char* user, int options,
                         const struct jobInfoListReq* list, char** cluster, const int* fieldFlags,
                         int numFlags, int options2);
// Releases the text, the field ids and the pairs; 0.
int freeJobInfoQueryReq(struct jobInfoQueryReq* req);

// Appends " name=(value) " to the text of *size bytes with *room of them
// free, growing it when needed (the reference follows the new storage).
// 1 appended, or nothing to append (a null name or value); 0 refused (a
// null text, a negative room, a value over 4900 characters, no memory).
int appendKeyValueText(char** text, const char* name, const char* value, int* size, int* room);

// Adds the pair only when the text is given.
void addValuePairIfSet(struct valuePairList** list, int id, const char* text);
