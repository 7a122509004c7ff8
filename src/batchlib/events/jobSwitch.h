#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/recordCopies.h"

// Job switch, move and signal-action records with their remote job-control
// results. Their index ranges are three separate arrays.

// JOB_SIGACT.
struct jobSigactRec {
    int jobId;
    int64_t period;
    int pid;
    int jStatus;
    int reasons;
    int flags;
    char* signalSymbol;
    int actStatus;
    int idx;
    int rmtJobCtrlStage;
    int numRmtCtrlResult;
    struct rmtJobCtrlResult* rmtCtrlResult;
};

// JOB_SWITCH.
struct jobSwitchRec {
    int userId;
    int jobId;
    char queue[60];
    int idx;
    char userName[60];
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int rmtJobCtrlStage;
    int numRmtCtrlResult;
    struct rmtJobCtrlResult* rmtCtrlResult;
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
};

// JOB_SWITCH2.
struct jobSwitch2Rec {
    int userId;
    int jobId;
    char queue[60];
    char userName[60];
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
    char* srcCluster;
    int64_t srcJobId;
    char* dstCluster;
    int64_t dstJobId;
    int rmtJobCtrlStage;
    int numRmtCtrlResult;
    struct rmtJobCtrlResult* rmtCtrlResult;
};

// JOB_MOVE.
struct jobMoveRec {
    int userId;
    int jobId;
    int position;
    int base;
    int idx;
    char userName[60];
    int rmtJobCtrlStage;
    int numRmtCtrlResult;
    struct rmtJobCtrlResult* rmtCtrlResult;
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
    int numRmtCtrlResult2;
    struct rmtJobCtrlResult2* rmtCtrlResult2;
    int tailValue;
};

// Remote job-control results: count entries released (and the array), or
// copied (null for a count of 0 or less or no memory).
void freeRmtCtrlResults_(int count, struct rmtJobCtrlResult** array);
void freeRmtCtrlResults2_(int count, struct rmtJobCtrlResult2** array);
struct rmtJobCtrlResult* copyRmtCtrlResults_(const struct rmtJobCtrlResult* src, int count);
struct rmtJobCtrlResult2* copyRmtCtrlResults2_(const struct rmtJobCtrlResult2* src, int count);

// One entry into a cleared entry: 0, or 55 when memory runs out.
int copyRmtJobCtrlResult(struct rmtJobCtrlResult* dst, const struct rmtJobCtrlResult* src);
int copyRmtJobCtrlResult2(struct rmtJobCtrlResult2* dst, const struct rmtJobCtrlResult2* src);

// Three separate range arrays: released with the count reset, or copied.
void freeRangeArrays_(int* count, int** start, int** end, int** step);
int copyRangeArrays_(int count, const int* srcStart, const int* srcEnd, const int* srcStep,
                     int** start, int** end, int** step);

void freeJobSigactRec_(struct jobSigactRec* rec);
void freeJobSwitchRec_(struct jobSwitchRec* rec);
void freeJobSwitch2Rec_(struct jobSwitch2Rec* rec);
void freeJobMoveRec_(struct jobMoveRec* rec);
int copyJobSigactRec_(struct jobSigactRec* dst, const struct jobSigactRec* src);
int copyJobSwitchRec_(struct jobSwitchRec* dst, const struct jobSwitchRec* src);
int copyJobSwitch2Rec_(struct jobSwitch2Rec* dst, const struct jobSwitch2Rec* src);
int copyJobMoveRec_(struct jobMoveRec* dst, const struct jobMoveRec* src);

// One remote job-control result at the cursor, which moves past it: 0, 46
// (a text appended) or 55. The entry must be cleared; on a failure it holds
// what was read, its counts covering only what exists.
int readRmtJobCtrlResult(const char** cursor, struct rmtJobCtrlResult* entry);
int readRmtJobCtrlResult2(const char** cursor, struct rmtJobCtrlResult2* entry);
// One entry, each field after a blank, without a line end: 0, or 54.
int writeRmtJobCtrlResult(FILE* out, const struct rmtJobCtrlResult* entry);
int writeRmtJobCtrlResult2(FILE* out, const struct rmtJobCtrlResult2* entry);

// Readers: 0, 46 (a text appended), 53 (a user lookup failed) or 55. Writers
// of the body and its line end: 0, or 54.
int readJobSigact(const char* body, struct jobSigactRec* rec);
int readJobSwitch(const char* body, struct jobSwitchRec* rec);
int readJobSwitch2(const char* body, struct jobSwitch2Rec* rec);
int readJobMove(const char* body, struct jobMoveRec* rec);
int writeJobSigact(FILE* out, const struct jobSigactRec* rec);
int writeJobSwitch(FILE* out, const struct jobSwitchRec* rec);
int writeJobSwitch2(FILE* out, const struct jobSwitch2Rec* rec);
int writeJobMove(FILE* out, const struct jobMoveRec* rec);

class bodyReader_;
class lineWriter_;
// A count and that many remote job-control results at a reader's position,
// and their written form. A count of 0 or less reads none and is kept.
int readRmtCtrlList_(bodyReader_& r, int count, int* stored, struct rmtJobCtrlResult** list);
int readRmtCtrlList2_(bodyReader_& r, int count, int* stored, struct rmtJobCtrlResult2** list);
// From 9.1 on, the stage of remote job control, the result count and the
// results; before, the stage is -1 and there are none.
int readRmtCtrlRows_(bodyReader_& r, int* stage, int* count, struct rmtJobCtrlResult** list,
                     const char* stageFormat, const char* countFormat);
void writeRmtCtrlList_(lineWriter_& w, int count, const struct rmtJobCtrlResult* list);
void writeRmtCtrlList2_(lineWriter_& w, int count, const struct rmtJobCtrlResult2* list);
