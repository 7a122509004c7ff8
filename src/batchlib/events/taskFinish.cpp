// TASK_FINISH records: a job's finish fields followed by the task's.
#include "batchlib/events/taskFinish.h"

#include <cstdlib>
#include <cstring>

void freeTaskFinishRec_(struct taskFinishRec* rec) {
    freeJobFinishRec_(&rec->jobFinish);
    free(rec->taskName);
    rec->taskName = nullptr;
}

int copyTaskFinishRec_(struct taskFinishRec* dst, const struct taskFinishRec* src) {
    dst->taskName = nullptr;
    int result = copyJobFinishRec(&dst->jobFinish, &src->jobFinish);
    if (result == 0 && src->taskName != nullptr) {
        dst->taskName = strdup(src->taskName);
    }
    return result;
}
