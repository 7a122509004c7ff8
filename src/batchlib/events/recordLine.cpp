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

// A record whose line its own reader would refuse: a job signal or an
// external message must name its user (1 to 59 characters). It is refused
// before anything reaches the file, so no line is left half written.
bool unreadable(const eventRec* rec) {
    const char* user = nullptr;
    size_t room = 0;
    if (rec->type == EVENT_JOB_EXT_MSG) {
        user = rec->eventLog.jobExtMsgRec.userName;
        room = sizeof rec->eventLog.jobExtMsgRec.userName;
    } else if (rec->type == EVENT_JOB_SIGNAL) {
        user = rec->eventLog.jobSignalRec.userName;
        room = sizeof rec->eventLog.jobSignalRec.userName;
    } else {
        return false;
    }
    size_t length = strnlen(user, room);
    return length == 0 || length == room;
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
        vyqerrno = 54;
        return -1;
    }
    char version[sizeof rec->version + 1] = {};
    memcpy(version, rec->version, sizeof rec->version);
    if (fprintf(file, "\"%s\" \"%s\" %d", eventTypeName_(rec->type), version,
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
