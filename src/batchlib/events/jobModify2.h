#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"

// JOB_MODIFY2: the parameters a modification request changed, with its
// remote job-control results. Times and periods are 32-bit as on the line.
struct jobModify2Rec {
    char* jobIdStr;
    int options;
    int options2;
    int delOptions;
    int delOptions2;
    int userId;
    char* userName;
    int submitTime;
    int umask;
    int numProcessors;
    int beginTime;
    int termTime;
    int sigValue;
    int restartPid;
    char* jobName;
    char* queue;
    int numAskedHosts;
    char** askedHosts;
    char* resReq;
    int rLimits[12];
    char* hostSpec;
    char* dependCond;
    char* timeEvent;
    char* subHomeDir;
    char* inFile;
    char* outFile;
    char* errFile;
    char* command;
    char* inFileSpool;
    char* commandSpool;
    int chkpntPeriod;
    char* chkpntDir;
    int nxf;
    struct xFile* xf;
    char* jobFile;
    char* fromHost;
    char* cwd;
    char* preExecCmd;
    char* mailUser;
    char* projectName;
    int niosPort;
    int maxNumProcessors;
    char* loginShell;
    char* schedHostType;
    char* userGroup;
    char* exceptList;
    int userPriority;
    char* rsvId;
    char* extsched;
    int warningTimePeriod;
    char* warningAction;
    char* jobGroup;
    char* sla;
    char* licenseProject;
    int options3;
    int delOptions3;
    char* app;
    char* spsString;
    char* postExecCmd;
    int runtimeEstimation;
    char* requeueEValues;
    int initChkpntPeriod;
    int migThreshold;
    char* notifyCmd;
    char* jobDescription;
    struct valuePairList* submitExt;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int options4;
    int delOptions4;
    int numAskedClusters;
    char** askedClusters;
    int rmtJobCtrlStage;
    int numRmtCtrl;
    struct rmtJobCtrlResult* rmtCtrl;
    char* outdir;
    char* mgTmpls;
    char* mgVmActions;
    struct networkReq network;
    char* allocHostfilePath;
    struct allocHostInfo* allocHosts;
    int nStinFile;
    struct stinFileEnt* stinFile;
    char* dataGrp;
    int numRmtCtrlResult2;
    struct rmtJobCtrlResult2* rmtCtrlResult2;
};

void freeJobModify2Rec_(struct jobModify2Rec* rec);
int copyJobModify2Rec(struct jobModify2Rec* dst, const struct jobModify2Rec* src);

// The reader: 0, 46 (a text appended), 55, or the result of a remote
// job-control entry. The writer of the body and its line end: 0, or 54; it
// takes the line ends out of the dependency, pre- and post-execution
// commands and requeue values in the record itself.
int readJobMod(const char* body, struct jobModify2Rec* rec);
int writeJobMod(FILE* out, struct jobModify2Rec* rec);
