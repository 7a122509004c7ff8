#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/recordCopies.h"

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

// Readers: 0, 46, 53 (a user name lookup failed) or 55. Writers of the body
// and its line end: 0, or 54.
int readJobSignal(const char* body, struct jobSignalRec* rec);
int readRequeue(const char* body, struct requeueRec* rec);
int readJobMsg(const char* body, struct jobMsgRec* rec);
int readJobMsgAck(const char* body, struct jobMsgRec* rec);
int readJobExternalMsg(const char* body, struct jobExtMsgRec* rec);
int readJobAttaData(const char* body, struct jobExtMsgRec* rec);
int readJobStatAck(const char* body, struct jobStatAckRec* rec);
int readJobAcceptack(const char* body, struct jobAcceptackRec* rec);
int readJobException(const char* body, struct jobExceptionRec* rec);
int readJobAttrSet(const char* body, struct jobAttrSetRec* rec);
int writeJobSignal(FILE* out, const struct jobSignalRec* rec);
int writeRequeue_(FILE* out, const struct requeueRec* rec);
int writeJobMsg_(FILE* out, const struct jobMsgRec* rec);
int writeJobExternalMsg_(FILE* out, const struct jobExtMsgRec* rec);
int writeJobAttaData_(FILE* out, const struct jobExtMsgRec* rec);
int writeJobStatAck_(FILE* out, const struct jobStatAckRec* rec);
int writeJobAcceptack(FILE* out, const struct jobAcceptackRec* rec);
int writeJobException_(FILE* out, const struct jobExceptionRec* rec);
int writeJobAttrSet_(FILE* out, const struct jobAttrSetRec* rec);
