// Reruns and manual runs. An instance still in the table is rerun in place by
// its controller; a completed one is read back from storage, entered in the
// tables again under its flow's name and started on the calling service
// thread, or queued behind the active instance of its exclusive flow. A job
// or job array of a completed instance runs by hand while the instance sits
// among the ended ones, so that it completes again once the item has ended;
// the job or job array an instance ended Exit or Killed with reruns the
// instance from it.
#include <syslog.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"

namespace {
const char* const kSource = "WKFlowManager";
const char* const kNotAllowedRerun = "%s: <%s> is not allowed to rerun flow id <%ld>";

// An instance whose completion has begun is let go of before it is rerun:
// rerun in place, the completion would go on and cut the new run short.
// Waits at most about 30 s, without the table lock the completion needs.
bool waitWhileCompleting(WKFlowManager& manager, long id) {
    for (int wait = 0; wait < 3000; ++wait) {
        Ref<WKFlowInstance> active = manager.findInstance(id);
        if (active == nullptr || !active->getCompleteFlag()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Request codes of the access check.
enum RequestCode : int { kRerun = 16, kRunItem = 17 };

bool isFinishedState(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

bool rerunFromPendingJobs() {
    bool fromPending = false;
    (void)WKSettings::QN_FLOW_RERUN_FROM_PENDING_JOBS.read(fromPending);
    return fromPending;
}

Ref<WKFlowInstance> readStored(long id) {
    Ref<WKFlowInstance> instance;
    try {
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(static_cast<int>(id),
                                                                             instance);
    } catch (const WKStorageException&) {
        instance = nullptr;
    }
    return instance;
}
}  // namespace

// ---- Rerun. ----

void WKFlowManager::rerunFlowInstance(const WKUser& user, long id, const std::string& variables,
                                      bool startPointsOnly) {
    static const char* const kFn = "WKFlowManager::rerunFlowInstance";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered: flow id <%ld>", kFn, id);
    Ref<WKFlowInstance> instance;
    bool queued = false;
    {
        lockTableSettled(id, kFn);
        MutexGuard guard(m_tableLock, kAdoptLock);
        instance = findInstance(id);
        if (instance != nullptr) {
            if (instance->isManualRun()) {
                logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> is running a job by hand",
                           kFn, id);
                throw WKEngineException(2062, LOG_ERR) << id;
            }
            rerunActiveFlowInstance(user, id, variables, startPointsOnly);
            return;
        }
        instance = readStored(id);
        if (instance == nullptr) {
            logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> not found in storage", kFn, id);
            throw WKEngineException(2015, LOG_ERR) << id;
        }
        if (!allowed(instance, user, kRerun)) {
            logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, kFn, user.getName().c_str(), id);
            throw WKCommonException(7, LOG_ERR);
        }
        const int state = instance->getState();
        if (!isFinishedState(state)) {
            logMessage(kSource, LOG_DEBUG1, "%s: flow id <%ld> does not have exit state <%d>", kFn,
                       id, state);
            throw WKEngineException(2016, LOG_ERR) << id;
        }
        // The duplicate check comes before the first change: a refused rerun
        // leaves the instance finished, its file and its cache entry as they were.
        takeBackCompleted(instance, kFn);
        try {
            if (!variables.empty()) {
                (void)instance->setupUserVariables(variables);
            }
            instance->setUserVariables(variables);
            if (!instance->resetExitElements(startPointsOnly)) {
                if (startPointsOnly) {
                    throw WKEngineException(2059, LOG_ERR);
                }
                if (!rerunFromPendingJobs()) {
                    throw WKEngineException(2060, LOG_ERR);
                }
            }
        } catch (...) {
            (void)removeFromFlowList(instance);
            throw;
        }
        logFlowHistory(instance, "Rerun flow instance", "", user);
        instance->recover(false);
        instance->setState(WKFlowState::Waiting);
        instance->setStartTime(WKDateTime::now());
        instance->beginRun();
        instance->setFinishTime(WKDateTime());
        // Cleared before the store: a start after a crash reads the rerun's
        // marks, not those of the run that ended, and mails the rerun's end.
        if (instance->isMainFlow()) {
            instance->setStartMailSent(false);
            instance->setEndMailSent(false);
        }
        leaveFinishedCache(id, kFn);
        (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
        (void)addToList(id, instance);
        instance->evaluateSubFlows();
        queued = queueBehindExclusive(instance, kFn);
    }
    if (queued) {
        return;
    }
    instance->start();
}

void WKFlowManager::rerunActiveFlowInstance(const WKUser& user, long id,
                                            const std::string& variables, bool startPointsOnly) {
    static const char* const kFn = "WKFlowManager::rerunActiveFlowInstance";
    Ref<WKFlowInstance> instance;
    {
        MutexGuard guard(m_tableLock);
        instance = findInstance(id);
        if (instance == nullptr) {
            logMessage(kSource, LOG_DEBUG, "%s: active flow instance <%ld> not found", kFn, id);
            throw WKEngineException(2015, LOG_ERR) << id;
        }
        if (!allowed(instance, user, kRerun)) {
            logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, kFn, user.getName().c_str(), id);
            throw WKCommonException(7, LOG_ERR);
        }
        const int state = instance->getState();
        if (!isFinishedState(state) && state != WKFlowState::Running) {
            logMessage(kSource, LOG_DEBUG1, "%s: flow id <%ld> does not have exit state <%d>", kFn,
                       id, state);
            throw WKEngineException(2016, LOG_ERR) << id;
        }
        bool wasEnded = false;
        {
            MutexGuard ended(m_endedLock);
            wasEnded = m_endedFlows.erase(id) != 0;
        }
        if (instance->isDraft()) {
            const WKDateTime now = WKDateTime::now();
            instance->setLastUpdateTime(now);
            logMessage(kSource, LOG_DEBUG2, "%s: updated instance id [%ld] lastDateTime to %s", kFn,
                       id, now.toString().c_str());
        }
        tellEndBeforeItsRerun(instance);
        logFlowHistory(instance, "Rerun flow instance", "", user);
        // Still under the table lock: no completion can judge the instance
        // between its leaving the ended ones and its new start.
        try {
            instance->rerunActiveFlowInstance(variables, startPointsOnly);
        } catch (...) {
            // A refused rerun leaves the ended instance to be completed.
            if (wasEnded) {
                (void)addToEndedFlows(instance);
            }
            throw;
        }
    }
}

// ---- Manual runs. ----

int WKFlowManager::runJobInstance(const WKUser& user, const std::string& item) {
    return runItem(user, item, false, false);
}

int WKFlowManager::runJobArrayInstance(const WKUser& user, const std::string& item,
                                       bool runExitedElements) {
    return runItem(user, item, true, runExitedElements);
}

int WKFlowManager::runItem(const WKUser& user, const std::string& item, bool jobArray,
                           bool runExitedElements) {
    const char* const kFn =
        jobArray ? "WKFlowManager::runJobArrayInstance" : "WKFlowManager::runJobInstance";
    logMessage(kSource, LOG_DEBUG, "%s: Entered: ... <%s>", kFn, item.c_str());
    const std::string full = item;
    std::string name = item;
    const long id = requestedInstanceId(name);
    int goneOn = 0;
    if (goOnFromFailedItem(user, id, full, name, jobArray, runExitedElements, goneOn)) {
        return goneOn;
    }
    lockTableSettled(id, kFn);
    MutexGuard guard(m_tableLock, kAdoptLock);
    Ref<WKFlowInstance> instance = findInstance(id);
    const bool wasActive = instance != nullptr;
    if (wasActive) {
        if (instance->isManualRun()) {
            logMessage(kSource, LOG_DEBUG,
                       "%s: flow instance <%ld> is still active <%s> already manually running a "
                       "job",
                       kFn, id, name.c_str());
            throw WKEngineException(2039, LOG_ERR) << name << id;
        }
        const bool rerunPending = instance->rerunSet();
        if (isFinishedState(instance->getState()) && rerunPending) {
            logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> <%s> will be rerun", kFn, id,
                       name.c_str());
            throw WKEngineException(2029, LOG_ERR) << name << id;
        }
        if (instance->isAllCompleted(false) && instance->isFinished() && !rerunPending) {
            logMessage(kSource, jobArray ? LOG_DEBUG : LOG_ERR,
                       "%s: flow instance <%ld> is still being cleaned up  <%s>", kFn, id,
                       name.c_str());
            throw WKEngineException(2063, LOG_ERR) << name;
        }
    } else {
        instance = readStored(id);
        if (instance == nullptr) {
            logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> not found in storage", kFn, id);
            throw WKEngineException(2015, LOG_ERR) << id;
        }
    }
    if (isExclusive(instance)) {
        logMessage(kSource, LOG_DEBUG2, "%s: Instance of exclusive flow", kFn);
        if (hasActiveInstance(instance)) {
            logMessage(kSource, LOG_DEBUG,
                       "%s: Active instances of exclusive flow exist, can not rerun job", kFn);
            throw WKEngineException(2042, LOG_ERR);
        }
    }
    const WKWorkItemInfo::Kind kind =
        jobArray ? WKWorkItemInfo::Kind::kJobArray : WKWorkItemInfo::Kind::kJob;
    if (!jobArray && instance->findJobInfoByNameRecursive(full) == nullptr) {
        logMessage(kSource, LOG_DEBUG, "%s: failed to find <%s>", kFn, full.c_str());
        requireKind(*instance, full, kind);
        throw WKEngineException(2025, LOG_ERR) << name << id << "runJobInstance";
    }
    if (!allowed(instance, user, kRunItem)) {
        logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, kFn, user.getName().c_str(), id);
        return kItemAccessDenied;
    }
    if (!wasActive) {
        // The duplicate check comes before the first change, as in a rerun.
        takeBackCompleted(instance, kFn);
        instance->setCompleteFlag(false);
        if (!addToList(id, instance)) {
            logCatalogue(26151, LOG_WARNING, kFn, id);
        }
        if (!addToEndedFlows(instance)) {
            logMessage(kSource, LOG_DEBUG, "%s: failed to add flow into the ended list", kFn);
            (void)removeFromList(id);
            (void)removeFromFlowList(instance);
            throw WKEngineException(2014, LOG_ERR) << id;
        }
        logMessage(kSource, LOG_DEBUG3, "%s: running job <%s>", kFn, name.c_str());
    }
    // A completed instance leaves its finished file and cache entry only for
    // a run that was taken; a refused one, by answer or exception, hands it
    // straight back to the finished ones, still under the table lock.
    struct GiveBack {
        WKFlowManager& manager;
        Ref<WKFlowInstance> taken;
        ~GiveBack() {
            if (taken != nullptr) {
                manager.giveBackTaken(taken);
            }
        }
    } giveBack{*this, wasActive ? Ref<WKFlowInstance>() : instance};
    const int done = jobArray
                         ? instance->runJobArray(name, instance, wasActive, runExitedElements, user)
                         : instance->runJob(name, instance, wasActive, user);
    if (done == 0) {
        return refusedItem(*instance, full, kind);
    }
    giveBack.taken = nullptr;
    if (!wasActive) {
        leaveFinishedCache(id, kFn);
        // Set before the instance is stored: a start after a stop follows
        // the run on instead of running the items that wait for it.
        instance->setManualRun(true);
    }
    // Stored before the answer, in an active instance too: the agent's queue
    // is not, and a start after a crash hands over the run by hand that the
    // file tells of.
    (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
    return kItemDone;
}

bool WKFlowManager::goOnFromFailedItem(const WKUser& user, long id, const std::string& full,
                                       const std::string& name, bool jobArray,
                                       bool runExitedElements, int& answer) {
    const char* const kFn =
        jobArray ? "WKFlowManager::runJobArrayInstance" : "WKFlowManager::runJobInstance";
    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance == nullptr) {
        instance = readStored(id);
    }
    if (instance == nullptr || instance->isManualRun() ||
        (instance->getState() != WKFlowState::Exit &&
         instance->getState() != WKFlowState::Killed)) {
        return false;
    }
    Ref<WKJobInstance> item;
    if (jobArray) {
        WKJobArrayInstanceInfo* record = instance->findJobArrayInfoByNameRecursive(full);
        item = record != nullptr ? record->m_jobInstance : Ref<WKJobInstance>();
    } else {
        WKJobInstanceInfo* record = instance->findJobInfoByNameRecursive(full);
        item = record != nullptr ? record->m_jobInstance : Ref<WKJobInstance>();
    }
    if (item == nullptr || !item->isCompleted() ||
        (item->getState() != WKJobState::Exit && item->getState() != WKJobState::Killed)) {
        return false;
    }
    if (!allowed(instance, user, kRunItem)) {
        logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, kFn, user.getName().c_str(), id);
        answer = kItemAccessDenied;
        return true;
    }
    // The item the instance ended with runs again as the start of the
    // instance's rerun: run alone, its Done would leave the instance ended
    // and the items that wait for it waiting for ever. Now they run once it
    // is Done, and the instance ends again as its items do. A job array
    // runs again whole, or only its exited elements when those are asked
    // for.
    const std::string flow = flowNameOf(instance);
    logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> goes on from <%s>", kFn, id,
               name.c_str());
    // The history tells of the user's run of the item, as a run alone does.
    WKFlowInstanceController::recordJobAction(item, "User action: Run job", user);
    setJobAsRerunStartPoint(user, id, name.substr(flow.size() + 1), jobArray, runExitedElements, {},
                            {});
    rerunFlowInstance(user, id, std::string(), true);
    answer = kItemDone;
    return true;
}

// ---- Shared steps. ----

void WKFlowManager::lockTableSettled(long id, const char* operation) {
    // A completion under way ends by taking the instance out of the table;
    // the wait for it runs without the lock, which the completion needs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!waitWhileCompleting(*this, id)) {
            break;
        }
        m_tableLock.lock();
        Ref<WKFlowInstance> found = findInstance(id);
        if (found == nullptr || !found->getCompleteFlag()) {
            return;
        }
        m_tableLock.unlock();
    }
    logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> is still being completed", operation,
               id);
    throw WKEngineException(2016, LOG_ERR) << id;
}

void WKFlowManager::takeBackCompleted(const Ref<WKFlowInstance>& instance, const char* operation) {
    const long id = instance->getId();
    if (addToFlowList(instance) != 0) {
        logCatalogue(26161, LOG_ERR, operation, id);
        throw WKEngineException(2018, LOG_ERR) << id;
    }
}

void WKFlowManager::giveBackTaken(const Ref<WKFlowInstance>& instance) {
    // Undoes takeBackCompleted and what followed it: nothing else was changed
    // yet, the copy read from the file is let go and the finished one stays.
    {
        MutexGuard ended(m_endedLock);
        (void)m_endedFlows.erase(instance->getId());
    }
    (void)removeFromList(instance->getId());
    (void)removeFromFlowList(instance);
    instance->setCompleteFlag(true);
}

void WKFlowManager::leaveFinishedCache(long id, const char* operation) {
    // Without an instance manager there is no cache: the stored file, which
    // is rewritten, is the instance's only record.
    if (!WKInstanceManager::exists()) {
        logMessage(kSource, LOG_DEBUG1, "%s: no finished-instance cache entry for <%ld> to remove",
                   operation, id);
        return;
    }
    (void)WKInstanceManager::getInstanceManager()->removeFromCache(id);
}

bool WKFlowManager::queueBehindExclusive(const Ref<WKFlowInstance>& instance,
                                         const char* operation) {
    if (!isExclusive(instance)) {
        return false;
    }
    logMessage(kSource, LOG_DEBUG2, "%s: Instance of exclusive flow", operation);
    MutexGuard guard(m_tableLock);
    MutexGuard exclusive(m_exclusiveLock);
    const std::string name = flowNameOf(instance);
    if (!hasActiveInstance(instance) && m_exclusiveQueue.count(name) == 0) {
        return false;
    }
    logMessage(kSource, LOG_DEBUG2, "%s: Active instances of exclusive flow, adding to queue",
               operation);
    m_exclusiveQueue[name].push_back(instance);
    return true;
}
