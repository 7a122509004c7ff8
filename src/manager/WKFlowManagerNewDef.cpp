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

// A draft (a definition run without being published) is the instance's
// own: once the instance keeps another definition, the draft goes. A
// published version stays stored for the scheduler, its other instances and
// its version history. A draft that cannot be let go only stays stored: the
// instance runs on the new definition whatever became of the old one.
void letDraftGo(const Ref<WKFlow>& previous, const Ref<WKFlow>& current) {
    if (previous == nullptr || previous == current || !previous->isDraft()) {
        return;
    }
    try {
        previous->remove();
    } catch (const WKException& e) {
        e.log();
    }
}

// A refused rerun of a completed instance drops the copy read from its file,
// with what the merge registered for the copy and the draft saved for it:
// the stored instance keeps its file and its own definition.
void dropRefusedCopy(const Ref<WKFlowInstance>& copy, bool merged, const Ref<WKFlow>& draft) {
    try {
        if (merged) {
            copy->cleanup(true);
        }
    } catch (const WKException& e) {
        e.log();
    }
    try {
        if (draft != nullptr) {
            draft->remove();
        }
    } catch (const WKException& e) {
        e.log();
    }
}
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
    bool merged = false;
    Ref<WKFlow> draft;
    Ref<WKFlow> previous = instance->getFlow();
    try {
        {
            MutexGuard ended(m_endedLock);
            wasEnded = m_endedFlows.erase(id) != 0;
        }
        if (active && !refresh) {
            tellEndBeforeItsRerun(instance);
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
        draft = flow;
        Ref<WKFlowInstance> replacement = WKFlowInstance::create(flow);
        if (replacement == nullptr) {
            throw WKEngineException(2069, LOG_ERR) << id;
        }
        replacement->adoptIdentity(*instance);
        instance->setMainFlowInstance(instance.get());
        merged = true;
        // An ended instance's merge submits nothing, lest a refused rerun
        // run anything; a refresh, which nothing refuses from here on, goes
        // on with the jobs that did not end Done.
        instance->setResumesOnMerge(refresh);
        changed = instance->updateDefinition(flow, replacement);
        instance->setResumesOnMerge(false);
        instance->setMainFlowInstance(instance.get());
        // An active instance runs on the new definition from here on,
        // whatever follows; a completed one only once it is taken back.
        if (active) {
            letDraftGo(previous, flow);
        }
        if (!variables.empty()) {
            (void)instance->setupUserVariables(variables);
        }
        // A completed instance is a copy read from its file, which is
        // written once the rerun has been taken (below): a refused rerun
        // leaves the file, and what readers and a restart see, as it was.
        if (active) {
            (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
        }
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
            instance->beginRun();
            instance->setFinishTime(WKDateTime());
            // A rerun mails its start and end as a rerun on the definition it
            // had does; cleared before the store, so that a crash keeps them.
            if (instance->isMainFlow()) {
                instance->setStartMailSent(false);
                instance->setEndMailSent(false);
            }
        }
    } catch (...) {
        if (!active) {
            dropRefusedCopy(instance, merged, draft);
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
        // Only now is the completed instance on the new definition.
        letDraftGo(previous, draft);
    } else {
        // Reset, as a completed one is before it is taken back: written only
        // with its new definition, a crash would leave the run that ended,
        // and the next start would end it again as it had.
        try {
            (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
        } catch (const WKException& e) {
            // A later write stores it; the rerun goes on meanwhile.
            e.log();
        }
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
