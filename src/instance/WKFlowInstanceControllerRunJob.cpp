// Handing ready jobs to their execution agents, and a user's run of one job.
//
// The controller sets no job state when it submits: the agent only queues the
// job, and the job becomes Running when its New event arrives. A job whose
// agent is missing is made to fail the way a batch job fails: its Exit and End
// events are published for it.
#include <list>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKNotSubmittedEvents.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// Waits until no snapshot is in progress, then publishes the events. Runs on
// a pool thread, holding no lock of the controller that made it.
class PublishAfterSnapshot final : public ThreadInfoImplBase {
  public:
    PublishAfterSnapshot(std::list<Ref<WKEvent>> events, std::string operation)
        : m_events(std::move(events)), m_operation(std::move(operation)) {}

    void run() override { publishAfterSnapshot(m_events, m_operation.c_str()); }

    static void publishAfterSnapshot(const std::list<Ref<WKEvent>>& events, const char* operation) {
        logMessage(kSource, 8, "%s: Waiting for system snapshot.", operation);
        try {
            WKSnapshotService::getSnapshotService()->waitForSnapshot();
        } catch (...) {
            // Without the wait nothing is published.
            logMessage(kSource, 8, "%s: Finished...", operation);
            return;
        }
        WKEventService::getEventService()->publish(events);
    }

  private:
    std::list<Ref<WKEvent>> m_events;
    std::string m_operation;
};

std::string agentNameOf(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getAgentName() : std::string();
}

std::string executionTypeOf(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

}  // namespace

bool WKFlowInstanceController::tryLock() {
    return m_lock.trylock() == 0;
}

void WKFlowInstanceController::submitToExecAgent(const std::string& name,
                                                 const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::submitToExecAgent";
    std::string agentName = agentNameOf(job);
    logMessage(kSource, 9, "submitToExecAgent(%s, type = %s)", name.c_str(), agentName.c_str());
    logMessage(kSource, 9, "%s: getExecutionName of <%s>", kFn, agentName.c_str());
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(agentName);
    if (agent == nullptr) {
        failForMissingAgent(job, agentName);
    }
    recordJobAction(job, "Start job", WKUser());
    job->setStartTime(WKDateTime::now());
    resolveHostDependency(job);
    // Whoever hands the job over ends its wait for a handler's rerun: the
    // events of this run must reach it (see processJobEvent).
    job->setRerunPending(false);
    int answer = agent->submitJob(job);
    switch (answer) {
        case 0:
            break;
        case 1:
            throw WKCommonException(1, 3);
        case 2:
            throw WKEngineException(2004, 3) << agentName;
        default:
            logMessage(kSource, 7, "%s: Exec Agent <%s>, Return code <%d>, not handling, ignoring",
                       kFn, agentName.c_str(), answer);
            break;
    }
    logMessage(kSource, 7, "%s::Finished...", kFn);
}

void WKFlowInstanceController::resolveHostDependency(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::submitToExecAgent";
    Ref<WKJob> definition = job->getJob();
    std::string other = definition != nullptr ? definition->getAttribute("HostDependent") : "";
    if (other.empty()) {
        logMessage(kSource, 10, "%s: HostDependent attribute not defined", kFn);
        return;
    }
    logMessage(kSource, 10, "%s: got HostDependent attribute %s", kFn, other.c_str());
    Ref<WKFlowInstance> self = holdOwner();
    if (self == nullptr) {
        return;
    }
    std::string qualified = std::to_string(self->getId()) + ":" + other;
    Ref<WKFlowInstance> top;
    WKFlowInstance* main = getMainFlowInstance();
    if (main != nullptr && main->refIfAlive()) {
        top = Ref<WKFlowInstance>(main);
        main->unref();
    }
    if (top == nullptr) {
        WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
        if (storage != nullptr) {
            storage->getFlowInstance(static_cast<int>(self->getId()), top);
        }
    }
    std::string host;
    bool found = false;
    if (top != nullptr) {
        Ref<WKFlowInstanceController> topController = top->getController();
        // The top of the tree comes before this controller in the lock order:
        // it is only tried, never waited for while this lock is held.
        if (topController == nullptr || topController.get() == this) {
            WKJobInstanceInfo* record = top->findJobInfoByNameRecursive(qualified);
            found = record != nullptr && record->m_jobInstance != nullptr;
            host = found ? record->m_jobInstance->getExecHost() : std::string();
        } else if (topController->tryLock()) {
            MutexGuard held(topController->m_lock, kAdoptLock);
            WKJobInstanceInfo* record = top->findJobInfoByNameRecursive(qualified);
            found = record != nullptr && record->m_jobInstance != nullptr;
            host = found ? record->m_jobInstance->getExecHost() : std::string();
        }
    }
    if (!found) {
        logMessage(kSource, 7, "%s: could not find HostDependent job %s", kFn, other.c_str());
    } else if (host.empty()) {
        logMessage(kSource, 7, "%s: fail to get exection host for HostDependent job %s", kFn,
                   other.c_str());
    } else {
        job->setExecHost(host);
        logMessage(kSource, 10, "%s: setting the execution host to %s", kFn, host.c_str());
    }
}

void WKFlowInstanceController::failForMissingAgent(const Ref<WKJobInstance>& job,
                                                   const std::string& agentName) {
    static const char* const kFn = "WKFlowInstanceController::submitToExecAgent";
    WKI18NMsg message(26131, 3);
    message << agentName;
    logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
    recordJobAction(job, message.getText(), WKUser());
    // The job's events go the way its subscription expects them.
    std::string type = jobEventGeneratorType(executionTypeOf(job));
    std::list<Ref<WKEvent>> events;
    WKNotSubmittedEvents::append(job->getName(), job->getIndexList(), type,
                                 WKNotSubmittedEvents::kSubmissionFailedExit, kFn, events);
    // The wait for a snapshot in progress is not made under the controller
    // lock: a pool thread waits and publishes.
    ThreadPool* pool = nullptr;
    try {
        pool = ThreadPool::getThreadPool();
    } catch (const WKCommonException&) {
        pool = nullptr;
    }
    if (pool != nullptr) {
        pool->addTask(new PublishAfterSnapshot(std::move(events), kFn));
    } else {
        PublishAfterSnapshot::publishAfterSnapshot(events, kFn);
    }
    throw WKCommonException(2, 3);
}

void WKFlowInstanceController::runJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::runJob";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    if (job->getState() == WKJobState::Killed) {
        return;
    }
    logMessage(kSource, 10, "WKFlowInstanceController::runJob: checking if on hold");
    if (job->isOnHold()) {
        logMessage(kSource, 10, "WKFlowInstanceController::runJob: job is on hold");
        throw WKEngineException(2031, 3) << job->getName() << job->getName();
    }
    job->reset();
    Ref<WKJob> definition = job->getJob();
    std::string jobName = definition != nullptr ? definition->getName() : std::string();
    WKJobInstanceInfo* record = nullptr;
    instance->forEachRecord(WKWorkItemInfo::Kind::kJob,
                            [&](const std::string& key, WKWorkItemInfo* item) {
                                if (stripFlowArrayIndex(key) != jobName) {
                                    return true;
                                }
                                if (item == nullptr) {
                                    throw WKEngineException(2002, 3) << key;
                                }
                                record = static_cast<WKJobInstanceInfo*>(item);
                                return false;
                            });
    if (record == nullptr) {
        throw WKEngineException(2002, 3) << jobName;
    }
    record->m_submitted = false;
    std::string name = job->getName();
    sendJobUpdate(job, name, WKKinds::kVyr, job->getState(), "", 0, "", 0, 0, 0);
    int state = instance->getState();
    if (state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended) {
        job->setState(WKJobState::WaitSuspended);
        sendJobUpdate(job, name, WKKinds::kVyr, job->getState(), "", 0, "", 0, 0, 0);
        return;
    }
    submitToExecAgent(name, job);
    record->m_submitted = true;
    job->setRerunPending(false);
}

void WKFlowInstanceController::waitForRerun(const Ref<WKJobInstance>& job, int state,
                                            bool runEnded) {
    MutexGuard guard(m_lock);
    const int running = job->getState();
    // A run whose end raised the exception (an underrun) still shows running
    // here: that end was held back from the instance, and is the handler's.
    if (!runEnded && (running == WKJobState::Running || running == WKJobState::RunSuspended) &&
        job->getJobId() > 0) {
        // The exception came while the job still runs (an overrun): this run
        // ends here, or two runs of it would go on side by side. Its end, when
        // the batch system reports it, is recorded as this run's. A handler
        // kills it, not a user: no user's action is recorded.
        if (getJobInfoByName(getShortName(job->getName())) != nullptr) {
            noteReplacedRun(job);
            job->setKilledForRerun(true);
            killJobInstance(job, nullptr);
        }
    }
    job->setState(state);
    job->setJobId(0);
    job->setRerunPending(true);
}

int WKFlowInstanceController::runJob(const std::string& name, const Ref<WKFlowInstance>& root,
                                     bool active, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::runJob";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return 0;
    }
    logMessage(kSource, 7, "%s: Entered ... <%s>", kFn, name.c_str());
    WKJobInstanceInfo* record = getJobInfoByName(name);
    if (record != nullptr && record->m_jobInstance != nullptr) {
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        int state = job->getState();
        if (state == WKJobState::Running || state == WKJobState::RunSuspended ||
            ((state == WKJobState::Waiting || state == WKJobState::WaitSuspended) &&
             record->m_submitted)) {
            logMessage(kSource, 7, "%s: Finished ...<%s> is already running", kFn, name.c_str());
            throw WKEngineException(2033, 3) << name;
        }
        if (state == WKJobState::Killed && !job->isCompleted()) {
            logMessage(kSource, 7, "%s: Finished ...<%s> is not finished", kFn, name.c_str());
            throw WKEngineException(2064, 3) << name;
        }
        if (job->isOnHold()) {
            logMessage(kSource, 10, "%s: job is on hold", kFn);
            throw WKEngineException(2031, 3) << name << name;
        }
        job->reset();
        job->setState(WKJobState::Waiting);
        job->setRunByHand(true);
        if (!active) {
            m_jobControl.m_subscriptionId = subscribeJobEvents(job->getName(), job);
            m_jobControl.m_rootFlowInstance = root;
        }
        logMessage(kSource, 10, "%s: got subscription id = %d", kFn,
                   m_jobControl.m_subscriptionId.load());
        recordJobAction(job, "User action: Run job", user);
        sendJobUpdate(job, job->getName(), WKKinds::kVyr, job->getState(), "", 0, "", 0, 0, 0);
        submitToExecAgent(job->getName(), job);
        record->m_submitted = true;
        if (active) {
            return 1;
        }
        instance->setManualRun(true);
        return m_jobControl.m_subscriptionId;
    }
    logMessage(kSource, 10, "%s: could not find pointer for <%s>", kFn, name.c_str());
    auto runBelow = [&](WKFlowInstance& child) -> int {
        int answer = child.runJob(name, root, active, user);
        if (answer <= 0) {
            return 0;
        }
        if (active) {
            return 1;
        }
        m_jobControl.m_subscriptionId = answer;
        m_jobControl.m_rootFlowInstance = root;
        logMessage(kSource, 10, "%s: successfully submitted job with subscribtion id <%d>", kFn,
                   answer);
        return answer;
    };
    int found = 0;
    NestedWalk how;
    how.namesKey = true;
    how.afterSubFlows = [] {
        logMessage(kSource, 10, "%s: for not find job in any of the subflows", kFn);
    };
    if (askNested(
            *instance,
            [&](WKFlowInstance& nested) {
                found = runBelow(nested);
                return found > 0;
            },
            how)) {
        return found;
    }
    return 0;
}

void WKFlowInstanceController::handOver(WKJobInstanceInfo& record) {
    const Ref<WKJobInstance>& job = record.m_jobInstance;
    try {
        submitToExecAgent(job->getName(), job);
        record.m_submitted = true;
    } catch (WKException& e) {
        e << job->getName();
        e.log();
    }
}

void WKFlowInstanceController::handOver(WKJobArrayInstanceInfo& record) {
    static const char* const kFn = "WKFlowInstanceController::handOver";
    const std::string name = record.itemName();
    bool handed = false;
    try {
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            // The submissions the run by hand did not make (the ranges an
            // earlier run left, beside those of the exited elements) and
            // those that reached the batch system are not handed over.
            if (submission == nullptr || !submission->isRunByHand() ||
                submission->getState() != WKJobState::Waiting || submission->getJobId() >= 1) {
                continue;
            }
            logMessage(kSource, 7, "%s: <%s> was run by hand and not submitted; submitting it", kFn,
                       submission->getName().c_str());
            submitToExecAgent(submission->getName(), submission);
            handed = true;
        }
    } catch (WKException& e) {
        e << name;
        e.log();
        return;
    }
    if (handed) {
        record.m_submitted = true;
    }
}

void WKFlowInstanceController::submitRunsByHand() {
    static const char* const kFn = "WKFlowInstanceController::submitRunsByHand";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    for (const WKWorkItemInfo::Kind kind :
         {WKWorkItemInfo::Kind::kJob, WKWorkItemInfo::Kind::kJobArray}) {
        instance->forEachRecord(kind, [&](const std::string&, WKWorkItemInfo* item) {
            if (item == nullptr || !item->hasItem()) {
                return true;
            }
            auto* array = kind == WKWorkItemInfo::Kind::kJobArray
                              ? static_cast<WKJobArrayInstanceInfo*>(item)
                              : nullptr;
            const Ref<WKJobInstance>& job =
                array != nullptr ? array->m_jobInstance
                                 : static_cast<WKJobInstanceInfo*>(item)->m_jobInstance;
            // A batch job the run made, whose New the replay has taken in,
            // leaves it Running; one whose New was not taken yet is found by
            // the agent through the submission's mark instead of submitted
            // again. An array is Running as soon as one of its submissions
            // is, while the others may still wait unsubmitted.
            const int state = job->getState();
            const bool waits =
                state == WKJobState::Waiting || (array != nullptr && state == WKJobState::Running);
            if (!job->isRunByHand() || !waits || item->handedOver() || job->getJobId() >= 1 ||
                job->isRerunPending() || job->isOnHold()) {
                return true;
            }
            if (array != nullptr) {
                handOver(*array);
                return true;
            }
            logMessage(kSource, 7, "%s: <%s> was run by hand and not submitted; submitting it", kFn,
                       job->getName().c_str());
            handOver(*static_cast<WKJobInstanceInfo*>(item));
            return true;
        });
    }
    NestedWalk how;
    how.skipsMissingItem = true;
    how.requiresElements = false;
    (void)askNested(
        *instance,
        [](WKFlowInstance& nested) {
            Ref<WKFlowInstanceController> controller = nested.getController();
            if (controller != nullptr) {
                controller->submitRunsByHand();
            }
            return false;
        },
        how);
}

void WKFlowInstanceController::submitReadyJobs(bool leaveDone) {
    static const char* const kFn = "WKFlowInstanceController::submitReadyJobs";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    instance->forEachRecord(
        WKWorkItemInfo::Kind::kJob, [&](const std::string& key, WKWorkItemInfo* item) {
            if (item == nullptr || !item->hasItem()) {
                // The jobs after it are left as they are.
                WKI18NMsg message(26128, 3);
                message << key;
                logMessage(kSource, 3, "WKFlowInstanceController: %s", message.getText().c_str());
                return false;
            }
            auto* record = static_cast<WKJobInstanceInfo*>(item);
            const Ref<WKJobInstance>& job = record->m_jobInstance;
            if (WKKinds::has(executionTypeOf(job), WKKinds::kLinkJob) ||
                (leaveDone && job->getState() == WKJobState::Done)) {
                return true;
            }
            bool ready = isReadyToSubmit(record->m_pEvents.get(), record->m_CombineType);
            if (ready && !record->m_submitted) {
                handOver(*record);
            } else if (!ready && record->m_submitted) {
                record->m_submitted = false;
                job->setState(WKJobState::Waiting);
            }
            return true;
        });
}
