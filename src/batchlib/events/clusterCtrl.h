/*
 * Declares flat C records for administrative events, with one reader and one writer for each
 * record. A reader fills a record from the body of an event line, so the type, version and time in
 * front of it must already have been passed over. A writer takes the record as const and puts the
 * body and its line end to an open FILE. Records holding only numbers and arrays can be copied by
 * assignment; those holding pointers have a free function.
 */
#pragma once

#include <cstdint>
#include <cstdio>

// Queue, host, daemon and calendar records of the cluster's administration.

struct queueCtrlRec {
    int opCode;
    // The texts are arrays within the struct, so an assignment copies them whole. This one has
    // room for 59 characters and the NUL.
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
    // A plain assignment copies just this pointer, leaving two records on one array; freeing both
    // would release it twice.
    char** name;
};

// CAL_NEW, CAL_MODIFY, CAL_DELETE and CAL_UNDELETE.
struct calNewRec {
    int options;
    int userId;
    // These three texts are pointers, so the struct sets no bound on their length.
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

// The three free functions match the three records with pointer fields; the other structs own
// nothing outside themselves.
void freeLoadIndexRec_(struct loadIndexRec* rec);
void freeCalNewRec_(struct calNewRec* rec);
void freeHostPowerStatusRec_(struct hostPowerStatusRec* rec);
int copyLoadIndexRec_(struct loadIndexRec* dst, const struct loadIndexRec* src);

// Readers: 0, 46 (a text appended), 53 (a user lookup failed) or 55. Writers
// of the body and its line end: 0, or 54. CAL_NEW, CAL_MODIFY, CAL_DELETE
// and CAL_UNDELETE share one reader and writer.
int readQueueCtrl(const char* body, struct queueCtrlRec* rec);
int readHostCtrl(const char* body, struct hostCtrlRec* rec);
int readEventHghostCtrl(const char* body, struct eventHghostCtrlRec* rec);
int readVqmDie(const char* body, struct vqmDieRec* rec);
int readVqmStart(const char* body, struct vqmStartRec* rec);
int readUnfulfill(const char* body, struct unfulfillRec* rec);
int readLoadIndex(const char* body, struct loadIndexRec* rec);
int readCalNew(const char* body, struct calNewRec* rec);
int readLogSwitch(const char* body, struct logSwitchRec* rec);
int readCpuprofileStatus(const char* body, struct cpuprofileStatusRec* rec);
int readHostPowerStatus(const char* body, struct hostPowerStatusRec* rec);
int writeQueueCtrl(FILE* out, const struct queueCtrlRec* rec);
int writeHostCtrl(FILE* out, const struct hostCtrlRec* rec);
int writeEventHghostCtrl(FILE* out, const struct eventHghostCtrlRec* rec);
int writeVqmDie(FILE* out, const struct vqmDieRec* rec);
int writeVqmStart(FILE* out, const struct vqmStartRec* rec);
int writeUnfulfill(FILE* out, const struct unfulfillRec* rec);
int writeLoadIndex(FILE* out, const struct loadIndexRec* rec);
int writeCalNew(FILE* out, const struct calNewRec* rec);
int writeLogSwitch(FILE* out, const struct logSwitchRec* rec);
int writeCpuprofileStatus(FILE* out, const struct cpuprofileStatusRec* rec);
int writeHostPowerStatus(FILE* out, const struct hostPowerStatusRec* rec);
