// Releasing and deep-copying records by their type.
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"

void freeLogRec(struct eventRec* rec) {
    if (rec == nullptr) {
        return;
    }
    eventLog& log = rec->eventLog;
    switch (rec->type) {
        case EVENT_JOB_NEW:
        case EVENT_JOB_MODIFY:
            freeJobNewRec_(&log.jobNewRec);
            break;
        case EVENT_JOB_START:
        case EVENT_PRE_EXEC_START:
        case EVENT_JOB_ROUTE:
            freeJobStartRec(&log.jobStartRec);
            break;
        case EVENT_JOB_STATUS:
            freeJobStatusRec_(&log.jobStatusRec);
            break;
        case EVENT_JOB_SWITCH:
            freeJobSwitchRec_(&log.jobSwitchRec);
            break;
        case EVENT_JOB_MOVE:
            freeJobMoveRec_(&log.jobMoveRec);
            break;
        case EVENT_JOB_FINISH:
            freeJobFinishRec_(&log.jobFinishRec);
            break;
        case EVENT_LOAD_INDEX:
            freeLoadIndexRec_(&log.loadIndexRec);
            break;
        case EVENT_CHKPNT:
            freeChkpntRec_(&log.chkpntRec);
            break;
        case EVENT_MIG:
            freeMigRec_(&log.migRec);
            break;
        case EVENT_JOB_SIGNAL:
            freeJobSignalRec_(&log.jobSignalRec);
            break;
        case EVENT_CAL_NEW:
        case EVENT_CAL_MODIFY:
        case EVENT_CAL_DELETE:
        case EVENT_CAL_UNDELETE:
            freeCalNewRec_(&log.calNewRec);
            break;
        case EVENT_JOB_FORWARD:
            freeJobForwardRec_(&log.jobForwardRec);
            break;
        case EVENT_JOB_ACCEPT:
            freeJobAcceptRec_(&log.jobAcceptRec);
            break;
        case EVENT_JOB_STAT_ACK:
            freeJobStatAckRec_(&log.jobStatAckRec);
            break;
        case EVENT_JOB_START_ACCEPT:
            freeJobStartAcceptRec_(&log.jobStartAcceptRec);
            break;
        case EVENT_JOB_ACCEPTACK:
            freeJobAcceptackRec_(&log.jobAcceptackRec);
            break;
        case EVENT_JOB_EXECUTE:
            freeJobExecuteRec_(&log.jobExecuteRec);
            break;
        case EVENT_JOB_MSG:
            freeJobMsgRec_(&log.jobMsgRec);
            break;
        case EVENT_JOB_MSG_ACK:
            freeJobMsgRec_(&log.jobMsgAckRec);
            break;
        case EVENT_JOB_OCCUPY_REQ:
            freeJobOccupyReqRec_(&log.jobOccupyReqRec);
            break;
        case EVENT_JOB_SIGACT:
            freeJobSigactRec_(&log.jobSigactRec);
            break;
        case EVENT_VQH_JOB_STATUS:
            freeVqhJobStatusRec_(&log.vqhJobStatusRec);
            break;
        case EVENT_JOB_CLEAN:
            freeJobCleanRec_(&log.jobCleanRec);
            break;
        case EVENT_GRP_ADD:
            freeGrpAddRec_(&log.grpAddRec);
            break;
        case EVENT_GRP_MOD:
            freeGrpAddRec_(&log.grpModRec);
            break;
        case EVENT_GRP_CTRL:
            freeGrpCtrlRec_(&log.grpCtrlRec);
            break;
        case EVENT_GRP_STATUS:
            freeGrpStatusRec_(&log.grpStatusRec);
            break;
        case EVENT_JOB_FORCE:
            freeJobForceRec_(&log.jobForceRec);
            break;
        case EVENT_JOB_MODIFY2:
            freeJobModify2Rec_(&log.jobModify2Rec);
            break;
        case EVENT_JOB_EXT_MSG:
        case EVENT_JOB_ATTA_DATA:
            freeJobExtMsgRec_(&log.jobExtMsgRec);
            break;
        case EVENT_JOB_CHUNK:
            freeJobChunkRec_(&log.jobChunkRec);
            break;
        case EVENT_VQH_UNREPORTED_STATUS:
            freeVqhUnreportedStatusRec_(&log.vqhUnreportedStatusRec);
            break;
        case EVENT_ADRSV_FINISH:
            freeEventAdrsvFinishRec(&log.eventAdrsvFinishRec);
            break;
        case EVENT_TASK_FINISH:
            freeTaskFinishRec_(&log.taskFinishRec);
            break;
        case EVENT_JOB_RESIZE_NOTIFY_START:
            freeJobResizeNotifyStartRec_(&log.jobResizeNotifyStartRec);
            break;
        case EVENT_JOB_RESIZE_RELEASE:
            freeJobResizeReleaseRec_(&log.jobResizeReleaseRec);
            break;
        case EVENT_JOB_RESIZE_CANCEL:
            freeJobResizeCancelRec_(&log.jobResizeCancelRec);
            break;
        case EVENT_JOB_RESIZE:
            freeJobResizeRec_(&log.jobResizeRec);
            break;
        case EVENT_JOB_SWITCH2:
            freeJobSwitch2Rec_(&log.jobSwitch2Rec);
            break;
        case EVENT_JOB_PROVISION_START:
            freeJobProvisionStartRec_(&log.jobProvisionStartRec);
            break;
        case EVENT_JOB_PROVISION_END:
            freeJobProvisionEndRec_(&log.jobProvisionEndRec);
            break;
        case EVENT_HOST_POWER_STATUS:
            freeHostPowerStatusRec_(&log.hostPowerStatusRec);
            break;
        case EVENT_JOB_PROV_HOST:
            freeJobProvHostRec_(&log.jobProvHostRec);
            break;
        case EVENT_VQH_ASYNC_JOB_STATUS_REQ:
            freeVqhAsyncJobStatusReqRec_(&log.vqhAsyncJobStatusReqRec);
            break;
        case EVENT_JOB_RESIZE_REQUEST:
            freeJobResizeRequestRec_(&log.jobResizeRequestRec);
            break;
        case EVENT_JOB_DATA_STAGE:
            freeJobDataStageRec_(&log.jobDataStageRec);
            break;
        case EVENT_JOB_FANOUT_INFO:
            freeFanoutEventSpec(&log.jobFanoutInfoRec);
            break;
        default:
            // The other records hold only numbers and fixed fields.
            break;
    }
}

namespace {

bool copied(int type) {
    switch (type) {
        case EVENT_LOAD_INDEX:
        case EVENT_GRP_ADD:
        case EVENT_GRP_MOD:
        case EVENT_GRP_CTRL:
        case EVENT_GRP_STATUS:
            return true;
        default:
            return isJobEventType_(type) == 1;
    }
}

// Gives dst's member copies of what src's owns; dst's union is src's image.
int copyMember(eventLog& dst, const eventLog& src, int type) {
    switch (type) {
        case EVENT_JOB_NEW:
        case EVENT_JOB_MODIFY:
            return copyJobNewRec(&dst.jobNewRec, &src.jobNewRec);
        case EVENT_JOB_START:
        case EVENT_PRE_EXEC_START:
        case EVENT_JOB_ROUTE:
            return copyJobStartRec(&dst.jobStartRec, &src.jobStartRec);
        case EVENT_JOB_STATUS:
            return copyJobStatusRec_(&dst.jobStatusRec, &src.jobStatusRec);
        case EVENT_JOB_SWITCH:
            return copyJobSwitchRec_(&dst.jobSwitchRec, &src.jobSwitchRec);
        case EVENT_JOB_MOVE:
            return copyJobMoveRec_(&dst.jobMoveRec, &src.jobMoveRec);
        case EVENT_JOB_FINISH:
            return copyJobFinishRec(&dst.jobFinishRec, &src.jobFinishRec);
        case EVENT_LOAD_INDEX:
            return copyLoadIndexRec_(&dst.loadIndexRec, &src.loadIndexRec);
        case EVENT_CHKPNT:
            return copyChkpntRec_(&dst.chkpntRec, &src.chkpntRec);
        case EVENT_MIG:
            return copyMigRec_(&dst.migRec, &src.migRec);
        case EVENT_JOB_SIGNAL:
            return copyJobSignalRec_(&dst.jobSignalRec, &src.jobSignalRec);
        case EVENT_JOB_FORWARD:
            return copyJobForwardRec_(&dst.jobForwardRec, &src.jobForwardRec);
        case EVENT_JOB_ACCEPT:
            return copyJobAcceptRec_(&dst.jobAcceptRec, &src.jobAcceptRec);
        case EVENT_JOB_STAT_ACK:
            return copyJobStatAckRec_(&dst.jobStatAckRec, &src.jobStatAckRec);
        case EVENT_JOB_START_ACCEPT:
            return copyJobStartAcceptRec_(&dst.jobStartAcceptRec, &src.jobStartAcceptRec);
        case EVENT_JOB_ACCEPTACK:
            return copyJobAcceptackRec_(&dst.jobAcceptackRec, &src.jobAcceptackRec);
        case EVENT_JOB_EXECUTE:
            return copyJobExecuteRec_(&dst.jobExecuteRec, &src.jobExecuteRec);
        case EVENT_JOB_MSG:
            return copyJobMsgRec_(&dst.jobMsgRec, &src.jobMsgRec);
        case EVENT_JOB_MSG_ACK:
            return copyJobMsgRec_(&dst.jobMsgAckRec, &src.jobMsgAckRec);
        case EVENT_JOB_OCCUPY_REQ:
            return copyJobOccupyReqRec_(&dst.jobOccupyReqRec, &src.jobOccupyReqRec);
        case EVENT_JOB_SIGACT:
            return copyJobSigactRec_(&dst.jobSigactRec, &src.jobSigactRec);
        case EVENT_VQH_JOB_STATUS:
            return copyVqhJobStatusRec_(&dst.vqhJobStatusRec, &src.vqhJobStatusRec);
        case EVENT_JOB_CLEAN:
            return copyJobCleanRec_(&dst.jobCleanRec, &src.jobCleanRec);
        case EVENT_GRP_ADD:
            return copyGrpAddRec_(&dst.grpAddRec, &src.grpAddRec);
        case EVENT_GRP_MOD:
            return copyGrpAddRec_(&dst.grpModRec, &src.grpModRec);
        case EVENT_GRP_CTRL:
            return copyGrpCtrlRec_(&dst.grpCtrlRec, &src.grpCtrlRec);
        case EVENT_GRP_STATUS:
            return copyGrpStatusRec_(&dst.grpStatusRec, &src.grpStatusRec);
        case EVENT_JOB_FORCE:
            return copyJobForceRec_(&dst.jobForceRec, &src.jobForceRec);
        case EVENT_JOB_MODIFY2:
            return copyJobModify2Rec(&dst.jobModify2Rec, &src.jobModify2Rec);
        case EVENT_JOB_EXT_MSG:
        case EVENT_JOB_ATTA_DATA:
            return copyJobExtMsgRec_(&dst.jobExtMsgRec, &src.jobExtMsgRec);
        case EVENT_TASK_FINISH:
            return copyTaskFinishRec_(&dst.taskFinishRec, &src.taskFinishRec);
        case EVENT_JOB_RESIZE_NOTIFY_START:
            return copyJobResizeNotifyStartRec_(&dst.jobResizeNotifyStartRec,
                                                &src.jobResizeNotifyStartRec);
        case EVENT_JOB_RESIZE_RELEASE:
            return copyJobResizeReleaseRec_(&dst.jobResizeReleaseRec, &src.jobResizeReleaseRec);
        case EVENT_JOB_RESIZE_CANCEL:
            return copyJobResizeCancelRec_(&dst.jobResizeCancelRec, &src.jobResizeCancelRec);
        case EVENT_JOB_RESIZE:
            return copyJobResizeRec_(&dst.jobResizeRec, &src.jobResizeRec);
        case EVENT_JOB_SWITCH2:
            return copyJobSwitch2Rec_(&dst.jobSwitch2Rec, &src.jobSwitch2Rec);
        case EVENT_JOB_PROVISION_START:
            return copyJobProvisionStartRec_(&dst.jobProvisionStartRec, &src.jobProvisionStartRec);
        case EVENT_JOB_PROVISION_END:
            return copyJobProvisionEndRec_(&dst.jobProvisionEndRec, &src.jobProvisionEndRec);
        case EVENT_JOB_PROV_HOST:
            return copyJobProvHostRec_(&dst.jobProvHostRec, &src.jobProvHostRec);
        case EVENT_JOB_RESIZE_REQUEST:
            return copyJobResizeRequestRec_(&dst.jobResizeRequestRec, &src.jobResizeRequestRec);
        case EVENT_JOB_DATA_STAGE:
            return copyJobDataStageRec_(&dst.jobDataStageRec, &src.jobDataStageRec);
        case EVENT_JOB_FANOUT_INFO:
            return copyFanoutEventSpec(&dst.jobFanoutInfoRec, &src.jobFanoutInfoRec) == 0 ? 0 : 55;
        default:
            // Numbers and fixed fields only: the image is the copy.
            return 0;
    }
}

}  // namespace

int copyLogRec(struct eventRec* dst, const struct eventRec* src) {
    if (dst == nullptr || src == nullptr || !copied(src->type)) {
        return -1;
    }
    memcpy(dst->version, src->version, sizeof dst->version);
    dst->version[sizeof dst->version - 1] = '\0';
    dst->type = src->type;
    dst->eventTime = src->eventTime;
    memcpy(&dst->eventLog, &src->eventLog, sizeof dst->eventLog);
    return copyMember(dst->eventLog, src->eventLog, src->type);
}

struct eventRec* dupEventAdrsvFinishRec(const struct eventRec* src) {
    if (src == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy->version, src->version, sizeof copy->version);
    copy->version[sizeof copy->version - 1] = '\0';
    copy->type = src->type;
    copy->eventTime = src->eventTime;
    const eventAdrsvFinishRec& from = src->eventLog.eventAdrsvFinishRec;
    eventAdrsvFinishRec& to = copy->eventLog.eventAdrsvFinishRec;
    to.rsvReqTime = from.rsvReqTime;
    to.options = from.options;
    to.uid = from.uid;
    to.duration = from.duration;
    to.numReses = from.numReses;
    if (from.numReses > 0) {
        to.alloc = static_cast<rsvAlloc*>(calloc(from.numReses, sizeof(rsvAlloc)));
        if (to.alloc == nullptr) {
            free(copy);
            return nullptr;
        }
        for (int i = 0; i < from.numReses; ++i) {
            to.alloc[i].resName = putstr_(from.alloc != nullptr ? from.alloc[i].resName : nullptr);
            to.alloc[i].count = from.alloc != nullptr ? from.alloc[i].count : 0;
        }
    }
    to.rsvId = putstr_(from.rsvId);
    to.name = putstr_(from.name);
    to.timeWindow = putstr_(from.timeWindow);
    to.creator = putstr_(from.creator);
    to.rsvUnit = putstr_(from.rsvUnit);
    to.users = putstr_(from.users);
    return copy;
}

void freeEventAdrsvFinishEvent(struct eventRec* rec) {
    if (rec == nullptr || rec->type != EVENT_ADRSV_FINISH) {
        return;
    }
    freeEventAdrsvFinishRec(&rec->eventLog.eventAdrsvFinishRec);
    free(rec);
}
