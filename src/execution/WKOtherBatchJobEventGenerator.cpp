#include "execution/WKOtherBatchJobEventGenerator.h"

#include <cstdint>
#include <cstdlib>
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
// The wait status of a job the system no longer knows: exit code 128.
constexpr int kLostWaitStatus = 128 << 8;

bool shuttingDown(const char* function) {
    if (WKSnapshotService::getSystemState() != WKSnapshotService::STATE_SYSTEM_SHUTDOWN) {
        return false;
    }
    logMessage(kSource, 8, "%s: System shutdown in progress. Cannot process status update.",
               function);
    return true;
}

const char* const kEndTime = "EndTime";
const char* const kStartTime = "StartTime";
const char* const kSubmitTime = "SubmitTime";

// A time the other system recorded for the job ("EndTime", "StartTime"), as
// its query gave it to the monitor (seconds since the epoch); 0 when it gave
// none.
int64_t recordedTime(const WKEemJobInfo& info, const char* property) {
    const std::string text = info.getProperty(property);
    char* end = nullptr;
    const long long seconds = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0' && seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

// Whether the name is a job of a flow instance (its id, a colon), not the
// bare job name of a dependency.
bool namesInstanceJob(const std::string& name) {
    const size_t colon = name.find(':');
    return colon != std::string::npos && colon > 0 && name.find_first_not_of("0123456789") == colon;
}
}  // namespace

int WKOtherBatchJobEventGenerator::getExitCode(int rawStatus) const {
    if ((rawStatus & 0x7f) != 0) {
        return rawStatus;
    }
    return (rawStatus >> 8) & 0xff;
}

void WKOtherBatchJobEventGenerator::processEemStatusMsg(const WKEemMessage& message) {
    if (shuttingDown(kProcess)) {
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
        case WKEemJobInfo::PEND: {
            Ref<WKJobEvent> taken(new WKJobEvent(name, WKJobEventDef::New, kType, info.jobid, 0, 0,
                                                 0, 0.0, 0.0, 0.0));
            // Taken when the monitor handed it over: a job that ended before
            // its answer was read here still starts before its end.
            taken->setRecordTime(recordedTime(info, kSubmitTime));
            events.push_back(taken);
            break;
        }
        case WKEemJobInfo::RUNNING:
            if (job->getState() == WKJobState::RunSuspended) {
                job->setState(WKJobState::Running);
                WKFlowUtils::logHistoryForJob(job, "Resume job", name);
            } else {
                const std::string host = info.getProperty("ExecHost");
                Ref<WKJobEvent> started(new WKJobEvent(name, WKJobEventDef::Start, kType,
                                                       info.jobid, 0, 0, 0, 0.0, 0.0, 0.0,
                                                       host.c_str()));
                // A start the system recorded (or one made for a job first
                // seen ended) is when the job started, not when it was seen.
                started->setRecordTime(recordedTime(info, kStartTime));
                events.push_back(started);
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
            // A job that ended while nobody looked (between two looks of
            // the monitor, or while the daemon was down) ends when the
            // system says it did, not when its end was seen.
            const int64_t ended = recordedTime(info, kEndTime);
            for (const Ref<WKEvent>& event : events) {
                if (auto* jobEvent = dynamic_cast<WKJobEvent*>(event.get())) {
                    jobEvent->setRecordTime(ended);
                }
            }
            break;
        }
        default:
            logMessage(kSource, 3, "%s: Unknow Status %d for job %s", kProcess, info.state,
                       name.c_str());
            break;
    }
    publishEvents(events);
}

void WKOtherBatchJobEventGenerator::getTakenJobs(std::list<Ref<WKJobInstance>>& jobs) {
    // Every job of an active instance is registered here under its name
    // (the instance's recovery registers them); the names are copied out,
    // since the jobs are looked up under their controllers' locks, which
    // come before this one.
    std::list<std::string> names;
    {
        MutexGuard guard(m_eventsMutex);
        for (const std::string& name : m_eventNodes.names()) {
            if (namesInstanceJob(name)) {
                names.push_back(name);
            }
        }
    }
    // In name order, as the monitor has always been handed them.
    names.sort();
    for (const std::string& name : names) {
        Ref<WKJobInstance> job = getJobInstanceInfo(name);
        if (job == nullptr || job->getJobId() < 1) {
            continue;
        }
        const int state = job->getState();
        if (state == WKJobState::Running || state == WKJobState::RunSuspended) {
            jobs.push_back(job);
        }
    }
}

void WKOtherBatchJobEventGenerator::processFollowedStatus(const WKEemMessage& reply) {
    static const char* const kFn = "WKOtherBatchJobEventGenerator::processFollowedStatus";
    if (shuttingDown(kFn)) {
        return;
    }
    Ref<WKJobInstance> job = getJobInstanceInfo(reply.jobInfo.jobName);
    if (job == nullptr) {
        return;
    }
    const bool suspended = job->getState() == WKJobState::RunSuspended;
    // A job that started has its execution host (kept with the instance).
    const bool started = suspended || !job->getExecHost().empty();
    WKEemMessage step = reply;
    step.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    auto process = [this, &step](int state) {
        step.jobInfo.state = state;
        processEemStatusMsg(step);
    };
    switch (reply.jobInfo.state) {
        case WKEemJobInfo::RUNNING:
            if (suspended || !started) {
                process(WKEemJobInfo::RUNNING);
            }
            break;
        case WKEemJobInfo::SUSPENDED:
            if (!suspended) {
                process(WKEemJobInfo::SUSPENDED);
            }
            break;
        case WKEemJobInfo::EXIT:
        case WKEemJobInfo::DONE:
            // An end that came while the daemon was down: the start it
            // missed comes first, as the monitor reports one it saw late,
            // at the start the system recorded, else at the recorded end:
            // stamped now, it would come after the end.
            if (!started) {
                const int64_t ended = recordedTime(reply.jobInfo, kEndTime);
                const int64_t begun = recordedTime(reply.jobInfo, kStartTime);
                if (ended > 0 && (begun == 0 || begun > ended)) {
                    step.jobInfo.properties[kStartTime] = std::to_string(ended);
                }
                process(WKEemJobInfo::RUNNING);
                step.jobInfo.properties = reply.jobInfo.properties;
            }
            process(reply.jobInfo.state);
            break;
        default:
            break;
    }
}

void WKOtherBatchJobEventGenerator::processLostJob(const std::string& jobName, int jobId,
                                                   const std::string& batchName) {
    static const char* const kFn = "WKOtherBatchJobEventGenerator::processLostJob";
    if (shuttingDown(kFn)) {
        return;
    }
    Ref<WKJobInstance> job = getJobInstanceInfo(jobName);
    if (job == nullptr) {
        return;
    }
    logMessage(kSource, 3,
               "%s: the batch system %s no longer knows job %s (%d), taken before the daemon "
               "started; it ends Exit",
               kFn, batchName.c_str(), jobName.c_str(), jobId);
    WKFlowUtils::logHistoryForJob(job, "Exception",
                                  "Unable to track job status - the batch system " + batchName +
                                      " no longer knows job " + std::to_string(jobId));
    const int exitCode = getExitCode(kLostWaitStatus);
    std::list<Ref<WKEvent>> events;
    events.push_back(new WKJobEvent(jobName, WKJobEventDef::Exit, kType, jobId, kExitStatus,
                                    exitCode, 0, 0.0, 0.0, 0.0));
    appendExitConditions(jobName, jobId, kExitStatus, kLostWaitStatus, false, events);
    events.push_back(new WKJobEvent(jobName, WKJobEventDef::End, kType, jobId, kExitStatus,
                                    exitCode, 0, 0.0, 0.0, 0.0));
    publishEvents(events);
}
