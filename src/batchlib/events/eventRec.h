#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/events/chkpntMig.h"
#include "batchlib/events/clusterCtrl.h"
#include "batchlib/events/jobAccept.h"
#include "batchlib/events/jobFinish.h"
#include "batchlib/events/jobForward.h"
#include "batchlib/events/jobGroup.h"
#include "batchlib/events/jobModify2.h"
#include "batchlib/events/jobNew.h"
#include "batchlib/events/jobResize.h"
#include "batchlib/events/jobSignal.h"
#include "batchlib/events/jobStart.h"
#include "batchlib/events/jobStatus.h"
#include "batchlib/events/jobSwitch.h"
#include "batchlib/events/taskFinish.h"
#include "batchlib/events/vqhStatus.h"

// One line of the batch system's event log as a typed record: the type name
// and format version in double quotes, the event time, and the fields of the
// type.

// The record type codes; the names are the texts of a line's first field.
enum eventType {
    EVENT_JOB_NEW = 1,
    EVENT_JOB_START = 2,
    EVENT_JOB_STATUS = 3,
    EVENT_JOB_SWITCH = 4,
    EVENT_JOB_MOVE = 5,
    EVENT_QUEUE_CTRL = 6,
    EVENT_HOST_CTRL = 7,
    EVENT_VQM_DIE = 8,
    EVENT_UNFULFILL = 9,
    EVENT_JOB_FINISH = 10,
    EVENT_LOAD_INDEX = 11,
    EVENT_CHKPNT = 12,
    EVENT_MIG = 13,
    EVENT_PRE_EXEC_START = 14,
    EVENT_VQM_START = 15,
    EVENT_JOB_ROUTE = 16,
    EVENT_JOB_MODIFY = 17,
    EVENT_JOB_SIGNAL = 18,
    EVENT_CAL_NEW = 19,
    EVENT_CAL_MODIFY = 20,
    EVENT_CAL_DELETE = 21,
    EVENT_JOB_FORWARD = 22,
    EVENT_JOB_ACCEPT = 23,
    EVENT_JOB_STAT_ACK = 24,
    EVENT_JOB_EXECUTE = 25,
    EVENT_JOB_MSG = 26,
    EVENT_JOB_MSG_ACK = 27,
    EVENT_JOB_REQUEUE = 28,
    EVENT_JOB_OCCUPY_REQ = 29,
    EVENT_JOB_VACATED = 30,
    EVENT_JOB_SIGACT = 32,
    EVENT_VQH_JOB_STATUS = 34,
    EVENT_JOB_START_ACCEPT = 35,
    EVENT_CAL_UNDELETE = 36,
    EVENT_JOB_CLEAN = 37,
    EVENT_JOB_EXCEPTION = 38,
    EVENT_GRP_ADD = 39,
    EVENT_GRP_MOD = 40,
    EVENT_GRP_CTRL = 41,
    EVENT_JOB_FORCE = 42,
    EVENT_LOG_SWITCH = 43,
    EVENT_JOB_MODIFY2 = 44,
    EVENT_GRP_STATUS = 45,
    EVENT_JOB_ATTR_SET = 46,
    EVENT_JOB_EXT_MSG = 47,
    EVENT_JOB_ATTA_DATA = 48,
    EVENT_JOB_CHUNK = 49,
    EVENT_VQH_UNREPORTED_STATUS = 50,
    EVENT_ADRSV_FINISH = 51,
    EVENT_HGHOST_CTRL = 52,
    EVENT_CPUPROFILE_STATUS = 53,
    EVENT_JOB_RUN_RUSAGE = 55,
    EVENT_METRIC_LOG = 58,
    EVENT_TASK_FINISH = 59,
    EVENT_JOB_RESIZE_NOTIFY_START = 60,
    EVENT_JOB_RESIZE_NOTIFY_ACCEPT = 61,
    EVENT_JOB_RESIZE_NOTIFY_DONE = 62,
    EVENT_JOB_RESIZE_RELEASE = 63,
    EVENT_JOB_RESIZE_CANCEL = 64,
    EVENT_JOB_RESIZE = 65,
    EVENT_JOB_FINISH2 = 68,
    EVENT_JOB_STARTLIMIT = 69,
    EVENT_JOB_STATUS2 = 70,
    EVENT_JOB_PENDING_REASONS = 71,
    EVENT_JOB_SWITCH2 = 72,
    EVENT_JOB_ACCEPTACK = 73,
    EVENT_JOB_PROVISION_START = 74,
    EVENT_JOB_PROVISION_END = 75,
    EVENT_JOB_FANOUT_INFO = 76,
    EVENT_HOST_POWER_STATUS = 77,
    EVENT_JOB_PROV_HOST = 78,
    EVENT_MIG_TIMEOUT = 79,
    EVENT_VQH_ASYNC_JOB_STATUS_REQ = 80,
    EVENT_VQH_ASYNC_JOB_STATUS_REPLY = 81,
    EVENT_VQH_JOB_START_ACCEPT = 82,
    EVENT_JOB_RESIZE_REQUEST = 83,
    EVENT_JOB_DATA_STAGE = 84,
};

// The record of each type; the member is named after the first type that
// uses it.
union eventLog {
    struct jobNewRec jobNewRec;
    struct jobStartRec jobStartRec;
    struct jobStatusRec jobStatusRec;
    struct jobSwitchRec jobSwitchRec;
    struct jobMoveRec jobMoveRec;
    struct queueCtrlRec queueCtrlRec;
    struct hostCtrlRec hostCtrlRec;
    struct vqmDieRec vqmDieRec;
    struct unfulfillRec unfulfillRec;
    struct jobFinishRec jobFinishRec;
    struct loadIndexRec loadIndexRec;
    struct chkpntRec chkpntRec;
    struct migRec migRec;
    struct vqmStartRec vqmStartRec;
    struct jobSignalRec jobSignalRec;
    struct calNewRec calNewRec;
    struct jobForwardRec jobForwardRec;
    struct jobAcceptRec jobAcceptRec;
    struct jobStatAckRec jobStatAckRec;
    struct jobExecuteRec jobExecuteRec;
    struct jobMsgRec jobMsgRec;
    struct jobMsgRec jobMsgAckRec;
    struct requeueRec requeueRec;
    struct jobOccupyReqRec jobOccupyReqRec;
    struct jobVacatedRec jobVacatedRec;
    struct jobSigactRec jobSigactRec;
    struct vqhJobStatusRec vqhJobStatusRec;
    struct jobStartAcceptRec jobStartAcceptRec;
    struct jobCleanRec jobCleanRec;
    struct jobExceptionRec jobExceptionRec;
    struct grpAddRec grpAddRec;
    struct grpAddRec grpModRec;
    struct grpCtrlRec grpCtrlRec;
    struct jobForceRec jobForceRec;
    struct logSwitchRec logSwitchRec;
    struct jobModify2Rec jobModify2Rec;
    struct grpStatusRec grpStatusRec;
    struct jobAttrSetRec jobAttrSetRec;
    struct jobExtMsgRec jobExtMsgRec;
    struct jobChunkRec jobChunkRec;
    struct vqhUnreportedStatusRec vqhUnreportedStatusRec;
    struct eventAdrsvFinishRec eventAdrsvFinishRec;
    struct eventHghostCtrlRec eventHghostCtrlRec;
    struct cpuprofileStatusRec cpuprofileStatusRec;
    struct taskFinishRec taskFinishRec;
    struct jobResizeNotifyStartRec jobResizeNotifyStartRec;
    struct jobResizeNotifyAcceptRec jobResizeNotifyAcceptRec;
    struct jobResizeNotifyDoneRec jobResizeNotifyDoneRec;
    struct jobResizeReleaseRec jobResizeReleaseRec;
    struct jobResizeCancelRec jobResizeCancelRec;
    struct jobResizeRec jobResizeRec;
    struct jobSwitch2Rec jobSwitch2Rec;
    struct jobAcceptackRec jobAcceptackRec;
    struct jobProvisionStartRec jobProvisionStartRec;
    struct jobProvisionEndRec jobProvisionEndRec;
    struct jobFanoutInfoRec jobFanoutInfoRec;
    struct hostPowerStatusRec hostPowerStatusRec;
    struct jobProvHostRec jobProvHostRec;
    struct migTimeoutRec migTimeoutRec;
    struct vqhAsyncJobStatusReqRec vqhAsyncJobStatusReqRec;
    struct vqhAsyncJobStatusReplyRec vqhAsyncJobStatusReplyRec;
    struct vqhJobStartAcceptRec vqhJobStartAcceptRec;
    struct jobResizeRequestRec jobResizeRequestRec;
    struct jobDataStageRec jobDataStageRec;
};

struct eventRec {
    // The line's format version text, at most 11 characters.
    char version[12];
    // The type code; -1 when the name is not a type.
    int type;
    // The line's time, read as a 32-bit decimal and sign-extended.
    int64_t eventTime;
    union eventLog eventLog;
};

// The format version of the line read last; every header sets it, also when
// the line is then refused.
extern float version;
// Why the last line was refused: the type name and time, then one text of
// the field that failed.
extern char vyqEventErrMsg[1024];
// The start of the line being read; error texts count positions from it.
extern const char* eventLineStart;

// Parses one line into the caller's record: 0, or -1 with vyqerrno telling
// why (the record then holds what was read; release it with freeLogRec).
int vyq_readeventrecord(const char* line, struct eventRec* rec);

// Parses one line into the library's own record and copies it to rec: 0, or
// -1 with rec unchanged. The texts and lists of the copy are the library's and
// stay valid until the next call, which releases them.
int vyq_geteventrecbyline(const char* line, struct eventRec* rec);

// The code of a type name (exactly), with its job-event flag; -1 with flag 0
// and vyqerrno 45 for a name that is no type.
int eventTypeCode_(const char* name, int* flag);
// 1 when the code is a job event, else 0.
int isJobEventType_(int code);
// The name of a code, or null for a code without one.
const char* eventTypeName_(int code);

// Reads a line's body into the member of rec's type; the outcome is in
// vyqerrno, which a type without a reader leaves as the caller set it.
void readEventRecord(const char* body, struct eventRec* rec);

// Releases what the record owns by its type; the record itself stays.
void freeLogRec(struct eventRec* rec);

// A deep copy of src into dst for job events and the types LOAD_INDEX and
// GRP_ADD to GRP_STATUS: 0; -1 for a null argument or a type not copied (dst
// untouched); 55 (or -1 for JOB_STATUS's ranges) when memory runs out.
int copyLogRec(struct eventRec* dst, const struct eventRec* src);

// A new record with a deep copy of an EVENT_ADRSV_FINISH record, or null; and
// its release, which frees the record too (nothing for any other type).
struct eventRec* dupEventAdrsvFinishRec(const struct eventRec* src);
void freeEventAdrsvFinishEvent(struct eventRec* rec);

// The library-wide option word of the event-log writers: bit 2 folds repeated
// host names. A negative value leaves it unchanged.
extern int eventLogOptions;
void vyq_setEventLogOptions(int options);

// Writes a record as one event-log line: the header ("TYPE" "VERSION" TIME)
// and the body of its type. 0, also for the types that are never written
// (JOB_RUN_RUSAGE, code 57, JOB_FINISH2, JOB_STARTLIMIT, JOB_STATUS2,
// JOB_PENDING_REASONS); -1 with vyqerrno 45 for a code without a name to
// write, or 54 (or the body writer's number) when a write fails.
int vyq_puteventrec(FILE* file, const struct eventRec* rec);

// Writes a ready line, adding the line end it lacks: 0, or -1 with vyqerrno 54
// when a write fails. Null or empty text writes nothing.
int vyq_puteventline(FILE* out, const void* unused, const char* text);
