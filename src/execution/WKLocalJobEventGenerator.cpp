#include "execution/WKLocalJobEventGenerator.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "execution/WKEemCommon.h"
#include "execution/WKEemMessage.h"
#include "execution/WKLocalArrayElement.h"
#include "execution/WKLocalRunningJobs.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKLocalJobEventGenerator";
const char* const kProcess = "WKLocalJobEventGenerator::processEemStatusMsg";
const char* const kRecover = "WKLocalJobEventGenerator::recover";
const char* const kLocalHost = "Local host";
// The wait status of a job the monitor lost: exit code 128.
constexpr int kLostWaitStatus = 128 << 8;

void removeStatusFile(const std::string& path, int line, const char* function) {
    if (unlink(path.c_str()) != 0) {
        WKI18NMsg msg(26015, 4);
        msg << line << "unlink()";
        logMessage(kSource, 4, "%s - %s: %s: %m", function, msg.getText().c_str(), path.c_str());
    }
}

}  // namespace

void WKLocalJobEventGenerator::publishLogged(const std::list<Ref<WKEvent>>& events) {
    // One line per job event: what the switchboard was handed for which job.
    for (const Ref<WKEvent>& event : events) {
        auto* definition = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
        if (definition != nullptr) {
            logMessage(kSource, 7, "%s: published %s of %s",
                       "WKLocalJobEventGenerator::publishEvents",
                       WKJobEventDef::getEventTypeText(definition->getEventType()),
                       definition->getItemName().c_str());
        }
    }
    publishEvents(events);
}

WKLocalJobEventGenerator::WKLocalJobEventGenerator() : WKEemJobEventGenerator("local") {}

std::string WKLocalJobEventGenerator::statusDirectory() {
    std::string workDir;
    (void)WKSettings::QN_WORK_DIR.read(workDir);
    return workDir + kStatusFolder;
}

std::string WKLocalJobEventGenerator::statusFileName(int containerPid, int jobPid) {
    return statusDirectory() + "/localjobs." + std::to_string(containerPid) + "." +
           std::to_string(jobPid) + ".dat";
}

void WKLocalJobEventGenerator::appendEnd(const Ref<WKJobInstance>& job, const WKEemJobInfo& info,
                                         int index, std::list<Ref<WKEvent>>& events) {
    const std::string name = job->getName();
    const int jobStatus = getJobStatus(job, info.exitStatus);
    const bool done = jobStatus == kDoneStatus;
    const int exitCode = getExitCode(info.exitStatus);
    events.push_back(new WKJobEvent(name, done ? WKJobEventDef::Done : WKJobEventDef::Exit, "local",
                                    info.jobPid, jobStatus, exitCode, index, info.cputime, 0.0,
                                    info.usertime));
    // An element's end is its array's to judge, by the array's generator.
    if (index == 0) {
        appendExitConditions(name, info.jobPid, jobStatus, info.exitStatus, done, events);
    }
    events.push_back(new WKJobEvent(name, WKJobEventDef::End, "local", info.jobPid, jobStatus,
                                    exitCode, index, info.cputime, 0.0, info.usertime));
}

Ref<WKJobInstance> WKLocalJobEventGenerator::jobOf(const std::string& monitorName, int& index) {
    std::string submission;
    if (WKLocalArrayElement::split(monitorName, submission, index)) {
        return getJobInstanceInfo(submission);
    }
    index = 0;
    return getJobInstanceInfo(monitorName);
}

void WKLocalJobEventGenerator::publishArrayStarted(const Ref<WKJobInstance>& job) {
    // The submission's New marks it as the batch system's New marks a batch
    // array: started, not to be handed again. Its id is that of an element.
    const int jobId = job->getSubmissionPid() > 0 ? job->getSubmissionPid() : 1;
    publishLogged({new WKJobEvent(job->getName(), WKJobEventDef::New, "local", jobId, 0, 0, 0, 0.0,
                                  0.0, 0.0)});
}

void WKLocalJobEventGenerator::publishNotRun(const Ref<WKJobInstance>& job) {
    const std::string name = job->getName();
    // The wait status of a refusal: always Exit.
    constexpr int kRefusedWaitStatus = 1;
    publishLogged({new WKJobEvent(name, WKJobEventDef::New, "local", 0, 0, 0, 0, 0.0, 0.0, 0.0)});
    const int jobStatus = getJobStatus(job, kRefusedWaitStatus);
    const double cpu = job->getCPUUsage();
    const double userCpu = job->getUserCPUUsage();
    std::list<Ref<WKEvent>> events;
    if (job->hasIndexList()) {
        // A job array's submission ends element by element, as its array is
        // judged.
        try {
            for (int index : WKLocalArrayElement::indexesOf(job->getIndexList())) {
                events.push_back(new WKJobEvent(name, WKJobEventDef::Exit, "local", 0, jobStatus,
                                                kRefusedWaitStatus, index, cpu, 0.0, userCpu));
            }
        } catch (const WKException& e) {
            e.log();
        }
    } else {
        events.push_back(new WKJobEvent(name, WKJobEventDef::Exit, "local", 0, jobStatus,
                                        kRefusedWaitStatus, 0, cpu, 0.0, userCpu));
        appendExitConditions(name, 0, jobStatus, kRefusedWaitStatus, false, events);
    }
    events.push_back(new WKJobEvent(name, WKJobEventDef::End, "local", 0, jobStatus,
                                    kRefusedWaitStatus, 0, cpu, 0.0, userCpu));
    publishLogged(events);
}

void WKLocalJobEventGenerator::processEemStatusMsg(const WKEemMessage& message) {
    if (WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_SHUTDOWN) {
        logMessage(kSource, 8, "%s: System shutdown in progress. Cannot process status update.",
                   kProcess);
        return;
    }
    const WKEemJobInfo& info = message.jobInfo;
    int index = 0;
    Ref<WKJobInstance> job = jobOf(info.jobName, index);
    if (job == nullptr) {
        WKLocalRunningJobs::remove(info.jobName);
        return;
    }
    if (info.jobPid >= 1 && info.jobPid != job->getSubmissionPid()) {
        job->setSubmissionPid(info.jobPid);
    }
    const std::string name = job->getName();
    logMessage(kSource, 7, "%s: Received job status %d for job %s", kProcess, info.state,
               name.c_str());
    std::list<Ref<WKEvent>> events;
    std::string endedFile;
    std::string lostFile;
    switch (info.state) {
        case WKEemJobInfo::PEND:
            break;
        case WKEemJobInfo::RUNNING:
            if (index != 0) {
                // An element started; its submission's New follows once every
                // element runs (the agent publishes it).
                events.push_back(new WKJobEvent(name, WKJobEventDef::Start, "local", info.jobPid, 0,
                                                0, index, 0.0, 0.0, 0.0, kLocalHost));
            } else if (job->getState() == WKJobState::RunSuspended) {
                job->setState(WKJobState::Running);
                WKFlowUtils::logHistoryForJob(job, "Resume job", name);
            } else {
                events.push_back(new WKJobEvent(name, WKJobEventDef::New, "local", info.jobPid, 0,
                                                0, 0, 0.0, 0.0, 0.0));
                events.push_back(new WKJobEvent(name, WKJobEventDef::Start, "local", info.jobPid, 0,
                                                0, 0, 0.0, 0.0, 0.0, kLocalHost));
            }
            break;
        case WKEemJobInfo::SUSPENDED:
            job->setState(WKJobState::RunSuspended);
            WKFlowUtils::logHistoryForJob(job, "Suspend job", name);
            break;
        case WKEemJobInfo::ENDS: {
            const std::string path = statusFileName(info.containerPid, info.jobPid);
            WKEemJobInfo ended;
            if (!WKEemCommon::readJobfile(ended, path)) {
                WKI18NMsg msg(26021, 3);
                msg << path;
                logMessage(kSource, 3, "%s: %s", kProcess, msg.getText().c_str());
                return;
            }
            ended.jobPid = info.jobPid;
            appendEnd(job, ended, index, events);
            WKLocalRunningJobs::remove(info.jobName);
            endedFile = path;
            break;
        }
        case WKEemJobInfo::UNKNOWN: {
            events.push_back(new WKJobEvent(name, WKJobEventDef::Exit, "local", info.jobPid,
                                            kExitStatus, 128, index, 0.0, 0.0, 0.0));
            if (index == 0) {
                appendExitConditions(name, info.jobPid, kExitStatus, kLostWaitStatus, false,
                                     events);
            }
            events.push_back(new WKJobEvent(name, WKJobEventDef::End, "local", info.jobPid,
                                            kExitStatus, 128, index, 0.0, 0.0, 0.0));
            WKLocalRunningJobs::remove(info.jobName);
            WKFlowUtils::logHistoryForJob(job, "Exception", "Unable to track job status");
            lostFile = statusFileName(info.containerPid, info.jobPid);
            break;
        }
        default:
            WKFlowUtils::logHistoryForJob(job, WKEemJobInfo::stateToString(info.state),
                                          "PID=" + std::to_string(info.jobPid));
            break;
    }
    if (!events.empty()) {
        publishLogged(events);
    }
    // The status file goes once the end is in the event log: a daemon killed
    // before that finds the end there at its next start.
    if (!endedFile.empty()) {
        removeStatusFile(endedFile, __LINE__, kProcess);
    }
    if (!lostFile.empty()) {
        (void)unlink(lostFile.c_str());
    }
}

void WKLocalJobEventGenerator::recover() {
    const std::string directory = statusDirectory();
    logMessage(kSource, 7, "Picking up jobs from directory %s", directory.c_str());
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    std::list<std::string> files;
    while (struct dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "localjobs", 9) == 0) {
            files.push_back(directory + "/" + entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& path : files) {
        logMessage(kSource, 7, "Reading job file %s", path.c_str());
        WKEemJobInfo info;
        if (!WKEemCommon::readJobfile(info, path)) {
            continue;
        }
        if (info.state != WKEemJobInfo::ENDS) {
            WKLocalRunningJobs::add(info.jobName);
            continue;
        }
        logMessage(kSource, 6, "Job %s has ended", info.jobName.c_str());
        int index = 0;
        Ref<WKJobInstance> job = jobOf(info.jobName, index);
        if (job == nullptr) {
            continue;
        }
        // The end came while the daemon was down: published now, so that the
        // flow goes on rather than waiting for a job that is gone.
        std::list<Ref<WKEvent>> events;
        appendEnd(job, info, index, events);
        publishLogged(events);
        removeStatusFile(path, __LINE__, kRecover);
    }
}
