#pragma once

#include <cstdint>
#include <cstdio>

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

// The reader, with the line's event time as the task's end: 0, 46, 55, or
// expandHostList's result. The writer of the body and its line end: 0, or 54
// (also for a record without a task name, as lines before 7 give).
int readTaskFinish(const char* body, struct taskFinishRec* rec, int64_t eventTime);
int writeTaskFinish(FILE* out, const struct taskFinishRec* rec);
