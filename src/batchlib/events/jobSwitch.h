#pragma once

#include <cstdint>

#include "batchlib/calls/recordCopies.h"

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
