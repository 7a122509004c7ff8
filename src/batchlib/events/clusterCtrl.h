#pragma once

#include <cstdint>

// Queue, host, daemon and calendar records of the cluster's administration.

struct queueCtrlRec {
    int opCode;
    char queue[60];
    int userId;
    char userName[60];
    char message[512];
};

struct hostCtrlRec {
    int opCode;
    char host[64];
    int userId;
    char userName[60];
    char message[512];
};

struct eventHghostCtrlRec {
    int opCode;
    char host[64];
    char grpname[64];
    int userId;
    char userName[60];
    char message[512];
};

struct vqmDieRec {
    char master[64];
    int numRemoveJobs;
    int exitCode;
    char message[512];
    int numHostStautsLogs;
};

struct vqmStartRec {
    char master[64];
    char cluster[40];
    int numHosts;
    int numQueues;
};

struct unfulfillRec {
    int jobId;
    int notSwitched;
    int sig;
    int sig1;
    int sig1Flags;
    int64_t chkPeriod;
    int notModified;
    int idx;
};

struct loadIndexRec {
    int nIdx;
    char** name;
};

// CAL_NEW, CAL_MODIFY, CAL_DELETE and CAL_UNDELETE.
struct calNewRec {
    int options;
    int userId;
    char* name;
    char* desc;
    char* calExpr;
};

struct logSwitchRec {
    int lastJobId;
};

struct cpuprofileStatusRec {
    char servicePartition[60];
    int slotsRequired;
    int slotsAllocated;
    int slotsBorrowed;
    int slotsLent;
};

struct hostPowerStatusRec {
    int reqId;
    int status;
    int trigger;
    char* triggerName;
    int opCode;
    int numHosts;
    char** hosts;
    char* message;
};

void freeLoadIndexRec_(struct loadIndexRec* rec);
void freeCalNewRec_(struct calNewRec* rec);
void freeHostPowerStatusRec_(struct hostPowerStatusRec* rec);
int copyLoadIndexRec_(struct loadIndexRec* dst, const struct loadIndexRec* src);
