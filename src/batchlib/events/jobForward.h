#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/recordCopies.h"
#include "batchlib/events/jobStart.h"

// Job forwarding, force, chunk, provisioning and data-stage records.

// JOB_FORWARD.
struct jobForwardRec {
    int jobId;
    char* cluster;
    int numReserHosts;
    char** reserHosts;
    int idx;
    int jobRmtAttr;
    char* srcCluster;
    int64_t srcJobId;
    int64_t dstJobId;
    char* effectiveResReq;
    int ineligiblePendingTime;
};

// JOB_FORCE.
struct jobForceRec {
    int userId;
    int numExecHosts;
    char** execHosts;
    int jobId;
    int idx;
    int options;
    char userName[60];
    char* optText42;
    int rmtJobCtrlStage;
    int numRmtCtrl;
    struct rmtJobCtrlResult* rmtCtrl;
};

// JOB_CHUNK: its counts are 64-bit.
struct jobChunkRec {
    int64_t memSize;
    int64_t* memJobId;
    int64_t numExHosts;
    char** execHosts;
    int nextStatusNo;
    int64_t numAllocSlots;
    char** allocSlots;
};

// JOB_PROVISION_START; bit 0x80 of provisionFlags marks a live migration.
struct jobProvisionStartRec {
    int jobId;
    int idx;
    char* provision_reqid;
    int provisionFlags;
    int hasJobStartLog;
    struct jobStartRec jobStartLog;
    char* liveMigrateHost;
};

// JOB_PROVISION_END.
struct jobProvisionEndRec {
    int jobId;
    int idx;
    char* provision_reqid;
    int provisionFlags;
    int state;
    int numExecHosts;
    char** execHosts;
    int numHosts;
    char** hosts;
    char* liveMigrateHost;
};

// JOB_PROV_HOST.
struct jobProvHostRec {
    int jobId;
    int idx;
    int status;
    int hasJobStartLog;
    int numHost;
    char** hosts;
    int* hostStatusList;
    struct jobStartRec jobStartLog;
};

// JOB_DATA_STAGE; state 2 carries the stage details.
struct jobDataStageRec {
    int jobId;
    int idx;
    int id;
    int flags;
    int state;
    int nHosts;
    char** hosts;
    char* userName;
    int64_t minSize;
    int64_t size;
    char* stageInCmd;
    char* stageOutCmd;
    int64_t stageJobId;
    int stageJobExitStatus;
    int exitStatus;
};

void freeJobForwardRec_(struct jobForwardRec* rec);
void freeJobForceRec_(struct jobForceRec* rec);
void freeJobChunkRec_(struct jobChunkRec* rec);
void freeJobProvisionStartRec_(struct jobProvisionStartRec* rec);
void freeJobProvisionEndRec_(struct jobProvisionEndRec* rec);
void freeJobProvHostRec_(struct jobProvHostRec* rec);
void freeJobDataStageRec_(struct jobDataStageRec* rec);
int copyJobForwardRec_(struct jobForwardRec* dst, const struct jobForwardRec* src);
int copyJobForceRec_(struct jobForceRec* dst, const struct jobForceRec* src);
int copyJobProvisionStartRec_(struct jobProvisionStartRec* dst,
                              const struct jobProvisionStartRec* src);
int copyJobProvisionEndRec_(struct jobProvisionEndRec* dst, const struct jobProvisionEndRec* src);
int copyJobProvHostRec_(struct jobProvHostRec* dst, const struct jobProvHostRec* src);
int copyJobDataStageRec_(struct jobDataStageRec* dst, const struct jobDataStageRec* src);

// Readers: 0, 46 (a text appended; none for a JOB_FORCE text that is
// missing or too long), 53 (JOB_FORCE's user lookup), 55, or the result of
// expandHostList, a remote job-control entry or the nested start record.
// Writers of the body and its line end: 0, or 54.
int readJobForward(const char* body, struct jobForwardRec* rec);
int readJobForce(const char* body, struct jobForceRec* rec);
int readJobChunk(const char* body, struct jobChunkRec* rec);
int readJobProvisionStart(const char* body, struct jobProvisionStartRec* rec);
int readJobProvisionEnd(const char* body, struct jobProvisionEndRec* rec);
int readJobProvHost(const char* body, struct jobProvHostRec* rec);
int readJobDataStage(const char* body, struct jobDataStageRec* rec);
int writeJobForward(FILE* out, const struct jobForwardRec* rec);
int writeJobForce(FILE* out, const struct jobForceRec* rec);
int writeJobChunk(FILE* out, const struct jobChunkRec* rec);
int writeJobProvisionStart(FILE* out, const struct jobProvisionStartRec* rec);
int writeJobProvisionEnd(FILE* out, const struct jobProvisionEndRec* rec);
int writeJobProvHost(FILE* out, const struct jobProvHostRec* rec);
int writeJobDataStage(FILE* out, const struct jobDataStageRec* rec);

// The provisioning bodies for programs that read or write them without the
// record dispatcher: the same as the readers and writers above.
int vyq_readJobProvisionStart(const char* body, struct jobProvisionStartRec* rec);
int vyq_writeJobProvisionStart(FILE* out, const struct jobProvisionStartRec* rec);
int vyq_readJobProvisionEnd(const char* body, struct jobProvisionEndRec* rec);
int vyq_writeJobProvisionEnd(FILE* out, const struct jobProvisionEndRec* rec);
