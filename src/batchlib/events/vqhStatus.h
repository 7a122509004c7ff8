#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/base/vyrRusage.h"
#include "batchlib/events/jobStatus.h"

// Execution-host status records. The opt fields are told only by their form
// and the version they come with.

// VQH_JOB_STATUS.
struct vqhJobStatusRec {
    int jobId;
    int jStatus;
    int reasons;
    int subreasons;
    int actPid;
    int actValue;
    int64_t actPeriod;
    int actFlags;
    int actStatus;
    int actReasons;
    int actSubReasons;
    int idx;
    int sigValue;
    int exitInfo;
    int numhRusage;
    struct hRusage* hostRusage;
    int optInt913a;
    int optInt913b;
    int optInt913c;
    int64_t optLong913a;
    int64_t optLong913b;
    int optInt101a;
    int optInt101b;
    int optInt101c;
};

// VQH_UNREPORTED_STATUS.
struct vqhUnreportedStatusRec {
    int jobId;
    int actPid;
    int jobPid;
    int jobPGid;
    int newStatus;
    int reason;
    int subreasons;
    struct vyrRusage vyrRusage;
    int execUid;
    int exitStatus;
    char* execCwd;
    char* execHome;
    char* execUsername;
    int msgId;
    struct jRusage runRusage;
    int sigValue;
    int actStatus;
    int seq;
    int idx;
    int exitInfo;
    int numhRusage;
    struct hRusage* hostRusage;
    int maxMem;
    int avgMem;
    char* outdir;
};

// VQH_ASYNC_JOB_STATUS_REQ.
struct vqhAsyncJobStatusReqRec {
    int jobId;
    int idx;
    int reqType;
    int seqno;
    int64_t timestamp;
    int actPid;
    int jobPid;
    int jobPGid;
    int newStatus;
    int reason;
    int subreasons;
    struct vyrRusage vyrRusage;
    int execUid;
    int exitStatus;
    char* execCwd;
    char* execHome;
    char* execUsername;
    int msgId;
    struct jRusage runRusage;
    int sigValue;
    int actStatus;
    int seq;
    int exitInfo;
    int numhRusage;
    struct hRusage* hostRusage;
    int maxMem;
    int avgMem;
    int resizeEvent;
    char* outdir;
    char* additionalInfo;
    int optInt101a;
    int64_t optLong101a;
};

// VQH_ASYNC_JOB_STATUS_REPLY.
struct vqhAsyncJobStatusReplyRec {
    int jobId;
    int idx;
    int reqType;
    int seqno;
    int replycode;
};

// VQH_JOB_START_ACCEPT.
struct vqhJobStartAcceptRec {
    int jobId;
    int jobPid;
    int jobPGid;
    int idx;
    int optInt101a;
    int64_t optLong101a;
};

void freeVqhJobStatusRec_(struct vqhJobStatusRec* rec);
void freeVqhUnreportedStatusRec_(struct vqhUnreportedStatusRec* rec);
void freeVqhAsyncJobStatusReqRec_(struct vqhAsyncJobStatusReqRec* rec);
int copyVqhJobStatusRec_(struct vqhJobStatusRec* dst, const struct vqhJobStatusRec* src);

// Readers: 0, 46 (a text appended, or none for a bad host entry or a host or
// pair count that cannot be read) or 55. Writers of the body and its line
// end: 0, or 54.
int readVqhJobStatus(const char* body, struct vqhJobStatusRec* rec);
int readVqhUnreportedStatus(const char* body, struct vqhUnreportedStatusRec* rec);
int readVqhAsyncJobStatusReq(const char* body, struct vqhAsyncJobStatusReqRec* rec);
int readVqhAsyncJobStatusReply(const char* body, struct vqhAsyncJobStatusReplyRec* rec);
int readVqhJobStartAccept(const char* body, struct vqhJobStartAcceptRec* rec);
int writeVqhJobStatus(FILE* out, const struct vqhJobStatusRec* rec);
int writeVqhUnreportedStatus(FILE* out, const struct vqhUnreportedStatusRec* rec);
int writeVqhAsyncJobStatusReq(FILE* out, const struct vqhAsyncJobStatusReqRec* rec);
int writeVqhAsyncJobStatusReply(FILE* out, const struct vqhAsyncJobStatusReplyRec* rec);
int writeVqhJobStartAccept(FILE* out, const struct vqhJobStartAcceptRec* rec);
