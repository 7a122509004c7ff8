#pragma once

#include <cstdint>

#include "batchlib/calls/recordCopies.h"

// Job signal, requeue, message and exception records.

// JOB_SIGNAL: a signal was sent to a job.
struct jobSignalRec {
    int userId;
    int jobId;
    char* signalSymbol;
    int runCount;
    int idx;
    char userName[60];
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    // One block of 3 x indexRangeCnt ints.
    struct indexRangeList arrayIndex;
    int jStatus;
};

// JOB_REQUEUE: a job went back to pending.
struct requeueRec {
    int jobId;
    int idx;
    int jobStatus;
};

// JOB_MSG and JOB_MSG_ACK.
struct jobMsgRec {
    int userId;
    int jobId;
    int msgId;
    int type;
    char* src;
    char* dest;
    char* msg;
    int idx;
};

// JOB_EXT_MSG fills every field but fileName; JOB_ATTA_DATA jobId, idx,
// msgIdx, dataSize, dataStatus and fileName.
struct jobExtMsgRec {
    int jobId;
    int idx;
    int msgIdx;
    char* desc;
    int userId;
    int64_t dataSize;
    int64_t postTime;
    int dataStatus;
    char* fileName;
    char userName[60];
    int options;
    int nextStatusNo;
};

// JOB_STAT_ACK.
struct jobStatAckRec {
    int jobId;
    int statusNum;
    int idx;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
};

// JOB_ACCEPTACK.
struct jobAcceptackRec {
    int jobId;
    int idx;
    int jobRmtAttr;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
};

// JOB_EXCEPTION.
struct jobExceptionRec {
    int jobId;
    int execptMask;
    int actMask;
    int64_t timeEvent;
    int exceptInfo;
    int idx;
};

// JOB_ATTR_SET.
struct jobAttrSetRec {
    int jobId;
    int idx;
    int uid;
    int port;
};

void freeJobSignalRec_(struct jobSignalRec* rec);
void freeJobMsgRec_(struct jobMsgRec* rec);
void freeJobExtMsgRec_(struct jobExtMsgRec* rec);
void freeJobStatAckRec_(struct jobStatAckRec* rec);
void freeJobAcceptackRec_(struct jobAcceptackRec* rec);
int copyJobSignalRec_(struct jobSignalRec* dst, const struct jobSignalRec* src);
int copyJobMsgRec_(struct jobMsgRec* dst, const struct jobMsgRec* src);
int copyJobExtMsgRec_(struct jobExtMsgRec* dst, const struct jobExtMsgRec* src);
int copyJobStatAckRec_(struct jobStatAckRec* dst, const struct jobStatAckRec* src);
int copyJobAcceptackRec_(struct jobAcceptackRec* dst, const struct jobAcceptackRec* src);
