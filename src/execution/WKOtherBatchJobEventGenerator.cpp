#include "execution/WKOtherBatchJobEventGenerator.h"

#include <list>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "execution/WKEemMessage.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {
const char* const kSource = "WKOtherBatchJobEventGenerator";
const char* const kProcess = "WKOtherBatchJobEventGenerator::processEemStatusMsg";
const char* const kType = "otherbatch";
}  // namespace

int WKOtherBatchJobEventGenerator::getExitCode(int rawStatus) const {
    if ((rawStatus & 0x7f) != 0) {
        return rawStatus;
    }
    return (rawStatus >> 8) & 0xff;
}

void WKOtherBatchJobEventGenerator::processEemStatusMsg(const WKEemMessage& message) {
    if (WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_SHUTDOWN) {
        logMessage(kSource, 8, "%s: System shutdown in progress. Cannot process status update.",
                   kProcess);
        return;
    }
    const WKEemJobInfo& info = message.jobInfo;
    const std::string& name = info.jobName;
    Ref<WKJobInstance> job = getJobInstanceInfo(name);
    if (job == nullptr) {
        WKI18NMsg msg(26122, 3);
        msg << name;
        logMessage(kSource, 3, "%s: %s", kProcess, msg.getText().c_str());
        return;
    }
    logMessage(kSource, 7, "%s: Received job status %s for job %s", kProcess,
               WKEemJobInfo::stateToString(info.state), name.c_str());
    const std::string detail = info.getProperty("Detail");
    if (!detail.empty()) {
        job->setDetail(detail);
    }
    std::list<Ref<WKEvent>> events;
    switch (info.state) {
        case WKEemJobInfo::PEND:
            events.push_back(new WKJobEvent(name, WKJobEventDef::New, kType, info.jobid, 0, 0, 0,
                                            0.0, 0.0, 0.0));
            break;
        case WKEemJobInfo::RUNNING:
            if (job->getState() == WKJobState::RunSuspended) {
                job->setState(WKJobState::Running);
                WKFlowUtils::logHistoryForJob(job, "Resume job", name);
            } else {
                const std::string host = info.getProperty("ExecHost");
                events.push_back(new WKJobEvent(name, WKJobEventDef::Start, kType, info.jobid, 0, 0,
                                                0, 0.0, 0.0, 0.0, host.c_str()));
            }
            break;
        case WKEemJobInfo::SUSPENDED:
            job->setState(WKJobState::RunSuspended);
            WKFlowUtils::logHistoryForJob(job, "Suspend job", name);
            break;
        case WKEemJobInfo::EXIT:
        case WKEemJobInfo::DONE: {
            const int jobStatus = getJobStatus(job, info.exitStatus);
            const bool done = jobStatus == kDoneStatus;
            const int exitCode = getExitCode(info.exitStatus);
            events.push_back(new WKJobEvent(name, done ? WKJobEventDef::Done : WKJobEventDef::Exit,
                                            kType, info.jobid, jobStatus, exitCode, 0, info.cputime,
                                            0.0, 0.0));
            appendExitConditions(name, info.jobid, jobStatus, info.exitStatus, done, events);
            events.push_back(new WKJobEvent(name, WKJobEventDef::End, kType, info.jobid, jobStatus,
                                            exitCode, 0, info.cputime, 0.0, 0.0));
            break;
        }
        default:
            logMessage(kSource, 3, "%s: Unknow Status %d for job %s", kProcess, info.state,
                       name.c_str());
            break;
    }
    publishEvents(events);
}
