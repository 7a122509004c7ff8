#include "batchlib/events/recordLine.h"

#include <cstdlib>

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
        default:
            return 45;
    }
}

char* eventRecordLine_(const eventRec* rec) {
    const char* name = eventTypeName_(rec->type);
    if (name == nullptr) {
        return nullptr;
    }
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        return nullptr;
    }
    fprintf(out, "\"%s\" \"%s\" %d", name, rec->version, static_cast<int>(rec->eventTime));
    const int result = writeEventRecordBody_(out, rec);
    fclose(out);
    if (result != 0) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}
