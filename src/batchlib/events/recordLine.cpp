#include "batchlib/events/recordLine.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/lineWriter.h"

int writeEventRecordBody_(FILE* out, const eventRec* rec) {
    const eventLog& log = rec->eventLog;
    switch (rec->type) {
        case EVENT_JOB_NEW:
        case EVENT_JOB_MODIFY:
            return writeJobNew(out, const_cast<jobNewRec*>(&log.jobNewRec));
        case EVENT_JOB_START:
        case EVENT_PRE_EXEC_START:
        case EVENT_JOB_ROUTE:
            return writeJobStart(out, &log.jobStartRec, 1);
        case EVENT_JOB_STATUS:
            return writeJobStatus(out, &log.jobStatusRec);
        case EVENT_JOB_CLEAN:
            return writeJobClean_(out, &log.jobCleanRec);
        case EVENT_JOB_START_ACCEPT:
            return writeJobStartAccept(out, &log.jobStartAcceptRec);
        case EVENT_JOB_EXECUTE:
            return writeJobExecute(out, &log.jobExecuteRec);
        case EVENT_JOB_SIGNAL:
            return writeJobSignal(out, &log.jobSignalRec);
        case EVENT_JOB_REQUEUE:
            return writeRequeue_(out, &log.requeueRec);
        case EVENT_JOB_MSG:
            return writeJobMsg_(out, &log.jobMsgRec);
        case EVENT_JOB_MSG_ACK:
            return writeJobMsg_(out, &log.jobMsgAckRec);
        case EVENT_JOB_EXT_MSG:
            return writeJobExternalMsg_(out, &log.jobExtMsgRec);
        case EVENT_JOB_ATTA_DATA:
            return writeJobAttaData_(out, &log.jobExtMsgRec);
        case EVENT_JOB_STAT_ACK:
            return writeJobStatAck_(out, &log.jobStatAckRec);
        case EVENT_JOB_ACCEPTACK:
            return writeJobAcceptack(out, &log.jobAcceptackRec);
        case EVENT_JOB_EXCEPTION:
            return writeJobException_(out, &log.jobExceptionRec);
        case EVENT_JOB_ATTR_SET:
            return writeJobAttrSet_(out, &log.jobAttrSetRec);
        case EVENT_JOB_FINISH:
            return writeJobFinish(out, &log.jobFinishRec);
        case EVENT_VQH_JOB_STATUS:
            return writeVqhJobStatus(out, &log.vqhJobStatusRec);
        case EVENT_VQH_UNREPORTED_STATUS:
            return writeVqhUnreportedStatus(out, &log.vqhUnreportedStatusRec);
        case EVENT_VQH_ASYNC_JOB_STATUS_REQ:
            return writeVqhAsyncJobStatusReq(out, &log.vqhAsyncJobStatusReqRec);
        case EVENT_VQH_ASYNC_JOB_STATUS_REPLY:
            return writeVqhAsyncJobStatusReply(out, &log.vqhAsyncJobStatusReplyRec);
        case EVENT_VQH_JOB_START_ACCEPT:
            return writeVqhJobStartAccept(out, &log.vqhJobStartAcceptRec);
        case EVENT_TASK_FINISH:
            return writeTaskFinish(out, &log.taskFinishRec);
        case EVENT_JOB_SWITCH:
            return writeJobSwitch(out, &log.jobSwitchRec);
        case EVENT_JOB_SWITCH2:
            return writeJobSwitch2(out, &log.jobSwitch2Rec);
        case EVENT_JOB_MOVE:
            return writeJobMove(out, &log.jobMoveRec);
        case EVENT_JOB_SIGACT:
            return writeJobSigact(out, &log.jobSigactRec);
        case EVENT_JOB_MODIFY2:
            return writeJobMod(out, const_cast<jobModify2Rec*>(&log.jobModify2Rec));
        case EVENT_JOB_FORWARD:
            return writeJobForward(out, &log.jobForwardRec);
        case EVENT_JOB_FORCE:
            return writeJobForce(out, &log.jobForceRec);
        case EVENT_JOB_CHUNK:
            return writeJobChunk(out, &log.jobChunkRec);
        case EVENT_JOB_PROVISION_START:
            return writeJobProvisionStart(out, &log.jobProvisionStartRec);
        case EVENT_JOB_PROVISION_END:
            return writeJobProvisionEnd(out, &log.jobProvisionEndRec);
        case EVENT_JOB_PROV_HOST:
            return writeJobProvHost(out, &log.jobProvHostRec);
        case EVENT_JOB_DATA_STAGE:
            return writeJobDataStage(out, &log.jobDataStageRec);
        case EVENT_JOB_ACCEPT:
            return writeJobAccept(out, &log.jobAcceptRec);
        case EVENT_GRP_ADD:
            return writeGrpAdd(out, &log.grpAddRec);
        case EVENT_GRP_MOD:
            return writeGrpMod(out, &log.grpModRec);
        case EVENT_GRP_CTRL:
            return writeGrpCtrl(out, &log.grpCtrlRec);
        case EVENT_GRP_STATUS:
            return writeGrpStatus(out, &log.grpStatusRec);
        case EVENT_QUEUE_CTRL:
            return writeQueueCtrl(out, &log.queueCtrlRec);
        case EVENT_HOST_CTRL:
            return writeHostCtrl(out, &log.hostCtrlRec);
        case EVENT_HGHOST_CTRL:
            return writeEventHghostCtrl(out, &log.eventHghostCtrlRec);
        case EVENT_VQM_DIE:
            return writeVqmDie(out, &log.vqmDieRec);
        case EVENT_VQM_START:
            return writeVqmStart(out, &log.vqmStartRec);
        case EVENT_UNFULFILL:
            return writeUnfulfill(out, &log.unfulfillRec);
        case EVENT_LOAD_INDEX:
            return writeLoadIndex(out, &log.loadIndexRec);
        case EVENT_CAL_NEW:
        case EVENT_CAL_MODIFY:
        case EVENT_CAL_DELETE:
        case EVENT_CAL_UNDELETE:
            return writeCalNew(out, &log.calNewRec);
        case EVENT_LOG_SWITCH:
            return writeLogSwitch(out, &log.logSwitchRec);
        case EVENT_CPUPROFILE_STATUS:
            return writeCpuprofileStatus(out, &log.cpuprofileStatusRec);
        case EVENT_HOST_POWER_STATUS:
            return writeHostPowerStatus(out, &log.hostPowerStatusRec);
        case EVENT_CHKPNT:
            return writeChkpnt(out, &log.chkpntRec);
        case EVENT_MIG:
            return writeMig(out, &log.migRec);
        case EVENT_MIG_TIMEOUT:
            return writeMigTimeout(out, &log.migTimeoutRec);
        case EVENT_JOB_OCCUPY_REQ:
            return writeJobOccupyReq(out, &log.jobOccupyReqRec);
        case EVENT_JOB_VACATED:
            return writeJobVacated(out, &log.jobVacatedRec);
        case EVENT_JOB_FANOUT_INFO:
            return writeJobFanoutInfo(out, &log.jobFanoutInfoRec);
        case EVENT_ADRSV_FINISH:
            return writeEventAdrsvFinish(out, &log.eventAdrsvFinishRec);
        case EVENT_JOB_RESIZE_NOTIFY_START:
            return writeJobResizeNotifyStart(out, &log.jobResizeNotifyStartRec);
        case EVENT_JOB_RESIZE_NOTIFY_ACCEPT:
            return writeJobResizeNotifyAccept(out, &log.jobResizeNotifyAcceptRec);
        case EVENT_JOB_RESIZE_NOTIFY_DONE:
            return writeJobResizeNotifyDone(out, &log.jobResizeNotifyDoneRec);
        case EVENT_JOB_RESIZE_RELEASE:
            return writeJobResizeRelease(out, &log.jobResizeReleaseRec);
        case EVENT_JOB_RESIZE_CANCEL:
            return writeJobResizeCancel(out, &log.jobResizeCancelRec);
        case EVENT_JOB_RESIZE:
            return writeJobResize(out, &log.jobResizeRec);
        case EVENT_JOB_RESIZE_REQUEST:
            return writeJobResizeRequest(out, &log.jobResizeRequestRec);
        default:
            return 45;
    }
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
