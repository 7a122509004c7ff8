#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/base/vyrRusage.h"
#include "batchlib/xdr/affinityData.h"
#include "batchlib/comm/containers.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/events/jobStart.h"
#include "batchlib/events/jobStatus.h"

// JOB_FINISH: a job ended, with its submission parameters, its execution hosts
// and its usage; the accounting file holds the same lines.

struct jobFinishRec {
    int jobId;
    int userId;
    char userName[60];
    int options;
    int numProcessors;
    int jStatus;
    int64_t submitTime;
    int64_t beginTime;
    int64_t termTime;
    int64_t startTime;
    // The line's own event time.
    int64_t endTime;
    char queue[60];
    char* resReq;
    char fromHost[64];
    char* cwd;
    char* inFile;
    char* outFile;
    char* errFile;
    char* inFileSpool;
    char* commandSpool;
    char* jobFile;
    int numAskedHosts;
    char** askedHosts;
    float hostFactor;
    int numExHosts;
    char** execHosts;
    // User plus system CPU time of vyrRusage, never below 0.
    float cpuTime;
    char* jobName;
    char* command;
    struct vyrRusage vyrRusage;
    char* dependCond;
    char* timeEvent;
    char* preExecCmd;
    char* mailUser;
    char* projectName;
    int exitStatus;
    int maxNumProcessors;
    char* loginShell;
    int idx;
    int maxRMem;
    int maxRSwap;
    char* rsvId;
    char* sla;
    int exceptMask;
    char* additionalInfo;
    int exitInfo;
    int warningTimePeriod;
    char* warningAction;
    char* chargedSAAP;
    char* licenseProject;
    char* app;
    char* postExecCmd;
    int runtimeEstimation;
    char* jgroup;
    int options2;
    char* requeueEValues;
    char* notifyCmd;
    int64_t lastResizeTime;
    char* jobDescription;
    struct valuePairList* submitExt;
    int numhRusage;
    struct hRusage* hostRusage;
    int avgMem;
    char* effectiveResReq;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int64_t forwardTime;
    int runLimit;
    int options3;
    char* flow_id;
    int acJobWaitTime;
    int totalProvisionTime;
    char* outdir;
    int runTime;
    char* subcwd;
    int num_network;
    struct networkAlloc* networkAlloc;
    struct affinityJobData* affinity;
    double serial_job_energy;
    double cpi;
    double gips;
    double gbs;
    double gflops;
    char** allocSlots;
    int numAllocSlots;
    int ineligiblePendingTime;
    // Three separate arrays of indexRangeCnt ints.
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
    int64_t requeueTime;
    int numGPURusages;
    struct GPURusage* GPURusages;
};

void freeJobFinishRec_(struct jobFinishRec* rec);
int copyJobFinishRec(struct jobFinishRec* dst, const struct jobFinishRec* src);

// The reader, with the line's event time as the job's end: 0, 46, 55, 98 (no
// memory for the host usage), or expandHostList's result. The writer of the
// body and its line end: 0, or 54.
int readJobFinish(const char* body, struct jobFinishRec* rec, int64_t eventTime);
int writeJobFinish(FILE* out, const struct jobFinishRec* rec);

class bodyReader_;
class lineWriter_;
// The rows that a finished job and a finished task share, up to the
// application profile. A task's record takes an empty queue; its writer
// writes the project name whole and the reservation id in its first place.
int readFinishHead_(bodyReader_& r, struct jobFinishRec* rec, int64_t eventTime,
                    size_t queueMinLength);
void writeFinishHead_(lineWriter_& w, const struct jobFinishRec* rec, bool taskForm);
