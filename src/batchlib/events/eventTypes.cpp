// The table of record types: names, job-event flags, and each type's reader,
// writer, copy and release.
#include <sys/time.h>
#include <sys/times.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/eventTypeTable.h"

namespace {

// The bodies whose reader or writer takes more than the member.
int readFinishBody(const char* body, eventRec* rec) {
    // The finish reader wants the line's time besides its member, so rec->eventTime has to be
    // filled in before the body is read. Taking the whole record gives this wrapper the table's
    // own reader signature, and row() stores it without a further wrapper.
    return readJobFinish(body, &rec->eventLog.jobFinishRec, rec->eventTime);
}

// Depends on rec->eventTime being set beforehand, in the same way as the job finish wrapper.
int readTaskFinishBody(const char* body, eventRec* rec) {
    return readTaskFinish(body, &rec->eventLog.taskFinishRec, rec->eventTime);
}

// The modification reader with its times measured when the site asks for
// timing: a profiled call, a level-6 line, or both.
int readJobModTimed(const char* body, jobModify2Rec* rec) {
    // Static, so that funcTiming_begin_ gets the same address on every call, while the timing
    // object itself is new for each one.
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 1);
    // The result is held until the timing has ended, then handed on unchanged; returning straight
    // from the reader would skip funcTiming_end_.
    int result = readJobMod(body, rec);
    funcTiming_end_(&timing, "readJobMod");
    return result;
}

// Stands in three rows, JOB_START, PRE_EXEC_START and JOB_ROUTE, which share jobStartRec.
// writeJobStart takes a third argument, fixed at 1 here, which a table writer has no place for.
int writeStartBody(FILE* out, const eventRec* rec) {
    return writeJobStart(out, &rec->eventLog.jobStartRec, 1);
}

int copyFanoutBody(eventLog& dst, const eventLog& src) {
    // Any nonzero result becomes 55, the number copyLogRec is declared to give when memory runs
    // out, so the callee's own failure value never reaches the caller. Both parameters are whole
    // unions, which is the form row() stores directly.
    return copyFanoutEventSpec(&dst.jobFanoutInfoRec, &src.jobFanoutInfoRec) == 0 ? 0 : 55;
}

// Finds the record type behind a pointer to a union member: &eventLog::migRec gives struct migRec,
// and &eventLog::jobMsgAckRec gives struct jobMsgRec. The general template has no body, so a row
// whose first argument is not a member of eventLog does not compile.
template <typename M>
struct memberType;
template <typename R>
struct memberType<R eventLog::*> {
    using type = R;
};

// False only for a nullptr argument. The test is on the argument's type, so it is settled at
// compile time and the branch for a missing operation is never instantiated.
template <auto F>
constexpr bool given = !std::is_null_pointer_v<decltype(F)>;

// A row whose operations take the member of the union (or, where they name
// the whole record or union, take it whole); nullptr for an operation the
// type lacks.
template <auto Member, auto Read, auto Write, auto Copy, auto Release>
constexpr eventTypeOps_ row(int code, const char* name, bool jobEvent) {
    using Rec = typename memberType<decltype(Member)>::type;
    // All four operations start as null, and copy and release stay so unless a branch below fills
    // them. Member and the functions are template arguments, so the lambdas need no captures and
    // convert to the plain function pointers the row holds.
    eventTypeOps_ ops{code, name, jobEvent, nullptr, nullptr, nullptr, nullptr};
    // A reader that accepts the whole record goes in directly, as readFinishBody does; one that
    // accepts only its member, such as readJobNew, is wrapped. There is no branch for a null
    // reader: passing none here fails to compile, and a type without a body is entered with bare()
    // instead.
    if constexpr (std::is_invocable_v<decltype(Read), const char*, eventRec*>) {
        ops.read = Read;
    } else {
        // The wrapper picks the member by the row, not by rec->type, so it must be reached through
        // the row that belongs to the record's type. The reader's result passes through untouched.
        ops.read = [](const char* body, eventRec* rec) {
            return Read(body, &(rec->eventLog.*Member));
        };
    }
    // The tests run from the whole record to the const member to the plain member. The last branch
    // is taken without a test, so a writer fitting none of the three forms stops the build there.
    if constexpr (std::is_invocable_v<decltype(Write), FILE*, const eventRec*>) {
        ops.write = Write;
    } else if constexpr (std::is_invocable_v<decltype(Write), FILE*, const Rec*>) {
        ops.write = [](FILE* out, const eventRec* rec) {
            return Write(out, &(rec->eventLog.*Member));
        };
    } else {
        // Writers that never change the record but were declared taking it.
        ops.write = [](FILE* out, const eventRec* rec) {
            // The cast only makes the call compile. A writer that did change the member would
            // alter a record its caller passed as const, so a new writer belongs in the branch
            // above with a const parameter.
            return Write(out, const_cast<Rec*>(&(rec->eventLog.*Member)));
        };
    }
    // A null Copy is not invocable, so it fails this test and then the next one, leaving ops.copy
    // null. Of the copies in the table, copyFanoutBody is the one that takes the unions whole.
    if constexpr (std::is_invocable_v<decltype(Copy), eventLog&, const eventLog&>) {
        ops.copy = Copy;
    } else if constexpr (given<Copy>) {
        // Source and destination use the same member, so the two records must be of the same type.
        // The copy's own number is returned as it is.
        ops.copy = [](eventLog& dst, const eventLog& src) {
            return Copy(&(dst.*Member), &(src.*Member));
        };
    }
    // Release gets the address of a member inside the union, so it may free what the member points
    // to but not the member itself.
    if constexpr (given<Release>) {
        ops.release = [](eventLog& log) { Release(&(log.*Member)); };
    }
    return ops;
}

// A type with no body of its own.
constexpr eventTypeOps_ bare(int code, const char* name, bool jobEvent) {
    // With reader and writer both null, the name and flag can still be looked up, but
    // readEventBody_ reports no reader and readEventRecord leaves vyqerrno alone.
    return {code, name, jobEvent, nullptr, nullptr, nullptr, nullptr};
}

// Names the missing copy or release in a row, where it makes given false.
constexpr auto none = nullptr;

// Row order does not matter, since lookups go through the index below; codes and names must be
// unique. Types may share a member: the four CAL_ types use calNewRec. The names are the log's own
// texts, and two of them, EVENT_ADRSV_FINISH and EVENT_HGHOST_CTRL, keep the EVENT_ prefix. Rows
// with a release but no copy, such as CAL_NEW or JOB_CHUNK, own data that an image copy would
// share between two records, leading to a double release; their job-event flag is false, which
// keeps them out of what copyLogRec is declared to copy.
const eventTypeOps_ kTypes[] = {
    row<&eventLog::jobNewRec, readJobNew, writeJobNew, copyJobNewRec, freeJobNewRec_>(
        EVENT_JOB_NEW, "JOB_NEW", true),
    row<&eventLog::jobStartRec, readJobStart, writeStartBody, copyJobStartRec, freeJobStartRec>(
        EVENT_JOB_START, "JOB_START", true),
    row<&eventLog::jobStatusRec, readJobStatus, writeJobStatus, copyJobStatusRec_,
        freeJobStatusRec_>(EVENT_JOB_STATUS, "JOB_STATUS", true),
    row<&eventLog::jobSwitchRec, readJobSwitch, writeJobSwitch, copyJobSwitchRec_,
        freeJobSwitchRec_>(EVENT_JOB_SWITCH, "JOB_SWITCH", true),
    row<&eventLog::jobMoveRec, readJobMove, writeJobMove, copyJobMoveRec_, freeJobMoveRec_>(
        EVENT_JOB_MOVE, "JOB_MOVE", true),
    row<&eventLog::queueCtrlRec, readQueueCtrl, writeQueueCtrl, none, none>(EVENT_QUEUE_CTRL,
                                                                            "QUEUE_CTRL", false),
    row<&eventLog::hostCtrlRec, readHostCtrl, writeHostCtrl, none, none>(EVENT_HOST_CTRL,
                                                                         "HOST_CTRL", false),
    row<&eventLog::vqmDieRec, readVqmDie, writeVqmDie, none, none>(EVENT_VQM_DIE, "VQM_DIE", false),
    row<&eventLog::unfulfillRec, readUnfulfill, writeUnfulfill, none, none>(EVENT_UNFULFILL,
                                                                            "UNFULFILL", false),
    row<&eventLog::jobFinishRec, readFinishBody, writeJobFinish, copyJobFinishRec,
        freeJobFinishRec_>(EVENT_JOB_FINISH, "JOB_FINISH", true),
    row<&eventLog::loadIndexRec, readLoadIndex, writeLoadIndex, copyLoadIndexRec_,
        freeLoadIndexRec_>(EVENT_LOAD_INDEX, "LOAD_INDEX", false),
    row<&eventLog::chkpntRec, readChkpnt, writeChkpnt, copyChkpntRec_, freeChkpntRec_>(
        EVENT_CHKPNT, "CHKPNT", true),
    row<&eventLog::migRec, readmig, writeMig, copyMigRec_, freeMigRec_>(EVENT_MIG, "MIG", true),
    row<&eventLog::jobStartRec, readJobStart, writeStartBody, copyJobStartRec, freeJobStartRec>(
        EVENT_PRE_EXEC_START, "PRE_EXEC_START", true),
    row<&eventLog::vqmStartRec, readVqmStart, writeVqmStart, none, none>(EVENT_VQM_START,
                                                                         "VQM_START", false),
    row<&eventLog::jobStartRec, readJobStart, writeStartBody, copyJobStartRec, freeJobStartRec>(
        EVENT_JOB_ROUTE, "JOB_ROUTE", true),
    row<&eventLog::jobNewRec, readJobNew, writeJobNew, copyJobNewRec, freeJobNewRec_>(
        EVENT_JOB_MODIFY, "JOB_MODIFY", true),
    row<&eventLog::jobSignalRec, readJobSignal, writeJobSignal, copyJobSignalRec_,
        freeJobSignalRec_>(EVENT_JOB_SIGNAL, "JOB_SIGNAL", true),
    row<&eventLog::calNewRec, readCalNew, writeCalNew, none, freeCalNewRec_>(EVENT_CAL_NEW,
                                                                             "CAL_NEW", false),
    row<&eventLog::calNewRec, readCalNew, writeCalNew, none, freeCalNewRec_>(EVENT_CAL_MODIFY,
                                                                             "CAL_MODIFY", false),
    row<&eventLog::calNewRec, readCalNew, writeCalNew, none, freeCalNewRec_>(EVENT_CAL_DELETE,
                                                                             "CAL_DELETE", false),
    row<&eventLog::jobForwardRec, readJobForward, writeJobForward, copyJobForwardRec_,
        freeJobForwardRec_>(EVENT_JOB_FORWARD, "JOB_FORWARD", true),
    row<&eventLog::jobAcceptRec, readJobAccept, writeJobAccept, copyJobAcceptRec_,
        freeJobAcceptRec_>(EVENT_JOB_ACCEPT, "JOB_ACCEPT", true),
    row<&eventLog::jobStatAckRec, readJobStatAck, writeJobStatAck_, copyJobStatAckRec_,
        freeJobStatAckRec_>(EVENT_JOB_STAT_ACK, "JOB_STAT_ACK", true),
    row<&eventLog::jobExecuteRec, readJobExecute, writeJobExecute, copyJobExecuteRec_,
        freeJobExecuteRec_>(EVENT_JOB_EXECUTE, "JOB_EXECUTE", true),
    row<&eventLog::jobMsgRec, readJobMsg, writeJobMsg_, copyJobMsgRec_, freeJobMsgRec_>(
        EVENT_JOB_MSG, "JOB_MSG", true),
    row<&eventLog::jobMsgAckRec, readJobMsgAck, writeJobMsg_, copyJobMsgRec_, freeJobMsgRec_>(
        EVENT_JOB_MSG_ACK, "JOB_MSG_ACK", true),
    row<&eventLog::requeueRec, readRequeue, writeRequeue_, none, none>(EVENT_JOB_REQUEUE,
                                                                       "JOB_REQUEUE", true),
    row<&eventLog::jobOccupyReqRec, readJobOccupyReq, writeJobOccupyReq, copyJobOccupyReqRec_,
        freeJobOccupyReqRec_>(EVENT_JOB_OCCUPY_REQ, "JOB_OCCUPY_REQ", true),
    row<&eventLog::jobVacatedRec, readJobVacated, writeJobVacated, none, none>(EVENT_JOB_VACATED,
                                                                               "JOB_VACATED", true),
    row<&eventLog::jobSigactRec, readJobSigact, writeJobSigact, copyJobSigactRec_,
        freeJobSigactRec_>(EVENT_JOB_SIGACT, "JOB_SIGACT", true),
    row<&eventLog::vqhJobStatusRec, readVqhJobStatus, writeVqhJobStatus, copyVqhJobStatusRec_,
        freeVqhJobStatusRec_>(EVENT_VQH_JOB_STATUS, "VQH_JOB_STATUS", true),
    row<&eventLog::jobStartAcceptRec, readJobStartAccept, writeJobStartAccept,
        copyJobStartAcceptRec_, freeJobStartAcceptRec_>(EVENT_JOB_START_ACCEPT, "JOB_START_ACCEPT",
                                                        true),
    row<&eventLog::calNewRec, readCalNew, writeCalNew, none, freeCalNewRec_>(EVENT_CAL_UNDELETE,
                                                                             "CAL_UNDELETE", false),
    row<&eventLog::jobCleanRec, readJobClean, writeJobClean_, copyJobCleanRec_, freeJobCleanRec_>(
        EVENT_JOB_CLEAN, "JOB_CLEAN", true),
    row<&eventLog::jobExceptionRec, readJobException, writeJobException_, none, none>(
        EVENT_JOB_EXCEPTION, "JOB_EXCEPTION", true),
    row<&eventLog::grpAddRec, readGrpAdd, writeGrpAdd, copyGrpAddRec_, freeGrpAddRec_>(
        EVENT_GRP_ADD, "GRP_ADD", false),
    row<&eventLog::grpModRec, readGrpMod, writeGrpMod, copyGrpAddRec_, freeGrpAddRec_>(
        EVENT_GRP_MOD, "GRP_MOD", false),
    row<&eventLog::grpCtrlRec, readGrpCtrl, writeGrpCtrl, copyGrpCtrlRec_, freeGrpCtrlRec_>(
        EVENT_GRP_CTRL, "GRP_CTRL", false),
    row<&eventLog::jobForceRec, readJobForce, writeJobForce, copyJobForceRec_, freeJobForceRec_>(
        EVENT_JOB_FORCE, "JOB_FORCE", true),
    row<&eventLog::logSwitchRec, readLogSwitch, writeLogSwitch, none, none>(EVENT_LOG_SWITCH,
                                                                            "LOG_SWITCH", false),
    row<&eventLog::jobModify2Rec, readJobModTimed, writeJobMod, copyJobModify2Rec,
        freeJobModify2Rec_>(EVENT_JOB_MODIFY2, "JOB_MODIFY2", true),
    row<&eventLog::grpStatusRec, readGrpStatus, writeGrpStatus, copyGrpStatusRec_,
        freeGrpStatusRec_>(EVENT_GRP_STATUS, "GRP_STATUS", false),
    row<&eventLog::jobAttrSetRec, readJobAttrSet, writeJobAttrSet_, none, none>(
        EVENT_JOB_ATTR_SET, "JOB_ATTR_SET", true),
    row<&eventLog::jobExtMsgRec, readJobExternalMsg, writeJobExternalMsg_, copyJobExtMsgRec_,
        freeJobExtMsgRec_>(EVENT_JOB_EXT_MSG, "JOB_EXT_MSG", true),
    row<&eventLog::jobExtMsgRec, readJobAttaData, writeJobAttaData_, copyJobExtMsgRec_,
        freeJobExtMsgRec_>(EVENT_JOB_ATTA_DATA, "JOB_ATTA_DATA", true),
    row<&eventLog::jobChunkRec, readJobChunk, writeJobChunk, none, freeJobChunkRec_>(
        EVENT_JOB_CHUNK, "JOB_CHUNK", false),
    row<&eventLog::vqhUnreportedStatusRec, readVqhUnreportedStatus, writeVqhUnreportedStatus, none,
        freeVqhUnreportedStatusRec_>(EVENT_VQH_UNREPORTED_STATUS, "VQH_UNREPORTED_STATUS", false),
    row<&eventLog::eventAdrsvFinishRec, readEventAdrsvFinish, writeEventAdrsvFinish, none,
        freeEventAdrsvFinishRec>(EVENT_ADRSV_FINISH, "EVENT_ADRSV_FINISH", false),
    row<&eventLog::eventHghostCtrlRec, readEventHghostCtrl, writeEventHghostCtrl, none, none>(
        EVENT_HGHOST_CTRL, "EVENT_HGHOST_CTRL", false),
    row<&eventLog::cpuprofileStatusRec, readCpuprofileStatus, writeCpuprofileStatus, none, none>(
        EVENT_CPUPROFILE_STATUS, "CPUPROFILE_STATUS", false),
    bare(EVENT_JOB_RUN_RUSAGE, "JOB_RUN_RUSAGE", false),
    bare(EVENT_METRIC_LOG, "METRIC_LOG", false),
    row<&eventLog::taskFinishRec, readTaskFinishBody, writeTaskFinish, copyTaskFinishRec_,
        freeTaskFinishRec_>(EVENT_TASK_FINISH, "TASK_FINISH", true),
    row<&eventLog::jobResizeNotifyStartRec, readJobResizeNotifyStart, writeJobResizeNotifyStart,
        copyJobResizeNotifyStartRec_, freeJobResizeNotifyStartRec_>(
        EVENT_JOB_RESIZE_NOTIFY_START, "JOB_RESIZE_NOTIFY_START", true),
    row<&eventLog::jobResizeNotifyAcceptRec, readJobResizeNotifyAccept, writeJobResizeNotifyAccept,
        none, none>(EVENT_JOB_RESIZE_NOTIFY_ACCEPT, "JOB_RESIZE_NOTIFY_ACCEPT", true),
    row<&eventLog::jobResizeNotifyDoneRec, readJobResizeNotifyDone, writeJobResizeNotifyDone, none,
        none>(EVENT_JOB_RESIZE_NOTIFY_DONE, "JOB_RESIZE_NOTIFY_DONE", true),
    row<&eventLog::jobResizeReleaseRec, readJobResizeRelease, writeJobResizeRelease,
        copyJobResizeReleaseRec_, freeJobResizeReleaseRec_>(EVENT_JOB_RESIZE_RELEASE,
                                                            "JOB_RESIZE_RELEASE", true),
    row<&eventLog::jobResizeCancelRec, readJobResizeCancel, writeJobResizeCancel,
        copyJobResizeCancelRec_, freeJobResizeCancelRec_>(EVENT_JOB_RESIZE_CANCEL,
                                                          "JOB_RESIZE_CANCEL", true),
    row<&eventLog::jobResizeRec, readJobResize, writeJobResize, copyJobResizeRec_,
        freeJobResizeRec_>(EVENT_JOB_RESIZE, "JOB_RESIZE", true),
    bare(EVENT_JOB_FINISH2, "JOB_FINISH2", true),
    bare(EVENT_JOB_STARTLIMIT, "JOB_STARTLIMIT", true),
    bare(EVENT_JOB_STATUS2, "JOB_STATUS2", true),
    bare(EVENT_JOB_PENDING_REASONS, "JOB_PENDING_REASONS", true),
    row<&eventLog::jobSwitch2Rec, readJobSwitch2, writeJobSwitch2, copyJobSwitch2Rec_,
        freeJobSwitch2Rec_>(EVENT_JOB_SWITCH2, "JOB_SWITCH2", true),
    row<&eventLog::jobAcceptackRec, readJobAcceptack, writeJobAcceptack, copyJobAcceptackRec_,
        freeJobAcceptackRec_>(EVENT_JOB_ACCEPTACK, "JOB_ACCEPTACK", true),
    row<&eventLog::jobProvisionStartRec, readJobProvisionStart, writeJobProvisionStart,
        copyJobProvisionStartRec_, freeJobProvisionStartRec_>(EVENT_JOB_PROVISION_START,
                                                              "JOB_PROVISION_START", true),
    row<&eventLog::jobProvisionEndRec, readJobProvisionEnd, writeJobProvisionEnd,
        copyJobProvisionEndRec_, freeJobProvisionEndRec_>(EVENT_JOB_PROVISION_END,
                                                          "JOB_PROVISION_END", true),
    row<&eventLog::jobFanoutInfoRec, readJobFanoutInfo, writeJobFanoutInfo, copyFanoutBody,
        freeFanoutEventSpec>(EVENT_JOB_FANOUT_INFO, "JOB_FANOUT_INFO", true),
    row<&eventLog::hostPowerStatusRec, readHostPowerStatus, writeHostPowerStatus, none,
        freeHostPowerStatusRec_>(EVENT_HOST_POWER_STATUS, "HOST_POWER_STATUS", false),
    row<&eventLog::jobProvHostRec, readJobProvHost, writeJobProvHost, copyJobProvHostRec_,
        freeJobProvHostRec_>(EVENT_JOB_PROV_HOST, "JOB_PROV_HOST", true),
    row<&eventLog::migTimeoutRec, readMigTimeout, writeMigTimeout, none, none>(EVENT_MIG_TIMEOUT,
                                                                               "MIG_TIMEOUT", true),
    row<&eventLog::vqhAsyncJobStatusReqRec, readVqhAsyncJobStatusReq, writeVqhAsyncJobStatusReq,
        none, freeVqhAsyncJobStatusReqRec_>(EVENT_VQH_ASYNC_JOB_STATUS_REQ,
                                            "VQH_ASYNC_JOB_STATUS_REQ", false),
    row<&eventLog::vqhAsyncJobStatusReplyRec, readVqhAsyncJobStatusReply,
        writeVqhAsyncJobStatusReply, none, none>(EVENT_VQH_ASYNC_JOB_STATUS_REPLY,
                                                 "VQH_ASYNC_JOB_STATUS_REPLY", false),
    row<&eventLog::vqhJobStartAcceptRec, readVqhJobStartAccept, writeVqhJobStartAccept, none, none>(
        EVENT_VQH_JOB_START_ACCEPT, "VQH_JOB_START_ACCEPT", false),
    row<&eventLog::jobResizeRequestRec, readJobResizeRequest, writeJobResizeRequest,
        copyJobResizeRequestRec_, freeJobResizeRequestRec_>(EVENT_JOB_RESIZE_REQUEST,
                                                            "JOB_RESIZE_REQUEST", true),
    row<&eventLog::jobDataStageRec, readJobDataStage, writeJobDataStage, copyJobDataStageRec_,
        freeJobDataStageRec_>(EVENT_JOB_DATA_STAGE, "JOB_DATA_STAGE", true),
};

// Sizes byCode and bounds the lookup, so it must be the highest code in the table. It is 84 now,
// which gives slots 0 to 84; a row with code 85 would make the constructor write past the array
// unless this constant moves with it.
constexpr int kLastCode = EVENT_JOB_DATA_STAGE;

// The row of each code, null for codes without a name; built once.
struct typeIndex {
    // The empty initializer sets every slot to null first, so numbers the table skips, such as 0,
    // 31, 33 or 57, are found as null.
    const eventTypeOps_* byCode[kLastCode + 1] = {};
    // The keys are views of the name literals in kTypes and copy no text. That holds because
    // literals live as long as the program; a name built in a temporary buffer would leave a
    // dangling key.
    std::unordered_map<std::string_view, const eventTypeOps_*> byName;
    typeIndex() {
        // The loop variable has to be a reference: the addresses taken below are kept, and those
        // of a per-turn copy would be dead after the loop.
        for (const eventTypeOps_& row : kTypes) {
            byCode[row.code] = &row;
            // emplace keeps the first row of a repeated name, whereas the assignment above keeps
            // the last row of a repeated code, so a duplicate would make the two lookups disagree.
            byName.emplace(row.name, &row);
        }
    }
};

const typeIndex& types() {
    // Built on the first call; the language guarantees that threads arriving together wait for one
    // construction. Afterwards the index is const and only read, so lookups need no lock.
    static const typeIndex index;
    return index;
}

}  // namespace

const eventTypeOps_* eventTypeOps_of(int code) {
    // The range is checked before indexing because codes come from records: -1, the type of an
    // unknown name, and 85 both end here. A code inside the range but without a row, such as 31,
    // passes and gets its null from the array.
    if (code < 0 || code > kLastCode) {
        return nullptr;
    }
    return types().byCode[code];
}

int eventTypeCode_(const char* name, int* flag) {
    const auto& byName = types().byName;
    // A null name must not reach find, since turning it into a string_view would measure its
    // length through the null pointer; it takes the path of an unknown name instead. The match is
    // on the whole text and its case, so "job_new" is not found.
    auto found = name != nullptr ? byName.find(name) : byName.end();
    if (found == byName.end()) {
        // The flag is optional in both outcomes; a caller that wants only the code may pass null.
        if (flag != nullptr) {
            *flag = 0;
        }
        // Set on failure only. A successful lookup does not clear an earlier error, so callers
        // judge by the returned code.
        vyqerrno = 45;
        return -1;
    }
    // The flag comes from the row and cannot be told from the name: "JOB_CHUNK" gives code 49 with
    // flag 0, while "MIG" gives 13 with flag 1.
    if (flag != nullptr) {
        *flag = found->second->jobEvent ? 1 : 0;
    }
    return found->second->code;
}

int isJobEventType_(int code) {
    const eventTypeOps_* row = eventTypeOps_of(code);
    // The null test comes first, so a code without a row counts as no job event; unlike the name
    // lookup, this sets no error number.
    return row != nullptr && row->jobEvent ? 1 : 0;
}

const char* eventTypeName_(int code) {
    const eventTypeOps_* row = eventTypeOps_of(code);
    // The text is the table's own literal: it stays valid for the whole run and must not be freed.
    // Code 57, for example, gives null.
    return row != nullptr ? row->name : nullptr;
}

// The result of the type's reader; types without one read as an empty body
// and give 0 with hasReader false.
int readEventBody_(const char* body, struct eventRec* rec, bool* hasReader) {
    // Dispatch rests on rec->type alone, so the header must have been parsed into the record
    // before this call. A type of -1 finds no row and counts as having no reader.
    const eventTypeOps_* row = eventTypeOps_of(rec->type);
    *hasReader = row != nullptr && row->read != nullptr;
    // The reader's number is returned rather than stored, and hasReader lets the caller tell a
    // successful read from a type that had nothing to read, as both give 0.
    return *hasReader ? row->read(body, rec) : 0;
}

// Wraps readEventBody_ for callers that look at vyqerrno, since nothing is returned.
void readEventRecord(const char* body, struct eventRec* rec) {
    bool hasReader = false;
    int result = readEventBody_(body, rec, &hasReader);
    // For a type such as METRIC_LOG the 0 is dropped and vyqerrno keeps its old value, so a caller
    // that tests it afterwards has to set it before the call.
    if (hasReader) {
        // Stored on success too, so a good read replaces an older error with the reader's 0.
        vyqerrno = result;
    }
}
