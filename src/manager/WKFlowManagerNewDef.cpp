// A rerun with a new definition, and the refresh that only puts the new
// definition in place. The new definition is read and prepared as a draft,
// an instance of it takes the old instance's identity, and the old
// instance's controller takes the new work items over; a completed instance
// comes back from the finished ones as in a plain rerun.
#include <syslog.h>

#include <exception>
#include <string>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKXMLStringSource.h"
#include "manager/WKFlowManager.h"

namespace {
const char* const kSource = "WKFlowManager";

// Request code of the access check of a rerun.
constexpr int kRerun = 16;
}  // namespace

void WKFlowManager::rerunFlowInstanceWithNewDef(const WKUser& user, const std::string& document,
                                                long id, const std::string& variables,
                                                bool startPointsOnly, bool refresh) {
    static const char* const kFn = "WKFlowManager::rerunFlowInstanceWithNewDef";
    const std::string label = refresh ? "Refresh" : "Rerun";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered: Attempting to %s <%ld>", kFn, label.c_str(), id);
    // The whole change under the table lock, as a plain rerun: a completion
    // judges the instance before or after it, never in between.
    lockTableSettled(id, kFn);
    MutexGuard table(m_tableLock, kAdoptLock);
    Ref<WKFlowInstance> instance = findInstance(id);
    const bool active = instance != nullptr;
    if (!active) {
        logMessage(kSource, LOG_DEBUG, "%s: active flow instance <%ld> not found", kFn, id);
        try {
            WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(
                static_cast<int>(id), instance);
        } catch (const WKStorageException&) {
            instance = nullptr;
        }
        if (instance == nullptr) {
            throw WKEngineException(2015, LOG_ERR) << id;
        }
    }
    if (!allowed(instance, user, kRerun)) {
        logMessage(kSource, LOG_DEBUG, "%s: <%s> is not allowed to rerun flow id <%ld>", kFn,
                   user.getName().c_str(), id);
        throw WKCommonException(7, LOG_ERR);
    }
    // The duplicate check of a returning instance comes before its first
    // change: a refused rerun leaves it finished, its file and cache entry as
    // they were.
    if (!active) {
        takeBackCompleted(instance, kFn);
    }
    bool changed = false;
    bool wasEnded = false;
    try {
        {
            MutexGuard ended(m_endedLock);
            wasEnded = m_endedFlows.erase(id) != 0;
        }
        Ref<WKFlow> flow = parseNewDefinition(user, document);
        if (flow == nullptr) {
            throw WKEngineException(2069, LOG_ERR) << id;
        }
        // A definition of another flow gives no instance of this one: taken
        // over, the instance would run under the other flow's name and its
        // own flow's definition would be removed in its place.
        if (flow->getName() != flowNameOf(instance)) {
            logMessage(kSource, LOG_DEBUG, "%s: the definition of <%s> is not one of <%s>", kFn,
                       flow->getName().c_str(), flowNameOf(instance).c_str());
            throw WKEngineException(2069, LOG_ERR) << id;
        }
        flow->save(true);
        Ref<WKFlowInstance> replacement = WKFlowInstance::create(flow);
        if (replacement == nullptr) {
            throw WKEngineException(2069, LOG_ERR) << id;
        }
        replacement->adoptIdentity(*instance);
        instance->setMainFlowInstance(instance.get());
        changed = instance->updateDefinition(flow, replacement);
        instance->setMainFlowInstance(instance.get());
        if (!variables.empty()) {
            (void)instance->setupUserVariables(variables);
        }
        (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
        instance->setDefinitionUpdated(true);
        const WKDateTime now = WKDateTime::now();
        instance->setLastUpdateTime(now);
        logMessage(kSource, LOG_DEBUG2, "%s: updated instance id [%ld] lastDateTime to %s", kFn, id,
                   now.toString().c_str());
        if (!refresh) {
            if (active) {
                std::string reason;
                if (!instance->canRerun(startPointsOnly, reason)) {
                    throw WKEngineException(2058, LOG_ERR) << id << reason;
                }
            }
            if (!instance->resetExitElements(startPointsOnly)) {
                throw WKEngineException(startPointsOnly ? 2059 : 2060, LOG_ERR);
            }
            if (active) {
                instance->setRerunRecursively(true);
            }
        }
        instance->recover(active);
        instance->setCompleteFlag(false);
        instance->setManualRun(false);
        if (!refresh) {
            instance->setState(WKFlowState::Waiting);
            instance->setStartTime(WKDateTime::now());
            instance->setFinishTime(WKDateTime());
        }
    } catch (...) {
        if (!active) {
            (void)removeFromFlowList(instance);
        } else if (wasEnded) {
            // A refused rerun leaves the ended instance to be completed.
            (void)addToEndedFlows(instance);
        }
        throw;
    }
    if (!active) {
        leaveFinishedCache(id, kFn);
        (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
        (void)addToList(id, instance);
    }
    bool ended = false;
    if (refresh) {
        if (instance->isAllCompleted(false) && instance->isFinished()) {
            ended = addToEndedFlows(instance);
        } else {
            instance->start();
        }
    } else {
        if (!active && queueBehindExclusive(instance, kFn)) {
            return;
        }
        instance->start();
        if (active) {
            instance->setRerunRecursively(false);
        }
    }
    instance->evaluateSubFlows();
    logFlowHistory(instance, label + " flow instance with new definition", "", user);
    if (ended && changed) {
        throw WKEngineException(2074, LOG_INFO);
    }
}

Ref<WKFlow> WKFlowManager::parseNewDefinition(const WKUser& user, const std::string& document) {
    Ref<WKFlow> flow;
    WKXMLStringSource source(&document);
    source.CreateFlow("temp", flow);
    if (flow == nullptr) {
        return nullptr;
    }
    WKUser caller = user;
    flow->prepare(&caller, true);
    Ref<WKFlow> result;
    try {
        if (flow->checkDynamicFlows(false)) {
            result = WKFlow::clone(*flow);
            result->expandDynamicFlows();
            result->propagateEnvVars();
            result->propagateWorkingDir();
            result->propagateOutputFileAttributes();
            result->verify();
        } else {
            result = flow;
        }
    } catch (const WKException& e) {
        e.log();
    } catch (const std::exception& e) {
        logCatalogue(26032, LOG_WARNING, "WKFlowInstanceController::updateDefinition()",
                     std::string(e.what()));
    }
    return result;
}
