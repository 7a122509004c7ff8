#include "batchlib/events/recordLine.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventTypeTable.h"
#include "batchlib/events/lineWriter.h"

int writeEventRecordBody_(FILE* out, const eventRec* rec) {
    const eventTypeOps_* row = eventTypeOps_of(rec->type);
    return row != nullptr && row->write != nullptr ? row->write(out, rec) : 45;
}

namespace {

// What the writer does with a code: writes its line, writes nothing and
// succeeds, or refuses it.
enum class writeKind { line, nothing, refused };

writeKind kindOf(int code) {
    switch (code) {
        case EVENT_JOB_RUN_RUSAGE:
        case 57:
        case EVENT_JOB_FINISH2:
        case EVENT_JOB_STARTLIMIT:
        case EVENT_JOB_STATUS2:
        case EVENT_JOB_PENDING_REASONS:
            return writeKind::nothing;
        case EVENT_METRIC_LOG:
            // A name for reading only.
            return writeKind::refused;
        default:
            return eventTypeName_(code) != nullptr ? writeKind::line : writeKind::refused;
    }
}

// A fixed text field that its reader takes only 1 to room - 1 characters long.
struct requiredText {
    const char* text;
    size_t room;
};

template <size_t N>
constexpr requiredText required(const char (&text)[N]) {
    return {text, N};
}

// The fixed fields each type's reader refuses empty; up to three a type.
// Writing such a record would leave a line its own reader drops, so the
// writer refuses it before anything reaches the file.
int requiredTexts(const eventRec* rec, requiredText out[3]) {
    const eventLog& log = rec->eventLog;
    int n = 0;
    auto add = [&](requiredText field) { out[n++] = field; };
    switch (rec->type) {
        case EVENT_JOB_NEW:
        case EVENT_JOB_MODIFY:
            add(required(log.jobNewRec.userName));
            add(required(log.jobNewRec.queue));
            add(required(log.jobNewRec.fromHost));
            break;
        case EVENT_JOB_FINISH:
            add(required(log.jobFinishRec.userName));
            add(required(log.jobFinishRec.queue));
            add(required(log.jobFinishRec.fromHost));
            break;
        case EVENT_TASK_FINISH:
            // A task's queue may be empty.
            add(required(log.taskFinishRec.jobFinish.userName));
            add(required(log.taskFinishRec.jobFinish.fromHost));
            break;
        case EVENT_JOB_SWITCH:
            add(required(log.jobSwitchRec.queue));
            add(required(log.jobSwitchRec.userName));
            break;
        case EVENT_JOB_SWITCH2:
            add(required(log.jobSwitch2Rec.queue));
            add(required(log.jobSwitch2Rec.userName));
            break;
        case EVENT_JOB_MOVE:
            add(required(log.jobMoveRec.userName));
            break;
        case EVENT_QUEUE_CTRL:
            add(required(log.queueCtrlRec.queue));
            add(required(log.queueCtrlRec.userName));
            break;
        case EVENT_HOST_CTRL:
            add(required(log.hostCtrlRec.userName));
            break;
        case EVENT_HGHOST_CTRL:
            add(required(log.eventHghostCtrlRec.userName));
            break;
        case EVENT_CPUPROFILE_STATUS:
            add(required(log.cpuprofileStatusRec.servicePartition));
            break;
        case EVENT_MIG:
            add(required(log.migRec.userName));
            break;
        case EVENT_JOB_OCCUPY_REQ:
            add(required(log.jobOccupyReqRec.userName));
            break;
        case EVENT_JOB_VACATED:
            add(required(log.jobVacatedRec.userName));
            break;
        case EVENT_GRP_ADD:
            add(required(log.grpAddRec.userName));
            break;
        case EVENT_GRP_MOD:
            add(required(log.grpModRec.userName));
            break;
        case EVENT_GRP_CTRL:
            add(required(log.grpCtrlRec.userName));
            break;
        case EVENT_JOB_FORCE:
            add(required(log.jobForceRec.userName));
            break;
        case EVENT_JOB_RESIZE:
            add(required(log.jobResizeRec.userName));
            break;
        case EVENT_JOB_SIGNAL:
            add(required(log.jobSignalRec.userName));
            break;
        case EVENT_JOB_EXT_MSG:
            add(required(log.jobExtMsgRec.userName));
            break;
        default:
            break;
    }
    return n;
}

// The longest option text a forced start's reader takes.
constexpr size_t kMaxForceOptions = 512;

// A record whose line its own reader would refuse: a version that is no
// positive number, a required field empty or filling its whole room (no
// end inside it), or a forced start's option text over its reader's bound.
bool unreadable(const eventRec* rec) {
    if (strnlen(rec->version, sizeof rec->version) == sizeof rec->version ||
        !(eventVersionValue_(rec->version) > 0)) {
        return true;
    }
    requiredText fields[3];
    const int count = requiredTexts(rec, fields);
    for (int i = 0; i < count; ++i) {
        const size_t length = strnlen(fields[i].text, fields[i].room);
        if (length == 0 || length == fields[i].room) {
            return true;
        }
    }
    const char* options = rec->eventLog.jobForceRec.optText42;
    return rec->type == EVENT_JOB_FORCE && options != nullptr && strlen(options) > kMaxForceOptions;
}

}  // namespace

int vyq_puteventrec(FILE* file, const struct eventRec* rec) {
    if (file == nullptr || rec == nullptr) {
        vyqerrno = 45;
        return -1;
    }
    switch (kindOf(rec->type)) {
        case writeKind::nothing:
            vyqerrno = 0;
            return 0;
        case writeKind::refused:
            vyqerrno = 45;
            return -1;
        case writeKind::line:
            break;
    }
    if (unreadable(rec)) {
        vyqerrno = 46;
        return -1;
    }
    if (fprintf(file, "\"%s\" \"%s\" %d", eventTypeName_(rec->type), rec->version,
                time32_(rec->eventTime)) < 0) {
        vyqerrno = 54;
        return -1;
    }
    vyqerrno = writeEventRecordBody_(file, rec);
    return vyqerrno != 0 ? -1 : 0;
}

char* eventRecordLine_(const eventRec* rec) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        return nullptr;
    }
    const int result = vyq_puteventrec(out, rec);
    fclose(out);
    if (result != 0) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}
