// Killing the instance or any of its work items: the jobs go to their
// execution agents, one call per agent, and are marked Killed; sub-flows and
// flow arrays are killed through their own instances.
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayElementInfo.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// A record that lost its job: catalogue message 26181, then 2005.
[[noreturn]] void missingJob(const char* operation, int line) {
    WKI18NMsg message(26181, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation, line, message.getText().c_str());
    throw WKEngineException(2005, 3);
}

// A record that lost its sub-flow: catalogue message 26179, then 2007.
[[noreturn]] void missingSubFlow(const char* operation, int line) {
    WKI18NMsg message(26179, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation, line, message.getText().c_str());
    throw WKEngineException(2007, 3);
}

// Neither finished, nor held, nor a Waiting job that never went to its agent.
bool isKillable(const Ref<WKJobInstance>& job, bool submitted) {
    int state = job->getState();
    return !WKFlowInstanceController::isJobStateFinished(state) && !job->isOnHold() &&
           !(state == WKJobState::Waiting && !submitted);
}

// The elements of a killed array: one that runs is Killed until its end is
// reported. One that has not started (or waits again) does not run: with its
// submission killed it never will, and nothing may report an end of it (a
// local array's element waiting for a place was never handed to the
// monitor), so it ends Exit now, with status 0, as the batch system ends an
// element killed while it waits. An end reported of it later changes
// nothing.
void markElementsKilled(WKJobArrayInstanceInfo* record) {
    const WKDateTime now = WKDateTime::now();
    for (auto& entry : record->m_mElements) {
        WKJobArrayElementInfo& element = entry.second;
        const int state = element.m_state;
        if (WKFlowInstanceController::isJobStateFinished(state)) {
            continue;
        }
        if (state == WKJobState::Running || state == WKJobState::RunSuspended) {
            element.m_state = WKJobState::Killed;
        } else {
            element.m_state = WKJobState::Exit;
            element.m_finishTime = now;
        }
    }
}

bool awaitsElementEnd(const WKJobArrayInstanceInfo& record) {
    for (const auto& entry : record.m_mElements) {
        if (entry.second.m_state == WKJobState::Killed) {
            return true;
        }
    }
    return false;
}

// What a kill by name says as it searches the levels below.
struct SearchTexts {
    const char* inSubFlow;
    const char* inElement;
    const char* notFound;
};

// Kill by name: this instance's own item first, then every sub-flow in key
// order, then the elements of every flow array in index order; the first
// that kills it ends the search.
using Forward = bool (WKFlowInstance::*)(const std::string&, const WKUser&);

bool searchNested(WKFlowInstance& instance, const std::string& name, const WKUser& user,
                  const char* operation, Forward forward, const SearchTexts& texts) {
    // A record without its sub-flow or flow array has nothing to kill.
    WKFlowInstanceController::NestedWalk how;
    how.skipsMissingItem = true;
    const char* found = texts.inSubFlow;
    how.afterSubFlows = [&found, &texts] { found = texts.inElement; };
    if (WKFlowInstanceController::askNested(
            instance, [&](WKFlowInstance& nested) { return (nested.*forward)(name, user); }, how)) {
        logMessage(kSource, 10, found, operation);
        return true;
    }
    logMessage(kSource, 9, texts.notFound, operation);
    return false;
}

// What the kill by name of each kind says, and how it asks the instances
// below.
struct KillByName {
    const char* operation;
    bool traceEntered;
    Forward forward;
    SearchTexts texts;
};

const KillByName kKillByName[WKWorkItemInfo::kKinds] = {
    {"WKFlowInstanceController::killJob",
     true,
     &WKFlowInstance::killJob,
     {"%s: successfully killed job in subflow", "%s: sucessfully killed job in flow array element",
      "%s: for not find job in any of the subflows"}},
    {"WKFlowInstanceController::searchAndKillJobArray",
     false,
     &WKFlowInstance::killJobArray,
     {"%s: successfully killed job array in subflow",
      "%s: sucessfully killed job array in flow array element",
      "%s: for not find job array in any of the subflows"}},
    {"WKFlowInstanceController::killSubflow",
     false,
     &WKFlowInstance::killSubflow,
     {"%s: successfully killed subflow in subflow",
      "%s: sucessfully killed subflow in flow array element",
      "%s: for not find subflow in any of the subflows"}},
    {"WKFlowInstanceController::killFlowArray",
     false,
     &WKFlowInstance::killFlowArray,
     {"%s: successfully killed flow array in subflow",
      "%s: sucessfully killed flow array in flow array element",
      "%s: for not find flow array in any of the subflows"}},
};

Ref<WKFlowInstance> subFlowOf(WKWorkItemInfo& record) {
    return static_cast<WKSubFlowInstanceInfo&>(record).m_flowInstance;
}

Ref<WKFlowArrayInstance> flowArrayOf(WKWorkItemInfo& record) {
    return static_cast<WKFlowArrayInstanceInfo&>(record).m_flowArrayInstance;
}

// The kill of a sub-flow or flow array along with its instance: one still
// Waiting has nothing running to stop.
template <class Item>
void killFlowItem(const char* operation, const char* word, const Ref<Item>& item,
                  const WKUser& user, bool internal) {
    if (item->getState() == WKFlowState::Waiting) {
        logMessage(kSource, 8, "%s: %s %s in waiting state, needn't kill...", operation, word,
                   item->getName().c_str());
        return;
    }
    item->kill(user, internal);
}

void recordKill(const char* action, const Ref<WKFlowInstance>& subFlow, const WKUser& user) {
    WKFlowInstanceController::recordFlowAction(action, subFlow, user);
}

void recordKill(const char* action, const Ref<WKFlowArrayInstance>& array, const WKUser& user) {
    WKFlowInstanceController::recordFlowArrayAction(action, array, user);
}

// The kill of a sub-flow or flow array by a user: one Waiting or already
// Killed is left alone; whether it was killed.
template <class Item>
bool killFlowItemByUser(const char* operation, const char* word, const char* action,
                        const Ref<Item>& item, const WKUser& user) {
    int state = item->getState();
    if (state == WKFlowState::Waiting || state == WKFlowState::Killed) {
        logMessage(kSource, 8, "%s: %s %s in waiting state, needn't kill...", operation, word,
                   item->getName().c_str());
        return false;
    }
    recordKill(action, item, user);
    item->kill(user, true);
    return true;
}

}  // namespace

void WKFlowInstanceController::kill(const WKUser& user, bool internal) {
    static const char* const kFn = "WKFlowInstanceController::kill";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    if (!internal) {
        recordFlowAction("Kill flow", instance, user);
    }
    killItems(user, internal);
    if (instance->isFinished()) {
        // The items were still stopped; the instance keeps the end it has.
        logMessage(kSource, 9,
                   "WKFlowInstanceController::kill: try to kill a finished instance, return");
        return;
    }
    instance->setState(WKFlowState::Killed);
    instance->setFinishTime(WKDateTime::now());
    instance->setStatusCode(1);
    recordFinishedFlow(instance);
    if (!internal) {
        setRerun(false);
        // Publishes the instance's end for the flows that wait for it.
        evaluateFlow(kFn, __LINE__);
    }
    sendFlowStateUpdate();
}

void WKFlowInstanceController::killItems(const WKUser& user, bool internal) {
    // Each kind keeps its own name in the log, as operators know it.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::killJobs", "WKFlowInstanceController::killJobArrays",
        "WKFlowInstanceController::killSubFlows", "WKFlowInstanceController::killFlowArrays"};
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return;
    }
    // The killable jobs are gathered by agent and go, one call per agent,
    // once every job record has been looked at and before the job arrays.
    AgentJobList agents;
    auto visit = [&](WKWorkItemInfo::Kind kind, const std::string&, WKWorkItemInfo* record) {
        const char* const kFn = kNames[static_cast<int>(kind)];
        if (record == nullptr) {
            throw WKEngineException(2002, 3);
        }
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob: {
                auto* job = static_cast<WKJobInstanceInfo*>(record);
                if (job->m_jobInstance == nullptr) {
                    missingJob(kFn, __LINE__);
                }
                if (isKillable(job->m_jobInstance, job->m_submitted)) {
                    addToAgentJobList(job->m_jobInstance, agents);
                }
                return;
            }
            case WKWorkItemInfo::Kind::kJobArray:
                (void)killItem(record, user);
                return;
            case WKWorkItemInfo::Kind::kSubFlow:
                if (!record->hasItem()) {
                    missingSubFlow(kFn, __LINE__);
                }
                killFlowItem(kFn, "Flow", subFlowOf(*record), user, internal);
                return;
            case WKWorkItemInfo::Kind::kFlowArray:
                if (!record->hasItem()) {
                    throw WKEngineException(2007, 3);
                }
                killFlowItem(kFn, "Flow array", flowArrayOf(*record), user, internal);
                return;
        }
    };
    walkItems(*instance, visit, [&](WKWorkItemInfo::Kind kind) {
        if (kind == WKWorkItemInfo::Kind::kJobArray) {
            for (const auto& agent : agents) {
                killJobHelper(agent.first, agent.second, true);
            }
        }
    });
}

// The kill of one item on a user's word, by its kind; whether it was
// killed. Each kind keeps its own name in the log.
class WKFlowInstanceController::ItemKill final : public WKWorkItemVisitor {
  public:
    ItemKill(WKFlowInstanceController& controller, const WKUser& user)
        : m_controller(controller), m_user(user) {}

    bool killed() const { return m_killed; }

    void visit(WKJobInstanceInfo& record) override {
        static const char* const kFn = "WKFlowInstanceController::killJobInfo";
        if (record.m_jobInstance == nullptr) {
            return;
        }
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        int state = job->getState();
        if (state == WKJobState::Waiting) {
            logMessage(kSource, 9, "%s: job is in waiting state", kFn);
            return;
        }
        if (isJobStateFinished(state)) {
            return;
        }
        recordJobAction(job, "User action: Kill job", m_user);
        m_controller.killJobHelper(job->getJob()->getAgentName(), {job}, false);
        m_killed = true;
    }

    void visit(WKJobArrayInstanceInfo& record) override {
        static const char* const kFn = "WKFlowInstanceController::killJobArray";
        MutexGuard guard(m_controller.m_lock);
        const Ref<WKJobInstance>& array = record.m_jobInstance;
        if (array == nullptr) {
            missingJob(kFn, __LINE__);
        }
        if (!isKillable(array, record.m_submitted)) {
            return;
        }
        recordJobAction(array, "User action: Kill job array", m_user);
        AgentJobList agents;
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            if (submission == nullptr) {
                missingJob(kFn, __LINE__);
            }
            addToAgentJobList(submission, agents);
        }
        markElementsKilled(&record);
        for (const auto& agent : agents) {
            m_controller.killJobHelper(agent.first, agent.second, true);
        }
        array->setState(WKJobState::Killed);
        m_controller.sendJobUpdate(array, array->getName(), WKKinds::kJobArray, WKJobState::Killed,
                                   std::string(), array->getCPUUsage(),
                                   array->getFinishTime().toString(), array->getJobId(),
                                   array->getStatusCode(), 0);
        // With no element left running no element's end comes to end the
        // array. A rerun that kills the array takes it over instead.
        if (!array->isKilledForRerun()) {
            m_controller.evaluateJobArray(record, false, kFn, __LINE__);
        }
        m_killed = true;
    }

    void visit(WKSubFlowInstanceInfo& record) override {
        static const char* const kFn = "WKFlowInstanceController::killSubFlowInfo";
        if (!record.hasItem()) {
            missingSubFlow(kFn, __LINE__);
        }
        m_killed =
            killFlowItemByUser(kFn, "Flow", "User action: Kill subflow", subFlowOf(record), m_user);
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        static const char* const kFn = "WKFlowInstanceController::killFlowArrayInfo";
        if (!record.hasItem()) {
            throw WKEngineException(2007, 3);
        }
        m_killed = killFlowItemByUser(kFn, "Flow array", "User action: Kill flow array",
                                      flowArrayOf(record), m_user);
    }

  private:
    WKFlowInstanceController& m_controller;
    const WKUser& m_user;
    bool m_killed = false;
};

bool WKFlowInstanceController::killItem(WKWorkItemInfo* record, const WKUser& user) {
    if (record == nullptr) {
        return false;
    }
    ItemKill kill(*this, user);
    record->accept(kill);
    return kill.killed();
}

void WKFlowInstanceController::killJobInstance(const Ref<WKJobInstance>& job,
                                               WKJobArrayInstanceInfo* record) {
    MutexGuard guard(m_lock);
    if (job == nullptr || isJobStateFinished(job->getState())) {
        return;
    }
    if (record != nullptr) {
        markElementsKilled(record);
    }
    killJobHelper(job->getJob()->getAgentName(), {job}, true);
    if (record != nullptr && record->m_jobInstance != nullptr &&
        !record->m_jobInstance->isKilledForRerun()) {
        evaluateJobArray(*record, false, "WKFlowInstanceController::killJobInstance", __LINE__);
    }
}

void WKFlowInstanceController::resumeKilledJobArrays() {
    static const char* const kFn = "WKFlowInstanceController::resumeKilledJobArrays";
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return;
    }
    instance->forEachRecord(
        WKWorkItemInfo::Kind::kJobArray, [&](const std::string&, WKWorkItemInfo* item) {
            auto* record = static_cast<WKJobArrayInstanceInfo*>(item);
            if (record == nullptr || record->m_jobInstance == nullptr) {
                return true;
            }
            const Ref<WKJobInstance>& array = record->m_jobInstance;
            if (array->getState() != WKJobState::Killed || array->isKilledForRerun()) {
                return true;
            }
            // Stored by a daemon that did not end the elements that had not
            // started.
            markElementsKilled(record);
            if (awaitsElementEnd(*record)) {
                // The stop may have come before the agent passed the kill on:
                // the elements would run to their ends.
                logMessage(kSource, 7, "%s: <%s> was killed before the stop; killed again", kFn,
                           array->getName().c_str());
                AgentJobList agents;
                for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                    if (submission != nullptr) {
                        addToAgentJobList(submission, agents);
                    }
                }
                for (const auto& agent : agents) {
                    WKExecutionAgentBase* executor =
                        WKExecutionAgentBase::getExecutionAgent(agent.first);
                    if (executor == nullptr) {
                        continue;
                    }
                    try {
                        (void)executor->killJobs(agent.second);
                    } catch (WKException& e) {
                        e << array->getName();
                        e.log();
                    }
                }
            }
            evaluateJobArray(*record, false, kFn, __LINE__);
            return true;
        });
}

void WKFlowInstanceController::killJobHelper(const std::string& agentName,
                                             const std::list<Ref<WKJobInstance>>& jobs, bool flag) {
    static const char* const kFn = "WKFlowInstanceController::killJobHelper";
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(agentName);
    if (agent == nullptr) {
        // Nobody can stop these jobs: they keep their states, and the other
        // agents' jobs are still killed.
        WKI18NMsg message(26131, 3);
        message << agentName;
        logMessage(kSource, 3, "%s: %s.", kFn, message.getText().c_str());
        return;
    }
    int code = agent->killJobs(jobs);
    if (code == 1) {
        throw WKCommonException(1, 3);
    }
    if (code == 2) {
        throw WKEngineException(2004, 3) << agentName;
    }
    if (code != 0) {
        logMessage(kSource, 7, "%s: Exec Agent <%s>, Return code <%d>, not handling, ignoring", kFn,
                   agentName.c_str(), code);
    }
    for (const Ref<WKJobInstance>& job : jobs) {
        if (!flag &&
            (job->getState() == WKJobState::Waiting || isJobStateFinished(job->getState()))) {
            logMessage(kSource, 9, "%s: job is in waiting state", kFn);
            break;
        }
        recordJobAction(job, "Kill job", WKUser());
        bool arrayPart = job->hasIndexList();
        bool submitted = false;
        if (arrayPart) {
            WKJobArrayInstanceInfo* record = getJobArrayInfoByName(job->getJob()->getName());
            if (record == nullptr) {
                throw WKEngineException(2002, 3);
            }
            submitted = record->m_submitted;
        } else {
            WKJobInstanceInfo* record = getJobInfoByName(getShortName(job->getName()));
            if (record == nullptr) {
                throw WKEngineException(2002, 3);
            }
            submitted = record->m_submitted;
        }
        std::string type = job->getJob()->getExecutionType();
        if (WKKinds::has(type, WKKinds::kMonitored) && submitted) {
            // These agents report the end of what they stopped themselves.
            continue;
        }
        // Until the batch system reports the end of the killed job, it may
        // still run: no description of how it ended yet.
        job->setCompletionDescription(std::string());
        job->setState(WKJobState::Killed);
        job->setStatusCode(1);
        job->setFinishTime(WKDateTime::now());
        std::string objectName = job->getName();
        if (arrayPart && objectName.find('%') != std::string::npos && objectName.size() >= 2) {
            objectName.erase(objectName.size() - 2);
        }
        sendJobUpdate(job, objectName, arrayPart ? std::string(WKKinds::kJobArray) : agentName,
                      WKJobState::Killed, std::string(), job->getCPUUsage(),
                      job->getFinishTime().toString(), job->getJobId(), job->getStatusCode(), 0);
    }
}

void WKFlowInstanceController::addToAgentJobList(const Ref<WKJobInstance>& job,
                                                 AgentJobList& list) {
    list[job->getJob()->getAgentName()].push_back(job);
}

void WKFlowInstanceController::recordFlowArrayAction(const std::string& action,
                                                     const Ref<WKFlowArrayInstance>& array,
                                                     const WKUser& user) {
    if (array == nullptr) {
        return;
    }
    std::string userName = user.getName().empty() ? array->getOwner() : user.getName();
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::FLOW, userName, array->getName(), action, ""));
}

bool WKFlowInstanceController::killByName(WKWorkItemInfo::Kind kind, const std::string& name,
                                          const WKUser& user) {
    const KillByName& texts = kKillByName[static_cast<int>(kind)];
    const char* const kFn = texts.operation;
    MutexGuard guard(m_lock);
    if (texts.traceEntered) {
        logMessage(kSource, 7, "%s: Entered ... <%s>", kFn, name.c_str());
    }
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    WKWorkItemInfo* record = getInfoByName(kind, name);
    if (record != nullptr) {
        return killItem(record, user);
    }
    logMessage(kSource, 10, "%s: could not find pointer for <%s>", kFn, name.c_str());
    return searchNested(*instance, name, user, kFn, texts.forward, texts.texts);
}
