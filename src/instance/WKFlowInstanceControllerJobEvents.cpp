// Job events: moving jobs and job array elements through their states as the
// batch system and the other execution back-ends report them.
#include <vector>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/WKUpdateManager.h"
#include "common/WKUtils.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKJobNewHook.h"
#include "instance/WKManualJobBook.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kProcess = "WKFlowInstanceController::processJobEvent";

WKJobEventDef* jobEventDef(WKJobEvent* event) {
    return event != nullptr ? dynamic_cast<WKJobEventDef*>(event->getEventDef().get()) : nullptr;
}

// The job name of an item name: the text after the instance id up to the
// "%" that numbers a job array's batch submission.
std::string jobNameOf(const std::string& itemName) {
    size_t colon = itemName.find(':');
    if (colon == std::string::npos) {
        return std::string();
    }
    size_t percent = itemName.find('%', colon + 1);
    return itemName.substr(colon + 1,
                           percent == std::string::npos ? std::string::npos : percent - colon - 1);
}

// The "Started job" record of a job or of one batch submission of a job
// array; the user is the one the job runs as. The New's time tells this
// submission's record from another's of the same batch job id.
void recordStartedJob(const Ref<WKJobInstance>& job, const std::string& key, int jobId,
                      const WKJobEvent& event) {
    WKHistoryRecord record(WKHistoryRecord::JOB,
                           WKFlowUtils::getJobUserName(job->getName(), job->getOwner()), key,
                           "Started job", "JobId=" + std::to_string(jobId));
    record.setStepTime(event.getOccurredTime().getTime());
    WKHistoryLogBase::getHistoryLog()->logHistory(record);
}

// A submission whose New is read after a restart lost what only the live
// daemon held of it: its command and working folder, stored by the batch
// side with the submission, come back for the records of its run.
void restoreSubmissionFields(const Ref<WKJobInstance>& submission) {
    if (!submission->getSubmissionCmd().empty() || !submittedFieldsHook()) {
        return;
    }
    std::string command;
    std::string workDir;
    if (submittedFieldsHook()(submission->getName(), command, workDir)) {
        submission->setSubmissionCmd(command);
        submission->setJobWorkDir(workDir);
    }
}

// The back-ends whose agents mark a submission before it goes (see
// WKJobNewHook.h).
bool marksSubmissions(const std::string& generatorType) {
    return WKKinds::has(generatorType, WKKinds::kBatchFollower | WKKinds::kOtherBatchJob);
}

std::string executionTypeOf(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

// Back to the start of a run for the elements of one batch submission.
void resetSubmissionElements(WKJobArrayInstanceInfo* record, const Ref<WKJobInstance>& submission) {
    std::vector<WKIndexRange> ranges;
    try {
        parseIndexList(submission->getIndexList(), ranges);
    } catch (const WKCommonException& error) {
        logMessage(kSource, 7, "%s: index list <%s> of <%s> not readable (%d)", kProcess,
                   submission->getIndexList().c_str(), submission->getName().c_str(),
                   error.getCode());
    }
    for (const WKIndexRange& range : ranges) {
        int step = range.step > 0 ? range.step : 1;
        for (auto it = record->m_mElements.lower_bound(range.start);
             it != record->m_mElements.end() && it->first <= range.end; ++it) {
            if ((it->first - range.start) % step == 0) {
                it->second.m_state = 0;
            }
        }
    }
}

bool isWaitingState(int state) {
    return state == WKJobState::Waiting || state == WKJobState::WaitSuspended;
}

// Whether the event is of the batch job the job (or batch submission) holds.
bool sameBatchJob(const Ref<WKJobInstance>& job, const WKJobEvent& event) {
    return job->getJobId() >= 1 && job->getJobId() == event.getJobId();
}

// Writes an instance loaded only to run one of its jobs; 26136 names the job
// when it could not be written.
void storeRunAlone(const Ref<WKFlowInstance>& root, const std::string& jobName) {
    static const char* const kFn = kProcess;
    bool stored = false;
    try {
        stored = WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(root);
    } catch (const WKException& error) {
        logMessage(kSource, 7, "%s: storing the root flow failed (%d)", kFn, error.getCode());
    }
    if (!stored) {
        WKI18NMsg message(26136, 3);
        message << jobName;
        logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
    }
}

// The same write on a pool thread, for a caller that holds a controller lock
// nested below the root's: the write takes the root's tree, whose locks come
// before the caller's.
class StoreRunAloneTask final : public ThreadInfoImplBase {
  public:
    StoreRunAloneTask(const Ref<WKFlowInstance>& root, const std::string& jobName)
        : m_root(root), m_jobName(jobName) {}
    void run() override { storeRunAlone(m_root, m_jobName); }

  private:
    Ref<WKFlowInstance> m_root;
    std::string m_jobName;
};

void storeRunAloneLater(const Ref<WKFlowInstance>& root, const std::string& jobName) {
    ThreadPool* pool = nullptr;
    try {
        pool = ThreadPool::getThreadPool();
    } catch (const WKException&) {
        pool = nullptr;
    }
    if (pool == nullptr) {
        WKI18NMsg message(26136, 3);
        message << jobName;
        logMessage(kSource, 3, "%s: %s", kProcess, message.getText().c_str());
        return;
    }
    pool->addTask(Ref<ThreadInfoImplBase>(new StoreRunAloneTask(root, jobName)));
}

}  // namespace

Ref<WKJobInstance> WKFlowInstanceController::getJobPtr(WKJobEvent* event) {
    WKJobEventDef* definition = jobEventDef(event);
    if (definition == nullptr) {
        logMessage(kSource, 7, "WKFlowInstanceController::getJobPtr: got null pEventDef");
        return Ref<WKJobInstance>();
    }
    WKJobInstanceInfo* record = getJobInfoByName(jobNameOf(definition->getItemName()));
    return record != nullptr ? record->m_jobInstance : Ref<WKJobInstance>();
}

Ref<WKJobInstance> WKFlowInstanceController::getJobInstanceFromArrayInfo(
    WKJobEvent* event, WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::getJobInstanceFromArrayInfo";
    WKJobEventDef* definition = jobEventDef(event);
    if (definition == nullptr) {
        logMessage(kSource, 7, "%s: null pEventDef", kFn);
        return Ref<WKJobInstance>();
    }
    std::string itemName = definition->getItemName();
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        if (submission != nullptr && submission->getName() == itemName) {
            return submission;
        }
    }
    logMessage(kSource, 10, "%s: job array element <%s> could not be found in the list", kFn,
               itemName.c_str());
    return Ref<WKJobInstance>();
}

void WKFlowInstanceController::setJobIndxState(WKJobEvent* event, WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::setJobIndxState";
    WKJobEventDef* definition = jobEventDef(event);
    if (definition == nullptr) {
        logMessage(kSource, 7, "%s: null pEventDef", kFn);
        return;
    }
    int index = event->getJobIndex();
    logMessage(kSource, 9, "%s: jobIndx = %d", kFn, index);
    if (index == 0) {
        return;
    }
    auto found = record->m_mElements.find(index);
    if (found == record->m_mElements.end()) {
        WKI18NMsg message(26134, 3);
        message << index;
        logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
        throw WKCommonException(2, 3);
    }
    WKJobArrayElementInfo& element = found->second;
    if (element.m_state == WKJobState::Done || element.m_state == WKJobState::Exit) {
        logMessage(kSource, 10, "%s: job array element <%d> already completed", kFn, index);
        return;
    }
    int type = definition->getEventType();
    int exitStatus = event->getExitStatus();
    if (exitStatus == 0 && type != WKJobEventDef::Done && element.m_state == WKJobState::Running) {
        logMessage(kSource, 7,
                   "%s: job array received a JobExit event with exit status = 0, ignoring", kFn);
        return;
    }
    int state = 0;
    switch (type) {
        case WKJobEventDef::Done:
            state = WKJobState::Done;
            element.m_exitCode = exitStatus;
            element.m_finishTime = event->getOccurredTime();
            break;
        case WKJobEventDef::Exit:
            state = WKJobState::Exit;
            element.m_exitCode = exitStatus;
            element.m_finishTime = event->getOccurredTime();
            break;
        case WKJobEventDef::Start:
            state = WKJobState::Running;
            element.m_startTime = event->getOccurredTime();
            break;
        case WKJobEventDef::New:
            state = 0;
            logMessage(kSource, 10, "%s: JobNew for <%s>", kFn, definition->getItemName().c_str());
            break;
        case WKJobEventDef::Requeue:
            state = WKJobState::Waiting;
            break;
        default:
            logMessage(kSource, 10, "%s: got state %d", kFn, type);
            return;
    }
    element.m_state = state;
    record->m_cpuUsage += event->getCpuTime();
    record->m_swapUsage += event->getSwapUsage();
    record->m_memoryUsage += event->getMemoryUsage();
    record->m_statusCode += exitStatus;
    logMessage(kSource, 9, "%s: set job array status code to %d", kFn, record->m_statusCode);
    const Ref<WKJobInstance>& array = record->m_jobInstance;
    const std::string when =
        WKUpdateManager::kReadsMessages ? event->getOccurredTime().toString() : std::string();
    sendJobUpdate(array, array->getName(), "jobarrayelement", state, when, event->getCpuTime(),
                  when, array->getJobId(), exitStatus, index);
}

void WKFlowInstanceController::processJobEvent(WKJobEvent* event) {
    static const char* const kFn = kProcess;
    logMessage(kSource, 8, "%s: Entered...", kFn);
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    // An event from before this run's start belongs to an earlier run: by
    // the daemon's order of what happens where both know it, which tells
    // apart what falls in one second, else by the second.
    if (instance->getStartTime() > event->getTime() ||
        WKRunOrder::before(event->getOrder(), instance->getRunBegan())) {
        logMessage(kSource, 9, "%s: event of an earlier run of <%s>, not applied", kFn,
                   instance->getName().c_str());
        return;
    }
    WKJobEventDef* definition = jobEventDef(event);
    if (definition == nullptr) {
        logMessage(kSource, 7, "%s: got null pEventDef", kFn);
        return;
    }
    if (definition->isProxy()) {
        logMessage(kSource, 7, "%s: got proxy event, exited", kFn);
        return;
    }
    std::string itemName = definition->getItemName();
    size_t colon = itemName.find(':');
    if (colon == std::string::npos || itemName.compare(0, colon, instance->getIdString()) != 0) {
        logMessage(kSource, 9, "%s: event <%s> is not about flow instance <%d>", kFn,
                   itemName.c_str(), instance->getId());
        return;
    }
    std::string jobName = jobNameOf(itemName);
    int type = definition->getEventType();
    std::string generatorType = definition->getGeneratorType();
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "%s: (sub)flow <%s> received event <%s,%s>", kFn,
                   instance->getName().c_str(), WKJobEventDef::getEventTypeText(type),
                   generatorType.c_str());
    }

    // The job, or the job array whose element or submission the event is about.
    WKJobInstanceInfo* jobRecord = nullptr;
    WKJobArrayInstanceInfo* arrayRecord = nullptr;
    auto jobFound = instance->getJobMap().find(jobName);
    auto arrayFound = instance->getJobArrayMap().find(stripFlowArrayIndex(jobName));
    if (arrayFound != instance->getJobArrayMap().end()) {
        arrayRecord = arrayFound->second.get();
        if (arrayRecord == nullptr) {
            throw WKEngineException(2002, 3);
        }
    } else if (jobFound != instance->getJobMap().end()) {
        jobRecord = jobFound->second.get();
        if (jobRecord == nullptr) {
            throw WKEngineException(2002, 3);
        }
    } else {
        WKI18NMsg message(26122, 3);
        message << jobName;
        logMessage(kSource, 3, "%s: Line: %d %s", kFn, __LINE__, message.getText().c_str());
        throw WKCommonException(2, 3);
    }
    Ref<WKJobInstance> job =
        arrayRecord != nullptr ? arrayRecord->m_jobInstance : jobRecord->m_jobInstance;
    if (job == nullptr) {
        throw WKEngineException(2002, 3);
    }
    (void)WKGeneratorLookup::require(generatorType, kProcess, __LINE__);
    // Read back from the event log at a start, an event of a run the job
    // (or array) has since begun anew is of that earlier run, even in the
    // second the new one began in.
    if (WKRunOrder::before(event->getOrder(), job->getRunBegan())) {
        logMessage(kSource, 7, "%s: event of an earlier run of <%s>, not applied", kFn,
                   job->getName().c_str());
        return;
    }
    // Read again from the batch log at a start, an event is published anew
    // but keeps the time the batch system gave it: one of another batch job
    // than the job's, from before the job's run began (both by the batch
    // system's clock), is of a run that a rerun has since replaced.
    if (arrayRecord == nullptr && instance->isRecovering() && job->getJobId() >= 1 &&
        job->getJobId() != event->getJobId() && event->getOccurredTime().getTime() > 0 &&
        job->getStartTime() > event->getOccurredTime()) {
        logMessage(kSource, 7,
                   "%s: event of batch job %d, before the run of batch job %d of <%s>, not applied",
                   kFn, event->getJobId(), job->getJobId(), job->getName().c_str());
        return;
    }
    int arrival = job->getState();
    // A job an exception handler has claimed for a rerun has no batch job
    // until the rerun submits it: what still comes is of the claimed run,
    // recorded as that run's and not applied to the job. (Replayed events
    // are applied as they were at the time.)
    if (arrayRecord == nullptr && job->isRerunPending() && isWaitingState(arrival) &&
        !instance->isRecovering()) {
        logMessage(kSource, 7,
                   "%s: job <%s> waits for its rerun, event of its last run not applied", kFn,
                   job->getName().c_str());
        recordTakenRunStep(job, type, *event);
        return;
    }
    // Read again from the batch log at a start, where the follower's saved
    // place lagged: an event of the batch job of a run the job has since
    // replaced, whatever second either fell in. So is one that comes live of
    // a batch job the job ran before it was reset: the end of a killed run
    // that a start came between, whose reset the job's file kept. (A batch
    // job id is never the same job's again; a process id of this host may
    // be.)
    const bool replacedRunOf =
        instance->isRecovering() || (arrayRecord == nullptr && marksSubmissions(generatorType));
    if (replacedRunOf && job->isFormerJobId(event->getJobId()) &&
        event->getJobId() != job->getJobId() && !job->isKilledForRerun() &&
        !job->isRerunPending()) {
        logMessage(kSource, 7, "%s: event of batch job %d of a replaced run of <%s>, not applied",
                   kFn, event->getJobId(), job->getName().c_str());
        return;
    }
    if (isJobStateFinished(arrival)) {
        logMessage(kSource, 7, "%s: received event after job completed.", kFn);
    }
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "%s: job <%s> state before <%d>", kFn, job->getName().c_str(),
                   arrival);
    }

    bool isNew = false;
    // Whether a job run alone by a user has just ended its run.
    bool aloneRunEnded = false;
    switch (type) {
        case WKJobEventDef::New: {
            logMessage(kSource, 9, "%s: JobNew Event for job <%s>...", kFn, itemName.c_str());
            // The New is in the event log: the batch job id is recorded, and
            // the submission's mark goes once the job holds it (see
            // the batch side's hook), whichever way this case is left.
            struct MarkRemoval {
                const std::string& name;
                const bool batch;
                ~MarkRemoval() {
                    if (batch && jobNewTakenHook()) {
                        jobNewTakenHook()(name);
                    }
                }
            } markRemoval{itemName, marksSubmissions(generatorType)};
            // A New of the batch job already kept, read again while the
            // instance recovers, leaves the run's start where it is.
            bool startKept = false;
            if (instance->isRecovering()) {
                // Replayed at start-up, or read again from the batch log where
                // the follower's saved position lagged what was applied (with
                // the restart's clock, which may come after the run's kept
                // end): a New of another batch job than the one stored starts
                // a new run of the job.
                if (arrayRecord != nullptr) {
                    Ref<WKJobInstance> submission = getJobInstanceFromArrayInfo(event, arrayRecord);
                    if (submission == nullptr) {
                        return;
                    }
                    startKept = sameBatchJob(submission, *event);
                    // The stored array waits for a run of its failed elements,
                    // which the live daemon took back to the start as it
                    // submitted them: they are of this run, and their ends of
                    // the run before make no end of the array.
                    if (!startKept && isWaitingState(arrival) &&
                        (job->isRunExitedElementsSet() || job->getRunExitedElements())) {
                        for (auto& element : arrayRecord->m_mElements) {
                            WKJobArrayElementInfo& info = element.second;
                            if (info.m_state == WKJobState::Exit ||
                                info.m_state == WKJobState::Killed) {
                                info.m_state = 0;
                                arrayRecord->m_statusCode =
                                    arrayRecord->m_statusCode >= info.m_exitCode
                                        ? arrayRecord->m_statusCode - info.m_exitCode
                                        : 0;
                                info.m_exitCode = 0;
                            }
                        }
                    }
                    if (submission->getJobId() >= 1 &&
                        submission->getJobId() != event->getJobId() && !isWaitingState(arrival)) {
                        job->reset();
                        resetSubmissionElements(arrayRecord, submission);
                        arrayRecord->m_cpuUsage = 0;
                        arrayRecord->m_memoryUsage = 0;
                        arrayRecord->m_swapUsage = 0;
                    }
                    // The submission holds its batch job as it does live: a
                    // submission of it queued again by the restart is not made.
                    submission->setJobId(event->getJobId());
                    restoreSubmissionFields(submission);
                    // A New first read after the restart is recorded as a live
                    // one is; the history knows the one written before it. One
                    // read back from the event log whose batch job the stored
                    // submission holds was recorded when it was news.
                    if (!(event->isReplayed() && startKept)) {
                        recordStartedJob(job, submission->getName(), event->getJobId(), *event);
                    }
                } else if (job->getJobId() >= 1 && job->getJobId() != event->getJobId() &&
                           !isWaitingState(arrival)) {
                    job->reset();
                    jobRecord->m_submitted = false;
                } else {
                    startKept = sameBatchJob(job, *event);
                }
                if (arrayRecord == nullptr) {
                    restoreSubmissionFields(job);
                }
            } else if (arrayRecord != nullptr) {
                Ref<WKJobInstance> submission = getJobInstanceFromArrayInfo(event, arrayRecord);
                if (submission != nullptr) {
                    if (submission->getJobId() > 0) {
                        logMessage(kSource, 7, "%s: received a duplicate JobNew event, ignoring.",
                                   kFn);
                        return;
                    }
                    submission->setStartTime(event->getOccurredTime());
                    submission->setJobId(event->getJobId());
                    recordStartedJob(job, submission->getName(), submission->getJobId(), *event);
                    if (job->getJobId() > 0) {
                        return;
                    }
                }
            } else if (job->getJobId() > 0) {
                logMessage(kSource, 7, "%s: received a duplicate JobNew event, ignoring.", kFn);
                return;
            }
            if (arrayRecord != nullptr) {
                logMessage(kSource, 9, "%s: JobNew Event for a job array.", kFn);
                setJobIndxState(event, arrayRecord);
                arrayRecord->m_submitted = true;
                isNew = true;
            } else {
                logMessage(kSource, 9, "%s: JobNew Event for a regular job.", kFn);
                jobRecord->m_submitted = true;
            }
            int state = job->getState();
            if (state == WKJobState::Waiting) {
                job->setState(WKJobState::Running);
            } else if (state == WKJobState::WaitSuspended) {
                job->setState(WKJobState::RunSuspended);
            }
            if (startKept) {
                logMessage(kSource, 9, "%s: New of batch job %d of <%s> read again, its start kept",
                           kFn, event->getJobId(), itemName.c_str());
            } else {
                job->setStartTime(event->getOccurredTime());
            }
            job->setJobId(event->getJobId());
            if (state == WKJobState::WaitSuspended && arrayRecord == nullptr) {
                suspendArrivedJob(job);
            }
            if (WKKinds::has(generatorType, WKKinds::kManualJob)) {
                job->setPending(false);
                WKManualJobBook::get().updateManualJob(itemName, job);
            }
            if (arrayRecord == nullptr && !(event->isReplayed() && startKept)) {
                recordStartedJob(job, job->getName(), job->getJobId(), *event);
            }
            sendJobUpdate(
                job, job->getName(),
                arrayRecord != nullptr ? std::string(WKKinds::kJobArray) : executionTypeOf(job),
                job->getState(),
                WKUpdateManager::kReadsMessages ? job->getStartTime().toString() : std::string(), 0,
                std::string(), job->getJobId(), 0, 0);
            if (m_jobControl.m_subscriptionId > 0 && m_jobControl.m_rootFlowInstance != nullptr) {
                // An instance loaded only to run this job keeps its batch job id
                // in the store.
                const Ref<WKFlowInstance>& root = m_jobControl.m_rootFlowInstance;
                if (root->getController().get() == this) {
                    storeRunAlone(root, jobName);
                } else {
                    storeRunAloneLater(root, jobName);
                }
            }
            break;
        }
        case WKJobEventDef::Start:
            logMessage(kSource, 10, "%s: JobStart Event for job <%s (jobName=%s)>...", kFn,
                       itemName.c_str(), jobName.c_str());
            if (job->getJobId() == 0) {
                job->setJobId(event->getJobId());
            }
            if (arrayRecord != nullptr) {
                setJobIndxState(event, arrayRecord);
                job->setPending(false);
            } else {
                logMessage(kSource, 10, "%s: setting the execHost for %s to %s", kFn,
                           job->getName().c_str(), event->getExecHost().c_str());
                // Read back from the event log into the job whose stored form
                // holds it already: recorded when it was news.
                const bool held = event->isReplayed() && sameBatchJob(job, *event) &&
                                  !job->getExecHost().empty() && !job->isPending();
                job->setExecHost(event->getExecHost());
                job->setPending(false);
                if (!held) {
                    recordExecuteJob(job, event->getOccurredTime());
                }
            }
            break;
        case WKJobEventDef::Done:
        case WKJobEventDef::Exit: {
            bool done = type == WKJobEventDef::Done;
            logMessage(
                kSource, 9,
                done ? "%s: JobDone Event for job <%s>..." : "%s: JobExit Event for job <%s>...",
                kFn, itemName.c_str());
            if (job->isKilledForRerun() && event->getJobId() != job->getJobId()) {
                logMessage(kSource, 6,
                           done ? "%s: jobid mismatch, ignore job done event"
                                : "%s: jobid mismatch, ignore job exit event",
                           kFn);
                const ReplacedRun replaced = takeReplacedRun(event->getJobId());
                recordReplacedRunEnd(job, *event, done, replaced.started, replaced.killed);
                return;
            }
            if (job->getJobId() == 0) {
                job->setJobId(event->getJobId());
            }
            if (arrayRecord != nullptr) {
                setJobIndxState(event, arrayRecord);
                break;
            }
            if (arrival == WKJobState::Done || arrival == WKJobState::Exit) {
                logMessage(kSource, 7,
                           done ? "%s: received a JobDone event but in state Exit/Done, ignoring."
                                : "%s: received a JobExit event but in state Done/Exit, ignoring",
                           kFn);
                return;
            }
            int exitStatus = event->getExitStatus();
            if (done) {
                job->setState(WKJobState::Done);
                job->setStatusCode(exitStatus);
            } else if (exitStatus == 0 && !job->getExecHost().empty() &&
                       arrival != WKJobState::Killed) {
                logMessage(kSource, 7,
                           "%s: received a JobExit event with exit status = 0, and job is not in "
                           "Killed state, ignoring",
                           kFn);
                return;
            } else if (exitStatus == -1) {
                job->setState(WKJobState::Done);
                job->setStatusCode(0);
            } else if (arrival == WKJobState::Killed) {
                // The end of the job a user or a handler killed: it stays
                // Killed, with what the batch system says of its end.
                job->endKilled(exitStatus);
            } else {
                job->setState(WKJobState::Exit);
                job->setStatusCode(exitStatus);
            }
            job->setFinishTime(event->getOccurredTime());
            job->setEndOrder(event->getOrder() > 0 ? event->getOrder() : WKRunOrder::next());
            job->setCPUUsage(event->getCpuTime());
            job->setSwapUsage(event->getSwapUsage());
            job->setMemoryUsage(event->getMemoryUsage());
            if (WKKinds::has(generatorType, WKKinds::kManualJob)) {
                job->setCompletionDescription(definition->getAttribute("Description"));
                WKManualJobBook::get().removeManualJob(itemName);
            }
            // Data provenance is kept for the top of the tree only.
            Ref<WKFlowInstance> mainInstance(getMainFlowInstance());
            if (mainInstance == nullptr) {
                WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(
                    instance->getId(), mainInstance);
            }
            if (mainInstance != nullptr && !mainInstance->isDraft() && job->isBatchOrScriptJob()) {
                job->captureDataProvenance();
                if (done || job->getState() == WKJobState::Done) {
                    job->writeExtendedAttributes();
                }
            }
            recordFinishedJob(job);
            if (marksSubmissions(generatorType) && jobRunEndedHook()) {
                jobRunEndedHook()(job->getName());
            }
            sendJobUpdate(
                job, job->getName(), executionTypeOf(job), job->getState(), std::string(),
                job->getCPUUsage(),
                WKUpdateManager::kReadsMessages ? job->getFinishTime().toString() : std::string(),
                job->getJobId(), job->getStatusCode(), 0);
            if (m_jobControl.m_subscriptionId > 0) {
                // The job a user ran alone has ended: its run is over.
                if (m_jobControl.m_rootFlowInstance != nullptr) {
                    logMessage(kSource, 9, "%s: setting rootFlow to be complete", kFn);
                    m_jobControl.m_rootFlowInstance->setCompleteFlag(true);
                }
                if (m_jobControl.hasOwnSubscription() &&
                    !WKEventService::getEventService()->unsubscribe(
                        m_jobControl.m_subscriptionId)) {
                    WKI18NMsg message(26132, 3);
                    message << m_jobControl.m_subscriptionId.load();
                    logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
                }
                aloneRunEnded = true;
            }
            break;
        }
        case WKJobEventDef::Requeue:
            logMessage(kSource, 9, "%s: JobRequeue Event for job <%s (jobName=%s)>...", kFn,
                       itemName.c_str(), jobName.c_str());
            if (arrayRecord != nullptr) {
                setJobIndxState(event, arrayRecord);
            } else {
                job->setExecHost(std::string());
                recordJobAction(job, "Requeue job", WKUser(), event->getOccurredTime());
            }
            break;
        case WKJobEventDef::End:
            if (job->isKilledForRerun() && event->getJobId() != job->getJobId()) {
                job->setKilledForRerun(false);
                logMessage(kSource, 6, "%s: jobid mismatch, ignore job end event", kFn);
                return;
            }
            break;
        default:
            logMessage(kSource, 9, "%s: Event Not prcessed, name <%s>, continuing", kFn,
                       itemName.c_str());
            break;
    }
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "%s: job <%s> state after <%d>", kFn, job->getName().c_str(),
                   job->getState());
    }

    if (arrayRecord != nullptr && type != WKJobEventDef::End) {
        evaluateJobArray(*arrayRecord, isNew, kProcess, __LINE__);
    }
    int followed = m_jobControl.m_subscriptionId;
    if (followed > 0 || followed == WKJobControlInfo::kManuallyCompleted) {
        // The run of a job alone, or the events that complete a job by hand,
        // do not end the flow. Once the run alone is over, the record lets go
        // of it, so that a later run of the whole instance ends again.
        if (aloneRunEnded) {
            m_jobControl.m_subscriptionId = 0;
            m_jobControl.m_rootFlowInstance = nullptr;
        }
        logMessage(kSource, 10, "%s: Finished ... ", kFn);
        return;
    }
    Ref<WKFlow> flow = instance->getFlow();
    bool delayed = (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowContinueDelay") ||
                   instance->isIgnoreWaitingActivities();
    bool evaluate = delayed ? type == WKJobEventDef::End : type != WKJobEventDef::End;
    int state = job->getState();
    if (type == WKJobEventDef::Signal &&
        (state == WKJobState::Killed || state == WKJobState::Waiting)) {
        evaluate = false;
    }
    if (evaluate) {
        evaluateFlowOnEvent(kFn, __LINE__);
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

void WKFlowInstanceController::recordTakenRunStep(const Ref<WKJobInstance>& job, int type,
                                                  const WKJobEvent& event) {
    const int run = event.getJobId();
    if (run <= 0 || run == job->getJobId()) {
        return;
    }
    switch (type) {
        case WKJobEventDef::New:
            recordStartedJob(job, job->getName(), run, event);
            break;
        case WKJobEventDef::Start:
            recordExecuteJob(job, run, event.getExecHost(), event.getOccurredTime());
            break;
        case WKJobEventDef::Done:
        case WKJobEventDef::Exit:
            // The end of an overrunning run the claim killed; an underrun's
            // end was the handler's to record, as it took it.
            recordReplacedRunEnd(job, event, type == WKJobEventDef::Done,
                                 takeReplacedRun(run).started);
            break;
        default:
            break;
    }
}

void WKFlowInstanceController::noteReplacedRun(const Ref<WKJobInstance>& job, bool killed) {
    if (job->getJobId() > 0) {
        m_replacedRuns[job->getJobId()] = ReplacedRun{job->getStartTime(), killed};
    }
}

WKFlowInstanceController::ReplacedRun WKFlowInstanceController::takeReplacedRun(int run) {
    auto found = m_replacedRuns.find(run);
    if (found == m_replacedRuns.end()) {
        return ReplacedRun();
    }
    const ReplacedRun replaced = found->second;
    m_replacedRuns.erase(found);
    return replaced;
}

void WKFlowInstanceController::setKilledRunApart(const Ref<WKJobInstance>& job) {
    // A killed batch job runs until the batch system ends it, and its end
    // may come after the reset, even after the new run's batch job began:
    // it carries the killed run's batch job id, as the rerun's kill of a
    // running job does.
    if (job->getState() == WKJobState::Killed && job->getJobId() > 0 && !job->isCompleted()) {
        logMessage(kSource, 9, "%s: the end of killed batch job %d of <%s> is still to come",
                   "WKFlowInstanceController::setKilledRunApart", job->getJobId(),
                   job->getName().c_str());
        noteReplacedRun(job, true);
        job->setKilledForRerun(true);
    }
}

std::function<void(const std::string&)>& jobNewTakenHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<bool(const std::string&, std::string&, std::string&)>& submittedFieldsHook() {
    static std::function<bool(const std::string&, std::string&, std::string&)> hook;
    return hook;
}

std::function<void(const std::string&)>& jobRunEndedHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
