#pragma once

#include <stdint.h>
#include <time.h>

#include "batchlib/base/hashTable.h"
#include "batchlib/xdr/affinityData.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/jobInfoQuery.h"
#include "batchlib/xdr/jobInfoReply.h"

struct gpuJobData;

// The pieces of the job information reader: the caches the records of one
// query share, the condensation of host names into the groups the caller
// asked for, and the run-job marker of a record's text.

// What a caller gives the reader: the second member names the groups that
// host names are condensed into (only entries with option bit 2 count).
struct jobInfoCond {
    struct jobInfoHead* head;
    struct groupInfoReply* groups;
};

// The caches of the last query: reason codes and reason information by job
// key, application and queue texts by name. Values are the caches' own.
extern hTable* jobReasonCache_;
extern hTable* jobReasonInfoCache_;
extern hTable* jobAppTextCache_;
extern hTable* jobQueueTextCache_;
// What an open empties: all four caches (the first three made anew with
// 1000 buckets), or only the reason information; that one is made anew with
// the buckets given.
void resetJobInfoCaches_(int all, int reasonInfoBuckets);

// Rewrites each name that a flagged group holds (by name, "all" or
// "allremote") as that group's name. Nothing for a null cond or group list.
void condenseHostNames(int count, char** names, const struct jobInfoCond* cond);

// The text without its run-job marker ("VQRUNJOB[" terms "]"): a new text
// (the caller frees it), the terms read into *time and *user (0 and null
// without a marker). Null when memory runs out.
char* cutRunJobMarker_(const char* text, long long* time, char** user);

// The job key of a record's reasons: its own id when it carries reason
// codes, else the first element's id when there is one.
int64_t jobReasonKey_(const struct jobInfoReply* reply);
// The record's reason codes through the cache: a new key keeps a copy of
// the reply's codes, a known key gives the codes cached first. 0, or -1
// when memory runs out. Codes null for a count of 0.
int takeReasonCodes_(const struct jobInfoReply* reply, int** codes);
// The record's reason information through the cache under the job key
// (version 34 and later): a first reply's information is copied into the
// cache; a second one for the key removes the key and gives null; a reply
// without information gets the cached one when it names a first element.
// 0, or -1 when a copy fails.
int takeReasonInfo_(const struct jobInfoReply* reply, int version, int64_t jobKey,
                    struct pendingReasonInfo** info);

// One job as the reader gives it. Pointers point into the reader's own
// storage, which its next call releases or reuses; the caller frees
// nothing.
struct jobInfoRec {
    int64_t jobId;
    char* user;
    int status;
    int numReasons;
    int* reasonTb;
    int numExHosts;
    char** exHosts;
    char* jobName;
    char* queue;
    char* command;
    int rLimits[SUBMIT_RLIMITS];
    // The values of field ids 34 and 25: -1.0 and -1 from a peer before 13.
    float field34;
    int field25;
    // Further values, named by the field ids a query by fields asks them
    // with; a peer that does not send one leaves it 0 or null, except 37
    // (before 8) and 28 (before 23), which are -1.
    int field6;
    time_t field62;
    time_t field24;
    time_t field22;
    float field17;
    int field39;
    int field29;
    char* field27;
    char* field26;
    int field37;
    int field28;
    char* field82;
    int field57;
    int field40;
    int field14;
    time_t field31;
    char* field8;
    int64_t field7;
    char* field20;
    int64_t field85;
    char* field74;
    char* field21;
    char* field48;
    int field10;
    int numField71;
    char** field71;
    int field76;
    int field75;
    int field77;
    char* field81;
    // The job's text without its run-job marker, and what the marker said.
    char* jobText;
    long long runJobTime;
    char* runJobUser;
    // Only with VYR_INCLUDE_CLUSTERNAME "Y".
    char* clusterName;
    struct pendingReasonInfo* reasonInfo;
    // The job's usage, its lists the reader's own copy.
    struct jRusage runRusage;
    // The application profile's and the queue's texts (from 26): a "-"
    // from the master stands for the text it sent before for that name.
    char* appText;
    char* queueText;
    // The job's scheduling and stop thresholds, one value a load index each.
    int numLoadIndex;
    float* loadSched;
    float* loadStop;
    // The submission as vyq_submit takes it, filled from the job's request:
    // the limits as rLimits above, the network requirement as its text.
    struct jobSubReq submit;
    // From 18: three further values; from 21 the resource entries.
    float value18a;
    float value18b;
    float value18c;
    int numRsrc;
    struct jobRsrcEntry* rsrc;
    // From 21: two values, two times and two further host lists, condensed
    // as the execution hosts are.
    int value21a;
    int value21b;
    time_t time21a;
    time_t time21b;
    int numHosts2;
    char** hosts2;
    int numHosts3;
    char** hosts3;
    // From 34, what the extension says of the job's future allocation; the
    // allocated resources are the reader's own copy, the GPUs are below
    // (gpuAlloc stays null). An older peer's field81 is "-".
    struct extJobInfoReply ext;
    // The GPUs the job holds (from 35, or 34 when the header's flags say
    // so), each counted once a holder; null without.
    struct gpuJobData* gpuData;
    // The reply's values that no field id names, under the reply's member
    // names; a peer that does not send one leaves it 0 or null.
    int i3;
    int i8;
    time_t t6;
    time_t t4;
    time_t t5;
    int i4;
    int i6;
    char* text4;
    time_t t7;
    char* text5;
    char* text6;
    int group[VY_JOB_GROUP_VALUES];
    unsigned short short1;
    int numAttached;
    struct jobAttachedRec** attached;
    int i11;
    char* text7;
    char* text9;
    time_t t8;
    // The reader's own array of the reply's texts.
    int numTextList;
    char** textList;
    int numHostRusage;
    struct hRusage* hostRusage;
    struct jobTimedLists* timed;
    int i20;
    int numTextNumber;
    struct jobTextNumber* textNumber;
    int numNamedSets;
    struct jobNamedSet* namedSets;
    struct estResults* est;
    // The request's values beside the submission: its umask, folders,
    // submission host and time, host file, allocated hosts and data files.
    int umask;
    char* cwd;
    char* homeDir;
    char* fromHost;
    time_t submitTime;
    char* cwd2;
    char* hostFile;
    struct allocHostInfo* allocHosts;
    int numDataFiles;
    struct dataFileSpec* dataFiles;
    // Where the job's tasks are bound, a host an entry. The reply carries no
    // such entries, so the reader leaves it empty; a caller fills it with
    // addHostAffinityList and empties it with freeHostAffinityList. A copy
    // by dupJobInfoRec starts empty and freeJobInfoRec leaves it alone, so
    // no list is ever held, or freed, by two records.
    struct hostAffinityList hostAffinityList;
};

// The allocated resources of an extension as a copy of their own (new
// texts for each host, resource and affinity); empty, with a line naming
// the caller, when memory runs out. Nothing for a null argument.
void copyAllocRsrc_(struct extJobInfoReply* to, const struct extJobInfoReply* from,
                    const char* caller);
// Releases the entries and the array; the count becomes 0.
void freeAllocRsrc_(int* count, struct jobAllocRsrc** entries);

// The next job record of the open query: the record, the count still to
// come in *more; null with vyqerrno (47 after the last record; the channel
// is then closed).
struct jobInfoRec* vyq_readjobinfo_cond(int* more, const struct jobInfoCond* cond);
struct jobInfoRec* vyq_readjobinfo(int* more);

// The next record of a query by fields (vyq_queryjobinfo_ext): the fields
// named are decoded, in the list's order, into storage of its own; the
// others stay zero. more is required. Null with vyqerrno as the reader.
struct jobInfoRec* vyq_fetchjobinfo_ext(int* more, int numFields, const int64_t* fieldIds,
                                        void* third, const struct jobInfoCond* cond);
struct jobInfoRec* vyq_fetchjobinfo(int* more, int numFields, const int64_t* fieldIds, void* third);
