#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"

// Job submission records: JOB_NEW when a job is submitted and JOB_MODIFY when
// its submission parameters change; both carry every parameter of the job.

struct jobNewRec {
    int jobId;
    int userId;
    char userName[60];
    // Bit 0x04000000: niosPort follows projectName on the line; bit 0x80000000:
    // limits are not scaled.
    int options;
    int options2;
    int numProcessors;
    int64_t subTime;
    int64_t beginTime;
    int64_t termTime;
    int sigValue;
    int chkpntPeriod;
    int restartPid;
    // CPU, FSIZE, DATA, STACK, CORE, RSS, NOFILE, OPEN_MAX, SWAP, RUN, PROCESS,
    // THREAD.
    int rLimits[12];
    char hostSpec[64];
    float hostFactor;
    int umask;
    char queue[60];
    char* resReq;
    char fromHost[64];
    char* cwd;
    char* chkpntDir;
    char* inFile;
    char* outFile;
    char* errFile;
    char* inFileSpool;
    char* commandSpool;
    char* jobSpoolDir;
    char* subHomeDir;
    char* jobFile;
    int numAskedHosts;
    char** askedHosts;
    char* dependCond;
    char* timeEvent;
    char* jobName;
    char* command;
    int nxf;
    struct xFile* xf;
    char* preExecCmd;
    char* mailUser;
    char* projectName;
    int niosPort;
    int maxNumProcessors;
    char* schedHostType;
    char* loginShell;
    char* userGroup;
    char* exceptList;
    int idx;
    int userPriority;
    char* rsvId;
    char* jobGroup;
    char* extsched;
    int warningTimePeriod;
    char* warningAction;
    char* sla;
    int SLArunLimit;
    char* licenseProject;
    int options3;
    char* app;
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
    int numAskedClusters;
    char** askedClusters;
    char* flow_id;
    char* subcwd;
    char* outdir;
    char* mgTmpls;
    char* mgVmActions;
    struct networkReq network;
    char* allocHostfilePath;
    struct allocHostInfo* allocHosts;
    int nStinFile;
    struct stinFileEnt* stinFile;
    char* dataGrp;
};

void freeJobNewRec_(struct jobNewRec* rec);
int copyJobNewRec(struct jobNewRec* dst, const struct jobNewRec* src);

// Releases count file transfers and the array; a copy of them (null for a
// count of 0 or less or no memory), texts through dup.
void freeXFiles_(int count, struct xFile** array);
struct xFile* copyXFiles_(const struct xFile* src, int count, char* (*dup)(const char*));

// The reader of both types' body: 0, 46 (a text appended) or 55; the writer
// of the newest form with its line end: 0, or 54.
int readJobNew(const char* body, struct jobNewRec* rec);
int writeJobNew(FILE* out, struct jobNewRec* rec);

// The options number of a file transfer: 0 with the value and the characters
// taken (blanks and digits), or -1 when the text ends first.
int scanXfOptions(const char* text, int* value, int* consumed);

class bodyReader_;
class lineWriter_;
// Submission extensions on a line: a count, then a key and a quoted text per
// pair, each added to the list.
int readSubmitExt_(bodyReader_& r, struct valuePairList** list);
void writeSubmitExt_(lineWriter_& w, const struct valuePairList* list);
// File transfers: a count, then two quoted names and the options number
// each (read leniently, as the submission record carries it, or strictly).
int readXFiles_(bodyReader_& r, int* nxf, struct xFile** xf, const char* countFormat,
                const char* optionsFormat, bool lenientOptions);
void writeXFiles_(lineWriter_& w, int nxf, const struct xFile* xf);
// The allocated hosts: a count, then a quoted name and a slot count each.
int readAllocHosts_(bodyReader_& r, struct allocHostInfo** out);
void writeAllocHosts_(lineWriter_& w, const struct allocHostInfo* hosts);
// Data-staging input files: a count of at least 1, then the entries.
int readStinFiles_(bodyReader_& r, int* count, struct stinFileEnt** files);
void writeStinFiles_(lineWriter_& w, int count, const struct stinFileEnt* files);
// A project name longer than a line keeps travels whole in its extension:
// the writer cuts it to 59 characters, the reader takes it back from there.
int restoreProjectName_(char** projectName, const struct valuePairList* list);
void writeProjectName_(lineWriter_& w, const char* projectName);
