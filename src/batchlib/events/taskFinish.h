#pragma once

#include "batchlib/events/jobFinish.h"

// TASK_FINISH: a task of a job ended; the job's finish fields, then the task's.
struct taskFinishRec {
    struct jobFinishRec jobFinish;
    int taskId;
    int taskIdx;
    char* taskName;
    int taskOptions;
    int taskExitReason;
};

void freeTaskFinishRec_(struct taskFinishRec* rec);
int copyTaskFinishRec_(struct taskFinishRec* dst, const struct taskFinishRec* src);
