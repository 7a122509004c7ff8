// Suspending and resuming the instance and its work items. Both walk the
// items as the kill does (jobs, job arrays, sub-flows, flow arrays) and hand
// the jobs to their execution agents grouped by agent, one call per agent;
// they differ only in the direction of every state change, so each step is
// written once and given the direction.
#include <list>
#include <map>
#include <string>

#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "history/WKHistoryRecord.h"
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

using JobList = std::list<Ref<WKJobInstance>>;
}  // namespace

// One direction of the change. Suspend: Waiting 3 to 4, Running 5 to 6;
// resume the other way.
struct WKFlowInstanceController::SuspendDirection {
    const char* name;
    const char* jobAction;
    int waiting;
    int waitingAfter;
    int running;
    int runningAfter;
    bool suspending;

    // The state a job (or an element record) takes; others stay.
    int next(int state) const {
        if (state == waiting) {
            return waitingAfter;
        }
        if (state == running) {
            return runningAfter;
        }
        return state;
    }
};

namespace {
using Direction = WKFlowInstanceController::SuspendDirection;

const Direction kSuspend = {"suspend",
                            "Suspend job",
                            WKJobState::Waiting,
                            WKJobState::WaitSuspended,
                            WKJobState::Running,
                            WKJobState::RunSuspended,
                            true};
const Direction kResume = {"resume",
                           "Resume job",
                           WKJobState::WaitSuspended,
                           WKJobState::Waiting,
                           WKJobState::RunSuspended,
                           WKJobState::Running,
                           false};

std::string qualified(const Direction& direction, const char* step) {
    return std::string("WKFlowInstanceController::") + direction.name + step;
}

std::string executionType(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

[[noreturn]] void throwMissingRecord() {
    throw WKEngineException(2002, 3);
}

// A record without its job instance (or a job array without an element job).
[[noreturn]] void throwMissingJob(const std::string& operation, int line) {
    WKI18NMsg message(26181, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation.c_str(), line, message.getText().c_str());
    throw WKEngineException(2005, 3);
}

[[noreturn]] void throwMissingFlow(const std::string& operation, int line) {
    WKI18NMsg message(26179, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation.c_str(), line, message.getText().c_str());
    throw WKEngineException(2007, 3);
}

// A sub-flow or a flow array: the item changes in its own controller.
template <class Item>
void changeFlowItem(const Direction& direction, const Ref<Item>& item, const WKUser& user) {
    if (direction.suspending) {
        item->suspend(user);
    } else {
        item->resume(user);
    }
}

bool isFlowFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}
}  // namespace

// ---- The instance. ----

void WKFlowInstanceController::suspend(const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::suspend";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    int state = instance->getState();
    if (state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: flow already suspended, exit");
        return;
    }
    if (isFlowFinished(state)) {
        logMessage(kSource, 9,
                   "WKFlowInstanceController::suspend: tried to suspend a finished instance, exit");
        return;
    }
    recordFlowAction("Suspend flow", instance, user);
    suspendJobs(user);
    suspendJobArrays(user);
    changeFlowItems(kSuspend, user);
    if (state == WKFlowState::Waiting) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: state change to WaitSuspended");
        instance->setState(WKFlowState::WaitSuspended);
    } else if (state == WKFlowState::Running) {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: state change to Suspended");
        instance->setState(WKFlowState::Suspended);
    } else {
        logMessage(kSource, 9, "WKFlowInstanceController::suspend: no state change");
    }
    sendFlowStateUpdate();
}

void WKFlowInstanceController::resume(const WKUser& user) {
    static const char* const kFinished =
        "WKFlowInstanceController::resume: tried to resume a finished instance, exit";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kFinished);
        throw WKEngineException(2038, 3);
    }
    if (instance->isFinished()) {
        logMessage(kSource, 9, kFinished);
        return;
    }
    recordFlowAction("Resume flow", instance, user);
    resumeJobs(user);
    resumeJobArrays(user);
    changeFlowItems(kResume, user);
    int state = instance->getState();
    if (state == WKFlowState::Suspended) {
        instance->setState(WKFlowState::Running);
    } else if (state == WKFlowState::WaitSuspended) {
        instance->setState(WKFlowState::Waiting);
    }
    sendFlowStateUpdate();
}

// ---- Jobs. ----

void WKFlowInstanceController::suspendJobs(const WKUser& user) {
    changeJobs(kSuspend, user);
}

void WKFlowInstanceController::resumeJobs(const WKUser& user) {
    changeJobs(kResume, user);
}

void WKFlowInstanceController::changeJobs(const SuspendDirection& direction, const WKUser& user) {
    const std::string operation = qualified(direction, "Jobs");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    AgentJobList agents;
    for (auto& entry : instance->getJobMap()) {
        WKJobInstanceInfo* record = entry.second.get();
        if (record == nullptr) {
            throwMissingRecord();
        }
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        if (job == nullptr) {
            throwMissingJob(operation, __LINE__);
        }
        int state = job->getState();
        if (isJobStateFinished(state) || job->isOnHold()) {
            continue;
        }
        std::string type = executionType(job);
        if (direction.suspending && type == "local" && state != WKJobState::Waiting &&
            job->getJob()->getAttribute("DisableSuspend") == "Yes") {
            // The job runs on; the history says why under the caller's name.
            recordJobAction(job, direction.jobAction, WKUser());
            WKHistoryLogBase::getHistoryLog()->logHistory(WKHistoryRecord(
                WKHistoryRecord::JOB, user.toString(), job->getName(), "Unable to suspend job",
                "Reason: Disable suspension for this job selected in the Job Definition."));
            continue;
        }
        if (state == direction.waiting && !record->m_submitted) {
            // Never handed to its agent: only its mark changes.
            recordJobAction(job, direction.jobAction, user);
            job->setState(direction.waitingAfter);
            sendJobUpdate(job, job->getName(), type, direction.waitingAfter, "", job->getCPUUsage(),
                          job->getFinishTime().toString(), job->getJobId(), job->getStatusCode(),
                          0);
            continue;
        }
        addToAgentJobList(job, agents);
    }
    for (const auto& agent : agents) {
        changeJobsByAgent(direction, agent.first, agent.second, user);
    }
}

// ---- Job arrays. ----

void WKFlowInstanceController::suspendJobArrays(const WKUser& user) {
    changeJobArrays(kSuspend, user);
}

void WKFlowInstanceController::resumeJobArrays(const WKUser& user) {
    changeJobArrays(kResume, user);
}

void WKFlowInstanceController::changeJobArrays(const SuspendDirection& direction,
                                               const WKUser& user) {
    const std::string operation = qualified(direction, "JobArrays");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    for (auto& entry : instance->getJobArrayMap()) {
        WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr) {
            throwMissingRecord();
        }
        const Ref<WKJobInstance>& array = record->m_jobInstance;
        if (array == nullptr) {
            throwMissingJob(operation, __LINE__);
        }
        int state = array->getState();
        if (isJobStateFinished(state) || array->isOnHold()) {
            continue;
        }
        if (state == direction.waiting && !record->m_submitted) {
            recordJobAction(array, direction.jobAction, user);
            array->setState(direction.waitingAfter);
            sendJobUpdate(array, array->getName(), "jobarray", direction.waitingAfter, "",
                          array->getCPUUsage(), array->getFinishTime().toString(),
                          array->getJobId(), array->getStatusCode(), 0);
            continue;
        }
        // Each array's element jobs go to their agents in calls of their own.
        AgentJobList agents;
        for (const Ref<WKJobInstance>& element : record->m_rangeJobInstances) {
            if (element == nullptr) {
                throwMissingJob(operation, __LINE__);
            }
            addToAgentJobList(element, agents);
        }
        for (auto& element : record->m_mElements) {
            element.second.m_state = direction.next(element.second.m_state);
        }
        for (const auto& agent : agents) {
            changeJobsByAgent(direction, agent.first, agent.second, user);
        }
        int after = direction.next(array->getState());
        array->setState(after);
        sendJobUpdate(array, array->getName(), "jobarray", after, "", array->getCPUUsage(),
                      array->getFinishTime().toString(), array->getJobId(), array->getStatusCode(),
                      0);
    }
}

// ---- The agents. ----

void WKFlowInstanceController::suspendJobHelper(const std::string& agent, const JobList& jobs,
                                                const WKUser& user) {
    changeJobsByAgent(kSuspend, agent, jobs, user);
}

void WKFlowInstanceController::resumeJobHelper(const std::string& agent, const JobList& jobs,
                                               const WKUser& user) {
    changeJobsByAgent(kResume, agent, jobs, user);
}

void WKFlowInstanceController::changeJobsByAgent(const SuspendDirection& direction,
                                                 const std::string& agentName, const JobList& jobs,
                                                 const WKUser& user) {
    const std::string operation = qualified(direction, "JobHelper");
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(agentName);
    if (agent == nullptr) {
        // Those jobs keep their states; the other agents are still called.
        WKI18NMsg message(26352, 3);
        message << agentName;
        logMessage(kSource, 3, "%s: %s.", operation.c_str(), message.getText().c_str());
        return;
    }
    int code = direction.suspending ? agent->suspendJobs(jobs) : agent->resumeJobs(jobs);
    if (code == 1) {
        throw WKCommonException(1, 3);
    }
    if (code == 2) {
        throw WKEngineException(2004, 3) << agentName;
    }
    if (code != 0) {
        logMessage(kSource, 7, "%s: Exec Agent <%s>, Return code <%d>, not handling, ignoring",
                   operation.c_str(), agentName.c_str(), code);
    }
    for (const Ref<WKJobInstance>& job : jobs) {
        bool ofArray = job->hasIndexList();
        bool submitted = false;
        if (ofArray) {
            WKJobArrayInstanceInfo* record = getJobArrayInfoByName(job->getJob()->getName());
            if (record == nullptr) {
                throwMissingRecord();
            }
            submitted = record->m_submitted;
        } else {
            WKJobInstanceInfo* record = getJobInfoByName(getShortName(job->getName()));
            if (record == nullptr) {
                throwMissingRecord();
            }
            submitted = record->m_submitted;
        }
        std::string type = executionType(job);
        if (direction.suspending && submitted && (type == "local" || type == "otherbatch")) {
            continue;
        }
        recordJobAction(job, direction.jobAction, user);
        int after = direction.next(job->getState());
        job->setState(after);
        std::string objectName = job->getName();
        if (ofArray && objectName.size() >= 2) {
            objectName.resize(objectName.size() - 2);
        }
        sendJobUpdate(job, objectName, ofArray ? "jobarray" : agentName, after, "",
                      job->getCPUUsage(), job->getFinishTime().toString(), job->getJobId(),
                      job->getStatusCode(), 0);
    }
}

// ---- Sub-flows and flow arrays: each suspends or resumes in its own
// controller, which refuses by its own tests. ----

void WKFlowInstanceController::changeFlowItems(const SuspendDirection& direction,
                                               const WKUser& user) {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    // Sub-flows then flow arrays, in the walk's order; each changes in its
    // own controller.
    walkItems(*instance, [&](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
        if (kind != WKWorkItemInfo::Kind::kSubFlow && kind != WKWorkItemInfo::Kind::kFlowArray) {
            return;
        }
        if (record == nullptr) {
            throwMissingRecord();
        }
        if (!record->hasItem()) {
            throwMissingFlow(
                qualified(direction,
                          kind == WKWorkItemInfo::Kind::kSubFlow ? "SubFlows" : "FlowArrays"),
                __LINE__);
        }
        if (kind == WKWorkItemInfo::Kind::kSubFlow) {
            changeFlowItem(
                direction,
                Ref<WKFlowInstance>(static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance),
                user);
        } else {
            changeFlowItem(direction,
                           Ref<WKFlowArrayInstance>(
                               static_cast<WKFlowArrayInstanceInfo*>(record)->m_flowArrayInstance),
                           user);
        }
    });
}
