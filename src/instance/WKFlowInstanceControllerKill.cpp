// Killing the instance or any of its work items: the jobs go to their
// execution agents, one call per agent, and are marked Killed; sub-flows and
// flow arrays are killed through their own instances.
#include "common/WKDateTime.h"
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

template <class Record>
Record* required(const std::unique_ptr<Record>& record) {
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    return record.get();
}

// Neither finished, nor held, nor a Waiting job that never went to its agent.
bool isKillable(const Ref<WKJobInstance>& job, bool submitted) {
    int state = job->getState();
    return !WKFlowInstanceController::isJobStateFinished(state) && !job->isOnHold() &&
           !(state == WKJobState::Waiting && !submitted);
}

void markElementsKilled(WKJobArrayInstanceInfo* record) {
    for (auto& entry : record->m_mElements) {
        if (!WKFlowInstanceController::isJobStateFinished(entry.second.m_state)) {
            entry.second.m_state = WKJobState::Killed;
        }
    }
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
template <class Record, class Lookup, class PerRecord, class Forward>
bool killByName(WKFlowInstanceController& controller, WKFlowInstance& instance,
                const std::string& name, const WKUser& user, const char* operation, Lookup lookup,
                PerRecord perRecord, Forward forward, const SearchTexts& texts) {
    Record* record = (controller.*lookup)(name);
    if (record != nullptr) {
        return (controller.*perRecord)(record, user);
    }
    logMessage(kSource, 10, "%s: could not find pointer for <%s>", operation, name.c_str());
    for (auto& entry : instance.getSubFlowMap()) {
        WKSubFlowInstanceInfo* subFlow = required(entry.second);
        if (subFlow->m_flowInstance != nullptr &&
            ((*subFlow->m_flowInstance).*forward)(name, user)) {
            logMessage(kSource, 10, texts.inSubFlow, operation);
            return true;
        }
    }
    for (auto& entry : instance.getFlowArrayMap()) {
        WKFlowArrayInstanceInfo* arrayRecord = required(entry.second);
        const Ref<WKFlowArrayInstance>& array = arrayRecord->m_flowArrayInstance;
        if (array == nullptr || !array->hasElements()) {
            continue;
        }
        for (int64_t index = array->getFirstIndex(); index > 0 && index <= array->getLastIndex();
             ++index) {
            Ref<WKFlowInstance> element = array->getElement(index);
            if (element == nullptr) {
                throw WKEngineException(2002, 3);
            }
            if (((*element).*forward)(name, user)) {
                logMessage(kSource, 10, texts.inElement, operation);
                return true;
            }
        }
    }
    logMessage(kSource, 9, texts.notFound, operation);
    return false;
}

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
                killJobArray(static_cast<WKJobArrayInstanceInfo*>(record), user);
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

bool WKFlowInstanceController::killItem(WKWorkItemInfo* record, const WKUser& user) {
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::killJobInfo", "WKFlowInstanceController::killJobArray",
        "WKFlowInstanceController::killSubFlowInfo", "WKFlowInstanceController::killFlowArrayInfo"};
    if (record == nullptr) {
        return false;
    }
    const char* const kFn = kNames[static_cast<int>(record->kind())];
    switch (record->kind()) {
        case WKWorkItemInfo::Kind::kJob:
            return killJobInfo(static_cast<WKJobInstanceInfo*>(record), user);
        case WKWorkItemInfo::Kind::kJobArray:
            return killJobArray(static_cast<WKJobArrayInstanceInfo*>(record), user);
        case WKWorkItemInfo::Kind::kSubFlow:
            if (!record->hasItem()) {
                missingSubFlow(kFn, __LINE__);
            }
            return killFlowItemByUser(kFn, "Flow", "User action: Kill subflow", subFlowOf(*record),
                                      user);
        case WKWorkItemInfo::Kind::kFlowArray:
            if (!record->hasItem()) {
                throw WKEngineException(2007, 3);
            }
            return killFlowItemByUser(kFn, "Flow array", "User action: Kill flow array",
                                      flowArrayOf(*record), user);
    }
    return false;
}

bool WKFlowInstanceController::killJobArray(WKJobArrayInstanceInfo* record, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::killJobArray";
    MutexGuard guard(m_lock);
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKJobInstance>& array = record->m_jobInstance;
    if (array == nullptr) {
        missingJob(kFn, __LINE__);
    }
    if (!isKillable(array, record->m_submitted)) {
        return false;
    }
    recordJobAction(array, "User action: Kill job array", user);
    AgentJobList agents;
    for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
        if (submission == nullptr) {
            missingJob(kFn, __LINE__);
        }
        addToAgentJobList(submission, agents);
    }
    markElementsKilled(record);
    for (const auto& agent : agents) {
        killJobHelper(agent.first, agent.second, true);
    }
    array->setState(WKJobState::Killed);
    sendJobUpdate(array, array->getName(), "jobarray", WKJobState::Killed, std::string(),
                  array->getCPUUsage(), array->getFinishTime().toString(), array->getJobId(),
                  array->getStatusCode(), 0);
    return true;
}

bool WKFlowInstanceController::killJobInfo(WKJobInstanceInfo* record, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::killJobInfo";
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return false;
    }
    const Ref<WKJobInstance>& job = record->m_jobInstance;
    int state = job->getState();
    if (state == WKJobState::Waiting) {
        logMessage(kSource, 9, "%s: job is in waiting state", kFn);
        return false;
    }
    if (isJobStateFinished(state)) {
        return false;
    }
    recordJobAction(job, "User action: Kill job", user);
    killJobHelper(job->getJob()->getAgentName(), {job}, false);
    return true;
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
        if ((type == "local" || type == "otherbatch") && submitted) {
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
        sendJobUpdate(job, objectName, arrayPart ? std::string("jobarray") : agentName,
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

bool WKFlowInstanceController::killJob(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::killJob";
    MutexGuard guard(m_lock);
    logMessage(kSource, 7, "%s: Entered ... <%s>", kFn, name.c_str());
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    return killByName<WKJobInstanceInfo>(
        *this, *instance, name, user, kFn, &WKFlowInstanceController::getJobInfoByName,
        &WKFlowInstanceController::killJobInfo, &WKFlowInstance::killJob,
        {"%s: successfully killed job in subflow",
         "%s: sucessfully killed job in flow array element",
         "%s: for not find job in any of the subflows"});
}

bool WKFlowInstanceController::searchAndKillJobArray(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::searchAndKillJobArray";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    return killByName<WKJobArrayInstanceInfo>(
        *this, *instance, name, user, kFn, &WKFlowInstanceController::getJobArrayInfoByName,
        &WKFlowInstanceController::killJobArray, &WKFlowInstance::killJobArray,
        {"%s: successfully killed job array in subflow",
         "%s: sucessfully killed job array in flow array element",
         "%s: for not find job array in any of the subflows"});
}

bool WKFlowInstanceController::killSubflow(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::killSubflow";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    return killByName<WKSubFlowInstanceInfo>(
        *this, *instance, name, user, kFn, &WKFlowInstanceController::getSubFlowInfoByName,
        &WKFlowInstanceController::killItem, &WKFlowInstance::killSubflow,
        {"%s: successfully killed subflow in subflow",
         "%s: sucessfully killed subflow in flow array element",
         "%s: for not find subflow in any of the subflows"});
}

bool WKFlowInstanceController::killFlowArray(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::killFlowArray";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    return killByName<WKFlowArrayInstanceInfo>(
        *this, *instance, name, user, kFn, &WKFlowInstanceController::getFlowArrayInfoByName,
        &WKFlowInstanceController::killItem, &WKFlowInstance::killFlowArray,
        {"%s: successfully killed flow array in subflow",
         "%s: sucessfully killed flow array in flow array element",
         "%s: for not find flow array in any of the subflows"});
}
