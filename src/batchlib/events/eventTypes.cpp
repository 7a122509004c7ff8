// The table of record types: names, job-event flags, and the dispatch of a
// line's body to the reader of its type.
#include <sys/time.h>
#include <sys/times.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/events/eventRec.h"

namespace {

struct typeRow {
    int code;
    const char* name;
    bool jobEvent;
};

const typeRow kTypes[] = {
    {EVENT_JOB_NEW, "JOB_NEW", true},
    {EVENT_JOB_START, "JOB_START", true},
    {EVENT_JOB_STATUS, "JOB_STATUS", true},
    {EVENT_JOB_SWITCH, "JOB_SWITCH", true},
    {EVENT_JOB_MOVE, "JOB_MOVE", true},
    {EVENT_QUEUE_CTRL, "QUEUE_CTRL", false},
    {EVENT_HOST_CTRL, "HOST_CTRL", false},
    {EVENT_VQM_DIE, "VQM_DIE", false},
    {EVENT_UNFULFILL, "UNFULFILL", false},
    {EVENT_JOB_FINISH, "JOB_FINISH", true},
    {EVENT_LOAD_INDEX, "LOAD_INDEX", false},
    {EVENT_CHKPNT, "CHKPNT", true},
    {EVENT_MIG, "MIG", true},
    {EVENT_PRE_EXEC_START, "PRE_EXEC_START", true},
    {EVENT_VQM_START, "VQM_START", false},
    {EVENT_JOB_ROUTE, "JOB_ROUTE", true},
    {EVENT_JOB_MODIFY, "JOB_MODIFY", true},
    {EVENT_JOB_SIGNAL, "JOB_SIGNAL", true},
    {EVENT_CAL_NEW, "CAL_NEW", false},
    {EVENT_CAL_MODIFY, "CAL_MODIFY", false},
    {EVENT_CAL_DELETE, "CAL_DELETE", false},
    {EVENT_JOB_FORWARD, "JOB_FORWARD", true},
    {EVENT_JOB_ACCEPT, "JOB_ACCEPT", true},
    {EVENT_JOB_STAT_ACK, "JOB_STAT_ACK", true},
    {EVENT_JOB_EXECUTE, "JOB_EXECUTE", true},
    {EVENT_JOB_MSG, "JOB_MSG", true},
    {EVENT_JOB_MSG_ACK, "JOB_MSG_ACK", true},
    {EVENT_JOB_REQUEUE, "JOB_REQUEUE", true},
    {EVENT_JOB_OCCUPY_REQ, "JOB_OCCUPY_REQ", true},
    {EVENT_JOB_VACATED, "JOB_VACATED", true},
    {EVENT_JOB_SIGACT, "JOB_SIGACT", true},
    {EVENT_VQH_JOB_STATUS, "VQH_JOB_STATUS", true},
    {EVENT_JOB_START_ACCEPT, "JOB_START_ACCEPT", true},
    {EVENT_CAL_UNDELETE, "CAL_UNDELETE", false},
    {EVENT_JOB_CLEAN, "JOB_CLEAN", true},
    {EVENT_JOB_EXCEPTION, "JOB_EXCEPTION", true},
    {EVENT_GRP_ADD, "GRP_ADD", false},
    {EVENT_GRP_MOD, "GRP_MOD", false},
    {EVENT_GRP_CTRL, "GRP_CTRL", false},
    {EVENT_JOB_FORCE, "JOB_FORCE", true},
    {EVENT_LOG_SWITCH, "LOG_SWITCH", false},
    {EVENT_JOB_MODIFY2, "JOB_MODIFY2", true},
    {EVENT_GRP_STATUS, "GRP_STATUS", false},
    {EVENT_JOB_ATTR_SET, "JOB_ATTR_SET", true},
    {EVENT_JOB_EXT_MSG, "JOB_EXT_MSG", true},
    {EVENT_JOB_ATTA_DATA, "JOB_ATTA_DATA", true},
    {EVENT_JOB_CHUNK, "JOB_CHUNK", false},
    {EVENT_VQH_UNREPORTED_STATUS, "VQH_UNREPORTED_STATUS", false},
    {EVENT_ADRSV_FINISH, "EVENT_ADRSV_FINISH", false},
    {EVENT_HGHOST_CTRL, "EVENT_HGHOST_CTRL", false},
    {EVENT_CPUPROFILE_STATUS, "CPUPROFILE_STATUS", false},
    {EVENT_JOB_RUN_RUSAGE, "JOB_RUN_RUSAGE", false},
    {EVENT_METRIC_LOG, "METRIC_LOG", false},
    {EVENT_TASK_FINISH, "TASK_FINISH", true},
    {EVENT_JOB_RESIZE_NOTIFY_START, "JOB_RESIZE_NOTIFY_START", true},
    {EVENT_JOB_RESIZE_NOTIFY_ACCEPT, "JOB_RESIZE_NOTIFY_ACCEPT", true},
    {EVENT_JOB_RESIZE_NOTIFY_DONE, "JOB_RESIZE_NOTIFY_DONE", true},
    {EVENT_JOB_RESIZE_RELEASE, "JOB_RESIZE_RELEASE", true},
    {EVENT_JOB_RESIZE_CANCEL, "JOB_RESIZE_CANCEL", true},
    {EVENT_JOB_RESIZE, "JOB_RESIZE", true},
    {EVENT_JOB_FINISH2, "JOB_FINISH2", true},
    {EVENT_JOB_STARTLIMIT, "JOB_STARTLIMIT", true},
    {EVENT_JOB_STATUS2, "JOB_STATUS2", true},
    {EVENT_JOB_PENDING_REASONS, "JOB_PENDING_REASONS", true},
    {EVENT_JOB_SWITCH2, "JOB_SWITCH2", true},
    {EVENT_JOB_ACCEPTACK, "JOB_ACCEPTACK", true},
    {EVENT_JOB_PROVISION_START, "JOB_PROVISION_START", true},
    {EVENT_JOB_PROVISION_END, "JOB_PROVISION_END", true},
    {EVENT_JOB_FANOUT_INFO, "JOB_FANOUT_INFO", true},
    {EVENT_HOST_POWER_STATUS, "HOST_POWER_STATUS", false},
    {EVENT_JOB_PROV_HOST, "JOB_PROV_HOST", true},
    {EVENT_MIG_TIMEOUT, "MIG_TIMEOUT", true},
    {EVENT_VQH_ASYNC_JOB_STATUS_REQ, "VQH_ASYNC_JOB_STATUS_REQ", false},
    {EVENT_VQH_ASYNC_JOB_STATUS_REPLY, "VQH_ASYNC_JOB_STATUS_REPLY", false},
    {EVENT_VQH_JOB_START_ACCEPT, "VQH_JOB_START_ACCEPT", false},
    {EVENT_JOB_RESIZE_REQUEST, "JOB_RESIZE_REQUEST", true},
    {EVENT_JOB_DATA_STAGE, "JOB_DATA_STAGE", true},
};

constexpr int kLastCode = EVENT_JOB_DATA_STAGE;

// The row of each code, null for codes without a name; built once.
struct typeIndex {
    const typeRow* byCode[kLastCode + 1] = {};
    std::unordered_map<std::string_view, const typeRow*> byName;
    typeIndex() {
        for (const typeRow& row : kTypes) {
            byCode[row.code] = &row;
            byName.emplace(row.name, &row);
        }
    }
};

const typeIndex& types() {
    static const typeIndex index;
    return index;
}

}  // namespace

int eventTypeCode_(const char* name, int* flag) {
    const auto& byName = types().byName;
    auto found = name != nullptr ? byName.find(name) : byName.end();
    if (found == byName.end()) {
        if (flag != nullptr) {
            *flag = 0;
        }
        vyqerrno = 45;
        return -1;
    }
    if (flag != nullptr) {
        *flag = found->second->jobEvent ? 1 : 0;
    }
    return found->second->code;
}

int isJobEventType_(int code) {
    if (code < 0 || code > kLastCode) {
        return 0;
    }
    const typeRow* row = types().byCode[code];
    return row != nullptr && row->jobEvent ? 1 : 0;
}

const char* eventTypeName_(int code) {
    if (code < 0 || code > kLastCode) {
        return nullptr;
    }
    const typeRow* row = types().byCode[code];
    return row != nullptr ? row->name : nullptr;
}

namespace {

// The modification reader with its times measured when the site asks for
// timing: a profiled call, a level-6 line, or both.
int readJobModTimed(const char* body, jobModify2Rec* rec) {
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 1);
    int result = readJobMod(body, rec);
    funcTiming_end_(&timing, "readJobMod");
    return result;
}

}  // namespace

// The result of the type's reader; types without one read as an empty body
// and give 0 with hasReader false.
int readEventBody_(const char* body, struct eventRec* rec, bool* hasReader) {
    eventLog& log = rec->eventLog;
    *hasReader = true;
    switch (rec->type) {
        case EVENT_JOB_NEW:
        case EVENT_JOB_MODIFY:
            return readJobNew(body, &log.jobNewRec);
        case EVENT_JOB_START:
        case EVENT_PRE_EXEC_START:
        case EVENT_JOB_ROUTE:
            return readJobStart(body, &log.jobStartRec);
        case EVENT_JOB_STATUS:
            return readJobStatus(body, &log.jobStatusRec);
        case EVENT_JOB_CLEAN:
            return readJobClean(body, &log.jobCleanRec);
        case EVENT_JOB_START_ACCEPT:
            return readJobStartAccept(body, &log.jobStartAcceptRec);
        case EVENT_JOB_EXECUTE:
            return readJobExecute(body, &log.jobExecuteRec);
        case EVENT_JOB_SIGNAL:
            return readJobSignal(body, &log.jobSignalRec);
        case EVENT_JOB_REQUEUE:
            return readRequeue(body, &log.requeueRec);
        case EVENT_JOB_MSG:
            return readJobMsg(body, &log.jobMsgRec);
        case EVENT_JOB_MSG_ACK:
            return readJobMsgAck(body, &log.jobMsgAckRec);
        case EVENT_JOB_EXT_MSG:
            return readJobExternalMsg(body, &log.jobExtMsgRec);
        case EVENT_JOB_ATTA_DATA:
            return readJobAttaData(body, &log.jobExtMsgRec);
        case EVENT_JOB_STAT_ACK:
            return readJobStatAck(body, &log.jobStatAckRec);
        case EVENT_JOB_ACCEPTACK:
            return readJobAcceptack(body, &log.jobAcceptackRec);
        case EVENT_JOB_EXCEPTION:
            return readJobException(body, &log.jobExceptionRec);
        case EVENT_JOB_ATTR_SET:
            return readJobAttrSet(body, &log.jobAttrSetRec);
        case EVENT_JOB_FINISH:
            return readJobFinish(body, &log.jobFinishRec, rec->eventTime);
        case EVENT_VQH_JOB_STATUS:
            return readVqhJobStatus(body, &log.vqhJobStatusRec);
        case EVENT_VQH_UNREPORTED_STATUS:
            return readVqhUnreportedStatus(body, &log.vqhUnreportedStatusRec);
        case EVENT_VQH_ASYNC_JOB_STATUS_REQ:
            return readVqhAsyncJobStatusReq(body, &log.vqhAsyncJobStatusReqRec);
        case EVENT_VQH_ASYNC_JOB_STATUS_REPLY:
            return readVqhAsyncJobStatusReply(body, &log.vqhAsyncJobStatusReplyRec);
        case EVENT_VQH_JOB_START_ACCEPT:
            return readVqhJobStartAccept(body, &log.vqhJobStartAcceptRec);
        case EVENT_TASK_FINISH:
            return readTaskFinish(body, &log.taskFinishRec, rec->eventTime);
        case EVENT_JOB_SWITCH:
            return readJobSwitch(body, &log.jobSwitchRec);
        case EVENT_JOB_SWITCH2:
            return readJobSwitch2(body, &log.jobSwitch2Rec);
        case EVENT_JOB_MOVE:
            return readJobMove(body, &log.jobMoveRec);
        case EVENT_JOB_SIGACT:
            return readJobSigact(body, &log.jobSigactRec);
        case EVENT_JOB_MODIFY2:
            return readJobModTimed(body, &log.jobModify2Rec);
        case EVENT_JOB_FORWARD:
            return readJobForward(body, &log.jobForwardRec);
        case EVENT_JOB_FORCE:
            return readJobForce(body, &log.jobForceRec);
        case EVENT_JOB_CHUNK:
            return readJobChunk(body, &log.jobChunkRec);
        case EVENT_JOB_PROVISION_START:
            return readJobProvisionStart(body, &log.jobProvisionStartRec);
        case EVENT_JOB_PROVISION_END:
            return readJobProvisionEnd(body, &log.jobProvisionEndRec);
        case EVENT_JOB_PROV_HOST:
            return readJobProvHost(body, &log.jobProvHostRec);
        case EVENT_JOB_DATA_STAGE:
            return readJobDataStage(body, &log.jobDataStageRec);
        case EVENT_JOB_ACCEPT:
            return readJobAccept(body, &log.jobAcceptRec);
        case EVENT_GRP_ADD:
            return readGrpAdd(body, &log.grpAddRec);
        case EVENT_GRP_MOD:
            return readGrpMod(body, &log.grpModRec);
        case EVENT_GRP_CTRL:
            return readGrpCtrl(body, &log.grpCtrlRec);
        case EVENT_GRP_STATUS:
            return readGrpStatus(body, &log.grpStatusRec);
        case EVENT_QUEUE_CTRL:
            return readQueueCtrl(body, &log.queueCtrlRec);
        case EVENT_HOST_CTRL:
            return readHostCtrl(body, &log.hostCtrlRec);
        case EVENT_HGHOST_CTRL:
            return readEventHghostCtrl(body, &log.eventHghostCtrlRec);
        case EVENT_VQM_DIE:
            return readVqmDie(body, &log.vqmDieRec);
        case EVENT_VQM_START:
            return readVqmStart(body, &log.vqmStartRec);
        case EVENT_UNFULFILL:
            return readUnfulfill(body, &log.unfulfillRec);
        case EVENT_LOAD_INDEX:
            return readLoadIndex(body, &log.loadIndexRec);
        case EVENT_CAL_NEW:
        case EVENT_CAL_MODIFY:
        case EVENT_CAL_DELETE:
        case EVENT_CAL_UNDELETE:
            return readCalNew(body, &log.calNewRec);
        case EVENT_LOG_SWITCH:
            return readLogSwitch(body, &log.logSwitchRec);
        case EVENT_CPUPROFILE_STATUS:
            return readCpuprofileStatus(body, &log.cpuprofileStatusRec);
        case EVENT_HOST_POWER_STATUS:
            return readHostPowerStatus(body, &log.hostPowerStatusRec);
        case EVENT_CHKPNT:
            return readChkpnt(body, &log.chkpntRec);
        case EVENT_MIG:
            return readmig(body, &log.migRec);
        case EVENT_MIG_TIMEOUT:
            return readMigTimeout(body, &log.migTimeoutRec);
        case EVENT_JOB_OCCUPY_REQ:
            return readJobOccupyReq(body, &log.jobOccupyReqRec);
        case EVENT_JOB_VACATED:
            return readJobVacated(body, &log.jobVacatedRec);
        case EVENT_JOB_FANOUT_INFO:
            return readJobFanoutInfo(body, &log.jobFanoutInfoRec);
        case EVENT_ADRSV_FINISH:
            return readEventAdrsvFinish(body, &log.eventAdrsvFinishRec);
        case EVENT_JOB_RESIZE_NOTIFY_START:
            return readJobResizeNotifyStart(body, &log.jobResizeNotifyStartRec);
        case EVENT_JOB_RESIZE_NOTIFY_ACCEPT:
            return readJobResizeNotifyAccept(body, &log.jobResizeNotifyAcceptRec);
        case EVENT_JOB_RESIZE_NOTIFY_DONE:
            return readJobResizeNotifyDone(body, &log.jobResizeNotifyDoneRec);
        case EVENT_JOB_RESIZE_RELEASE:
            return readJobResizeRelease(body, &log.jobResizeReleaseRec);
        case EVENT_JOB_RESIZE_CANCEL:
            return readJobResizeCancel(body, &log.jobResizeCancelRec);
        case EVENT_JOB_RESIZE:
            return readJobResize(body, &log.jobResizeRec);
        case EVENT_JOB_RESIZE_REQUEST:
            return readJobResizeRequest(body, &log.jobResizeRequestRec);
        default:
            // The types without a reader read as an empty body.
            *hasReader = false;
            return 0;
    }
}

void readEventRecord(const char* body, struct eventRec* rec) {
    bool hasReader = false;
    int result = readEventBody_(body, rec, &hasReader);
    if (hasReader) {
        vyqerrno = result;
    }
}
