// TASK_FINISH records: a job's finish fields followed by the task's.
#include "batchlib/events/taskFinish.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"

void freeTaskFinishRec_(struct taskFinishRec* rec) {
    freeJobFinishRec_(&rec->jobFinish);
    free(rec->taskName);
    rec->taskName = nullptr;
}

int copyTaskFinishRec_(struct taskFinishRec* dst, const struct taskFinishRec* src) {
    // Cleared first, so that a failed job copy does not leave dst with the name src owns. The
    // task's numbers are not touched here.
    dst->taskName = nullptr;
    int result = copyJobFinishRec(&dst->jobFinish, &src->jobFinish);
    if (result == 0 && src->taskName != nullptr) {
        dst->taskName = strdup(src->taskName);
    }
    return result;
}

int readTaskFinish(const char* body, struct taskFinishRec* rec, int64_t eventTime) {
    bodyReader_ r(body);
    READ_STEP_(readFinishHead_(r, &rec->jobFinish, eventTime, 0));
    // Below version 7 reading ends with the job's fields and succeeds; the task's members keep
    // what rec held before.
    if (!versionFrom_(7)) {
        return 0;
    }
    // Fields are found by position, so the steps from here on must keep the order in which
    // writeTaskFinish prints them.
    if (!r.numbers({asInt_(&rec->taskId), asInt_(&rec->taskIdx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: taskId taskIdx");
    }
    READ_STEP_(readText_(r, &rec->taskName, "taskName"));
    if (!r.numbers({asInt_(&rec->taskOptions), asInt_(&rec->taskExitReason)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: taskOptions taskExitReason");
    }
    return 0;
}

int writeTaskFinish(FILE* out, const struct taskFinishRec* rec) {
    lineWriter_ w;
    writeFinishHead_(w, &rec->jobFinish, true);
    w.print(" %d %d", rec->taskId, rec->taskIdx);
    w.text(rec->taskName);
    // The line end is part of this last print, so any field added to the record has to be written
    // before it.
    w.print(" %d %d\n", rec->taskOptions, rec->taskExitReason);
    return w.finish(out);
}
