#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/base/hashTable.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/jobInfoHead.h"
#include "batchlib/xdr/jobInfoQuery.h"
#include "batchlib/xdr/runJob.h"

// The master daemon's job queries and its run-job request. A query's head
// comes back in the reply; its job records follow on the job-query channel,
// left open for the record readers until vyq_endjobinfo. Everything here is
// process-wide and describes the last query only: one query at a time.

// The caller's selection; texts are null when not given. The caller's record
// is never changed: a process-wide copy is what travels.
struct jobInfoOpenReq {
    int options;
    char* userName;
    int64_t jobId;
    char* jobName;
    char* queueName;
    char* hostName;
    char* appName;
    char* jobDescription;
    char* jobGroupName;
    char* projectName;
    char* licenseProjectName;
    char* serviceClassName;
    struct valuePairList* extension;
    char* clusterName;
    int options2;
    int reasonLevel;
    char* rsvId;
};

// What a query returns. The head and everything it points to belong to the
// library and are replaced by the next query.
struct jobInfoHeadHolder {
    struct jobInfoHead* head;
    struct groupInfoReply* groups;  // only with the group form of the reply
    int count;
};

// The lookup tables of the last head; values point into that head.
extern int strTabCnt;
extern hTable* strRefTabAddr;
extern hTable* strRefTab;
extern hTable* reasonMsgTab;
extern hTable* rsrcMsgTab;
extern int curSizeForReasonMsg;
// The connection the records of the last query arrive on; -1 for none.
extern int jobInfoChan_;

struct jobInfoHeadHolder* vyq_startjobinfo_req(const struct jobInfoOpenReq* req);
struct jobInfoHeadHolder* vyq_startjobinfo_holder_lvl(int64_t jobId, const char* jobName,
                                                      const char* userName, const char* queue,
                                                      const char* hosts, int options,
                                                      int reasonLevel);
struct jobInfoHeadHolder* vyq_startjobinfo_holder(int64_t jobId, const char* jobName,
                                                  const char* userName, const char* queue,
                                                  const char* hosts, int options);
struct jobInfoHead* vyq_startjobinfo_head_lvl(int64_t jobId, const char* jobName,
                                              const char* userName, const char* queue,
                                              const char* hosts, int options, int reasonLevel);
struct jobInfoHead* vyq_startjobinfo_head(int64_t jobId, const char* jobName, const char* userName,
                                          const char* queue, const char* hosts, int options);
int vyq_startjobinfo(int64_t jobId, const char* jobName, const char* userName, const char* queue,
                     const char* hosts, int options);
int vyq_endjobinfo(void);

// The pending-reason summary of the jobs the selection picks, sent as the
// open request is (its limits and errors) with its own options word: the
// process-wide summary, replaced by the next call, also when the master
// answers 463; null with vyqerrno. A reply that does not decode (61) leaves
// the job-query channel open; every other failure closes it.
const struct jobPendingSummary* vyq_jobpendingsummary(const struct jobInfoOpenReq* req);

struct jobInfoHeadHolder* vyq_queryjobinfo_ext(const struct jobInfoQueryReq* req,
                                               const char* cluster);
struct jobInfoHeadHolder* vyq_queryjobinfo_ids(int numFields, const int64_t* fieldIds,
                                               const char* reqText);
int vyq_queryjobinfo_count(int numFields, const int64_t* fieldIds, const char* reqText);
int vyq_queryjobinfo_num(const struct jobInfoQueryReq* req, const char* cluster);
// The list is consumed by the request and holds the answer after it.
int vyq_queryjobinfo2(struct paramList* list, const char* cluster);

int vyq_runjob(const struct runJobReq* req);

// Encodes the request behind the header (opcode set) and the caller's
// record, when there is one; the buffer's used length, or -1 with vyqerrno
// 61.
int encodeMasterRequest_(char* buffer, size_t size, int opcode, vyXdrFunc_ coder, void* request,
                         struct vyrAuth* auth, struct VYRHeader* hdr);

int buildStrRefTab(const struct jobInfoHead* head);
int buildReasonMsgTab(const struct jobInfoHead* head);
int buildRsrcMsgTab(const struct jobInfoHead* head);
void clearStrRefTabs(void);
