// A changed flow definition for a running instance: the instance keeps its
// identity, its history and the runs of the items both definitions have,
// takes what the new definition says of them, loses (killed) the items the
// new one no longer has and adopts the items only the new one has.
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// A copy of the definition, or catalogue message 26135 and WKCommonException 2.
Ref<WKEventDef> copyOf(const Ref<WKEventDef>& definition, const char* operation) {
    Ref<WKEventDef> copy = definition != nullptr ? definition->clone() : Ref<WKEventDef>();
    if (copy == nullptr) {
        WKI18NMsg message(26135, 3);
        logMessage(kSource, 3, "%s: %s", operation, message.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return copy;
}

bool sameEvent(const WKEventState& a, const WKEventState& b) {
    return a.m_eventDef != nullptr && b.m_eventDef != nullptr &&
           a.m_eventDef->getGeneratorType() == b.m_eventDef->getGeneratorType() &&
           a.m_eventDef->equals(b.m_eventDef.get());
}

std::string textOf(const Ref<WKEventDef>& definition) {
    return definition != nullptr ? definition->toString() : std::string();
}

// Logs message 26128 for a record without its item; the merge of that kind
// stops there.
bool missing(const std::string& name) {
    WKI18NMsg message(26128, 3);
    message << name;
    logMessage(kSource, 3, "WKFlowInstanceController: %s", message.getText().c_str());
    return true;
}

// Every awaited event of every item of the new tree can be copied; checked
// before the running instance is touched.
void checkCopies(WKFlowInstance& fresh, const char* operation) {
    auto check = [operation](const WKEventStateListPtr& events) {
        if (events == nullptr) {
            return;
        }
        for (const WKEventState& state : *events) {
            (void)copyOf(state.m_eventDef, operation);
        }
    };
    for (auto& entry : fresh.getJobMap()) {
        if (entry.second != nullptr) {
            check(entry.second->m_pEvents);
        }
    }
    for (auto& entry : fresh.getJobArrayMap()) {
        if (entry.second != nullptr) {
            check(entry.second->m_pEvents);
        }
    }
    for (auto& entry : fresh.getSubFlowMap()) {
        if (entry.second != nullptr) {
            check(entry.second->m_pEvents);
            if (entry.second->m_flowInstance != nullptr) {
                checkCopies(*entry.second->m_flowInstance, operation);
            }
        }
    }
    for (auto& entry : fresh.getFlowArrayMap()) {
        if (entry.second != nullptr) {
            check(entry.second->m_pEvents);
        }
    }
}

// The generator registered as "flowarray_except" when it is the flow array
// exception generator; otherwise none.
Ref<WKFlowArrayExceptionEventGenerator> flowArrayExceptions() {
    return WKGeneratorLookup::ofClass<WKFlowArrayExceptionEventGenerator>("flowarray_except");
}

// The element list of a start point a test definition asks for.
std::list<std::string> startPointElements(const std::string& attribute) {
    std::list<std::string> elements;
    if (attribute == "ALL" || attribute == "FAILED") {
        elements.push_back(attribute);
    } else {
        WKUtils::parseArrayElements(attribute, elements);
    }
    return elements;
}

// The hold a new job definition asks for: "OnHoldForTest" or "OnHold" "Yes"
// holds, "OnHoldForTest" "No" releases, anything else leaves it.
void applyHold(const Ref<WKJobInstance>& job, const Ref<WKJob>& definition) {
    if (definition == nullptr) {
        return;
    }
    const std::string forTest = definition->getAttribute("OnHoldForTest");
    if (forTest == "Yes" || definition->getAttribute("OnHold") == "Yes") {
        job->hold();
    } else if (forTest == "No") {
        job->release();
    }
}

// The instance's maps are keyed by the item's name without the instance id.
std::string keyOf(const std::string& name, bool stripIndexes) {
    std::string key = WKTerminalNodeCompletionCriteria::stripPrefix(name);
    return stripIndexes ? stripFlowArrayIndex(key) : key;
}
}  // namespace

template <class Map>
void WKFlowInstanceController::removeItems(WKWorkItemInfo::Kind kind, Map& records,
                                           const std::vector<std::string>& removed,
                                           const char* kFn) {
    for (const std::string& name : removed) {
        auto found = records.find(name);
        if (found == records.end()) {
            logMessage(kSource, 7, "%s: Trying to delete [%s] but it wasn't found.", kFn,
                       name.c_str());
            continue;
        }
        cleanupItem(kind, found->second.get(), true, true);
        deleteEventList(std::move(found->second->m_pEvents));
        records.erase(found);
    }
}

bool WKFlowInstanceController::updateDefinition(const Ref<WKFlow>& flow,
                                                const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateDefinition";
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    if (fresh == nullptr) {
        return false;
    }
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    logMessage(kSource, 8, "%s: Entering...", kFn);
    // What can refuse the merge is asked before the first change, so that a
    // refusal leaves the instance as it was, on its old definition.
    checkCopies(*fresh, kFn);
    for (auto& entry : fresh->getJobArrayMap()) {
        if (entry.second != nullptr && entry.second->m_jobInstance != nullptr &&
            findJobArrayInfoByNameRecursive(entry.second->m_jobInstance->getName()) == nullptr) {
            (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>(
                "jobarray", "WKFlowInstanceController::updateJobArrayInfo", __LINE__);
            break;
        }
    }
    Ref<WKFlow> old = instance->getFlow();
    instance->setFlow(flow);
    instance->setFlowTag(fresh->getFlowTag());
    instance->setHasTerminalNode(fresh->hasTerminalNode());
    instance->setFlowWorkDir(fresh->getFlowWorkDir());
    instance->setInputData(fresh->getInputData());
    instance->setOutputData(fresh->getOutputData());
    bool added = updateJobInfo(fresh);
    added = updateJobArrayInfo(fresh) || added;
    added = updateSubFlowInfo(fresh) || added;
    added = updateFlowArrayInfo(fresh) || added;
    m_itemIndex.invalidate();
    submitReadyJobs();
    // Only now: had the merge failed, the instance would still run on it.
    // Only a draft (a definition run without being published) was the
    // instance's own; a published version stays stored for the scheduler, its
    // other instances and its version history.
    if (old != nullptr && old != flow && old->isDraft()) {
        old->remove();
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
    return added;
}

void WKFlowInstanceController::updateEventList(WKEventStateListPtr& running,
                                               const WKEventStateList* fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateEventList";
    m_itemIndex.invalidate();
    if (running == nullptr && fresh == nullptr) {
        logMessage(kSource, 10, "%s: Event are null for both old and new definition", kFn);
        return;
    }
    WKEventStateList removed;
    WKEventStateList added;
    if (running == nullptr) {
        logMessage(kSource, 10,
                   "%s: Old events list is null, adding new events from new definition.", kFn);
        running = std::make_unique<WKEventStateList>();
        for (const WKEventState& state : *fresh) {
            added.emplace_back(copyOf(state.m_eventDef, kFn));
        }
    } else if (fresh == nullptr) {
        logMessage(kSource, 10, "%s: New events list is null, remove all events in old list.", kFn);
        removed.splice(removed.end(), *running);
    } else {
        for (auto it = running->begin(); it != running->end();) {
            bool kept = false;
            for (const WKEventState& candidate : *fresh) {
                kept = kept || sameEvent(*it, candidate);
            }
            auto next = std::next(it);
            if (kept) {
                logMessage(kSource, 7, "%s: keep event %s", kFn, textOf(it->m_eventDef).c_str());
            } else {
                logMessage(kSource, 7, "%s: delete event %s", kFn, textOf(it->m_eventDef).c_str());
                removed.splice(removed.end(), *running, it);
            }
            it = next;
        }
        for (const WKEventState& candidate : *fresh) {
            bool known = false;
            for (const WKEventState& state : *running) {
                known = known || sameEvent(state, candidate);
            }
            if (!known) {
                logMessage(kSource, 7, "%s: add event %s", kFn,
                           textOf(candidate.m_eventDef).c_str());
                added.emplace_back(copyOf(candidate.m_eventDef, kFn));
            }
        }
    }
    for (const WKEventState& state : removed) {
        logMessage(kSource, 10, "%s: remove old event %s", kFn, textOf(state.m_eventDef).c_str());
    }
    unregisterEvents(&removed);
    subscribeDependencyEvents(&added);
    running->splice(running->end(), added);
}

bool WKFlowInstanceController::updateJobInfo(const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateJobInfo";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    Ref<WKJobExceptionEventGenerator> jobExceptions =
        WKGeneratorLookup::ofClass<WKJobExceptionEventGenerator>("job_except");
    std::vector<std::string> removed;
    for (auto& entry : instance->getJobMap()) {
        WKJobInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            missing(entry.first);
            return false;
        }
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        WKJobInstanceInfo* replacement = fresh->findJobInfoByNameRecursive(job->getName());
        if (replacement == nullptr || replacement->m_jobInstance == nullptr) {
            removed.push_back(entry.first);
            continue;
        }
        const Ref<WKJobInstance>& newJob = replacement->m_jobInstance;
        Ref<WKJob> definition = newJob->getJob();
        updateEventList(record->m_pEvents, replacement->m_pEvents.get());
        record->m_CombineType = replacement->m_CombineType;
        job->setJob(definition);
        if (newJob->isStartingPoint()) {
            const std::string indexes =
                definition != nullptr ? definition->getAttribute("StartPointIndexForTest") : "";
            WKFlowInstance* top = getMainFlowInstance();
            if (indexes.empty() || top == nullptr) {
                job->setStartingPoint();
            } else {
                top->setJobAsRerunStartPoint(keyOf(job->getName(), false),
                                             static_cast<int>(top->getFlow()->getName().size()) + 1,
                                             WKUser(job->getOwner()), startPointElements(indexes));
            }
        } else if (newJob->isNotStartingPoint()) {
            job->unsetStartingPoint();
        }
        applyHold(job, definition);
        // The job is entered afresh before its handlers register their
        // timed exceptions again: the other way round, unregisterJob would
        // drop the handlers' new Overrun and Underrun watches.
        if (jobExceptions != nullptr && !job->isOnHold()) {
            jobExceptions->unregisterJob(job->getName());
            jobExceptions->registerJob(job->getName(), record->m_pEvents.get(),
                                       record->m_CombineType);
        }
        if (WKJobExceptionHandlerManager* handlers = WKJobExceptionHandlerManager::getInstance()) {
            handlers->unregisterHandlers(job->getName());
            // The new instance's copies name this run's items; the
            // definition's own name the flow's.
            job->setExceptionHandlers(replacement->m_jobInstance->getExceptionHandlers());
            handlers->registerHandlers(instance, record);
        }
    }
    removeItems(WKWorkItemInfo::Kind::kJob, instance->getJobMap(), removed, kFn);
    bool adopted = false;
    for (auto& entry : fresh->getJobMap()) {
        WKJobInstanceInfo* candidate = entry.second.get();
        if (candidate == nullptr || candidate->m_jobInstance == nullptr) {
            missing(entry.first);
            return adopted;
        }
        const Ref<WKJobInstance>& job = candidate->m_jobInstance;
        if (findJobInfoByNameRecursive(job->getName()) != nullptr) {
            continue;
        }
        auto record = std::make_unique<WKJobInstanceInfo>(
            job, buildEventList(candidate->m_pEvents.get()), candidate->m_CombineType);
        WKJobInstanceInfo* made = record.get();
        instance->getJobMap()[keyOf(job->getName(), false)] = std::move(record);
        adopted = true;
        if (jobExceptions != nullptr && !job->isOnHold()) {
            jobExceptions->registerJob(job->getName(), made->m_pEvents.get(), made->m_CombineType);
        }
        if (!(instance->isRecovering() && rerunSet())) {
            if (WKJobExceptionHandlerManager* handlers =
                    WKJobExceptionHandlerManager::getInstance()) {
                handlers->registerHandlers(instance, made);
            }
            (void)subscribeJobEvents(job->getName(), job);
        }
        if (instance->isRecovering() && jobExceptions != nullptr) {
            jobExceptions->updateJob(job);
        }
        subscribeDependencyEvents(made->m_pEvents.get());
    }
    return adopted;
}

bool WKFlowInstanceController::updateJobArrayInfo(const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateJobArrayInfo";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    // The kept record of a name, if the index list is still the same.
    auto keptOf = [&](const Ref<WKJobInstance>& job) -> WKJobArrayInstanceInfo* {
        WKJobArrayInstanceInfo* other = fresh->findJobArrayInfoByNameRecursive(job->getName());
        if (other == nullptr || other->m_jobInstance == nullptr ||
            other->m_jobInstance->getIndexList() != job->getIndexList()) {
            return nullptr;
        }
        return other;
    };
    Ref<WKJobArrayExceptionEventGenerator> arrayExceptions =
        WKGeneratorLookup::ofClass<WKJobArrayExceptionEventGenerator>("jobarray_except");
    std::vector<std::string> removed;
    for (auto& entry : instance->getJobArrayMap()) {
        WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            missing(entry.first);
            return false;
        }
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        WKJobArrayInstanceInfo* replacement = keptOf(job);
        if (replacement == nullptr) {
            removed.push_back(entry.first);
            continue;
        }
        Ref<WKJob> definition = replacement->m_jobInstance->getJob();
        updateEventList(record->m_pEvents, replacement->m_pEvents.get());
        record->m_CombineType = replacement->m_CombineType;
        job->setJob(definition);
        for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
            if (submission != nullptr) {
                submission->setJob(definition);
            }
        }
        if (replacement->m_jobInstance->isStartingPoint()) {
            const std::string indexes =
                definition != nullptr ? definition->getAttribute("StartPointIndexForTest") : "";
            WKFlowInstance* top = getMainFlowInstance();
            if (indexes.empty() || top == nullptr) {
                job->setStartingPoint();
            } else {
                top->setJobArrayAsRerunStartPoint(
                    keyOf(job->getName(), false),
                    static_cast<int>(top->getFlow()->getName().size()) + 1, WKUser(job->getOwner()),
                    false, {}, startPointElements(indexes));
            }
        } else if (replacement->m_jobInstance->isNotStartingPoint()) {
            job->unsetStartingPoint();
        }
        applyHold(job, definition);
        // As for jobs: the array is entered afresh before its handlers
        // register their timed exceptions again.
        if (arrayExceptions != nullptr && !job->isOnHold()) {
            arrayExceptions->unregisterJobArray(job->getName());
            arrayExceptions->registerJobArray(job->getName(), record->m_pEvents.get(),
                                              record->m_CombineType);
        }
        if (WKJobArrayExceptionHandlerManager* handlers =
                WKJobArrayExceptionHandlerManager::getInstance()) {
            handlers->unregisterHandlers(job->getName());
            // The new instance's copies name this run's items; the
            // definition's own name the flow's.
            job->setExceptionHandlers(replacement->m_jobInstance->getExceptionHandlers());
            handlers->registerHandlers(instance, record);
        }
    }
    removeItems(WKWorkItemInfo::Kind::kJobArray, instance->getJobArrayMap(), removed, kFn);
    bool adopted = false;
    for (auto& entry : fresh->getJobArrayMap()) {
        WKJobArrayInstanceInfo* candidate = entry.second.get();
        if (candidate == nullptr || candidate->m_jobInstance == nullptr) {
            missing(entry.first);
            return adopted;
        }
        const Ref<WKJobInstance>& job = candidate->m_jobInstance;
        WKJobArrayInstanceInfo* present = findJobArrayInfoByNameRecursive(job->getName());
        if (present != nullptr && present->m_jobInstance != nullptr &&
            present->m_jobInstance->getIndexList() == job->getIndexList()) {
            continue;
        }
        (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>("jobarray", kFn, __LINE__);
        auto record = std::make_unique<WKJobArrayInstanceInfo>(
            job, buildEventList(candidate->m_pEvents.get()), candidate->m_CombineType);
        WKJobArrayInstanceInfo* made = record.get();
        instance->getJobArrayMap()[keyOf(job->getName(), true)] = std::move(record);
        adopted = true;
        if (arrayExceptions != nullptr && !job->isOnHold()) {
            arrayExceptions->registerJobArray(job->getName(), made->m_pEvents.get(),
                                              made->m_CombineType);
        }
        if (WKJobArrayExceptionHandlerManager* handlers =
                WKJobArrayExceptionHandlerManager::getInstance()) {
            handlers->registerHandlers(instance, made);
        }
        (void)subscribeJobArrayEvents(job->getName());
        subscribeDependencyEvents(made->m_pEvents.get());
    }
    return adopted;
}

bool WKFlowInstanceController::updateSubFlowInfo(const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateSubFlowInfo";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    // The new instance's sub-flow record of that instance name.
    auto counterpart = [&](const std::string& name) -> WKSubFlowInstanceInfo* {
        for (auto& entry : fresh->getSubFlowMap()) {
            if (entry.second != nullptr && entry.second->m_flowInstance != nullptr &&
                entry.second->m_flowInstance->getName() == name) {
                return entry.second.get();
            }
        }
        return nullptr;
    };
    Ref<WKFlowExceptionEventGenerator> exceptions = flowExceptionGenerator(kFn);
    WKFlowExceptionHandlerManager* handlers = WKFlowExceptionHandlerManager::getInstance();
    std::vector<std::string> removed;
    if (!instance->getSubFlowMap().empty()) {
        for (auto& entry : instance->getSubFlowMap()) {
            WKSubFlowInstanceInfo* record = entry.second.get();
            if (record == nullptr || record->m_flowInstance == nullptr) {
                missing(entry.first);
                return false;
            }
            const Ref<WKFlowInstance>& sub = record->m_flowInstance;
            WKSubFlowInstanceInfo* replacement = counterpart(sub->getName());
            if (replacement == nullptr) {
                removed.push_back(entry.first);
                continue;
            }
            updateEventList(record->m_pEvents, replacement->m_pEvents.get());
            record->m_CombineType = replacement->m_CombineType;
            Ref<WKFlow> subFlow = replacement->m_flowInstance->getFlow();
            sub->updateDefinition(subFlow, replacement->m_flowInstance);
            if (handlers != nullptr) {
                handlers->unregisterHandlers(sub->getName());
            }
            if (subFlow != nullptr) {
                sub->getController()->updateExceptionHandlers(subFlow->getExceptions());
            }
            if (handlers != nullptr) {
                handlers->registerHandlers(sub);
            }
            if (exceptions != nullptr) {
                exceptions->unregisterActivity(sub->getName());
                exceptions->registerActivity(sub->getName(), record->m_pEvents.get(),
                                             record->m_CombineType);
            }
        }
    }
    removeItems(WKWorkItemInfo::Kind::kSubFlow, instance->getSubFlowMap(), removed, kFn);
    bool adopted = false;
    for (auto& entry : fresh->getSubFlowMap()) {
        WKSubFlowInstanceInfo* candidate = entry.second.get();
        if (candidate == nullptr || candidate->m_flowInstance == nullptr) {
            missing(entry.first);
            return adopted;
        }
        const Ref<WKFlowInstance>& sub = candidate->m_flowInstance;
        bool present = false;
        for (auto& own : instance->getSubFlowMap()) {
            present = present || (own.second != nullptr && own.second->m_flowInstance != nullptr &&
                                  own.second->m_flowInstance->getName() == sub->getName());
        }
        if (present) {
            continue;
        }
        auto record = std::make_unique<WKSubFlowInstanceInfo>(
            sub, buildEventList(candidate->m_pEvents.get()), candidate->m_CombineType);
        WKSubFlowInstanceInfo* made = record.get();
        instance->getSubFlowMap()[keyOf(sub->getName(), false)] = std::move(record);
        adopted = true;
        if (exceptions != nullptr) {
            exceptions->registerActivity(sub->getName(), made->m_pEvents.get(),
                                         made->m_CombineType);
        }
        if (handlers != nullptr) {
            handlers->registerHandlers(sub);
        }
        subscribeFlowEvents(sub->getName());
        sub->registerEvents(false);
        subscribeDependencyEvents(made->m_pEvents.get());
    }
    return adopted;
}

bool WKFlowInstanceController::updateFlowArrayInfo(const Ref<WKFlowInstance>& fresh) {
    static const char* const kFn = "WKFlowInstanceController::updateFlowArrayInfo";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    auto counterpart = [&](const WKFlowArrayInstance& array) -> WKFlowArrayInstanceInfo* {
        for (auto& entry : fresh->getFlowArrayMap()) {
            if (entry.second != nullptr && entry.second->m_flowArrayInstance != nullptr &&
                entry.second->m_flowArrayInstance->getName() == array.getName() &&
                entry.second->m_flowArrayInstance->hasSameIndexRange(&array)) {
                return entry.second.get();
            }
        }
        return nullptr;
    };
    WKFlowArrayExceptionHandlerManager* handlers =
        WKFlowArrayExceptionHandlerManager::getInstance();
    Ref<WKFlowArrayExceptionEventGenerator> exceptions = flowArrayExceptions();
    std::vector<std::string> removed;
    if (!instance->getFlowArrayMap().empty()) {
        for (auto& entry : instance->getFlowArrayMap()) {
            WKFlowArrayInstanceInfo* record = entry.second.get();
            if (record == nullptr) {
                missing(entry.first);
                return false;
            }
            if (record->m_flowArrayInstance == nullptr) {
                continue;
            }
            WKFlowArrayInstance& array = *record->m_flowArrayInstance;
            WKFlowArrayInstanceInfo* replacement = counterpart(array);
            if (replacement == nullptr) {
                removed.push_back(entry.first);
                continue;
            }
            updateEventList(record->m_pEvents, replacement->m_pEvents.get());
            record->m_CombineType = replacement->m_CombineType;
            Ref<WKFlow> element = replacement->m_flowArrayInstance->getFlow();
            array.updateDefinition(element);
            if (element != nullptr && element->hasStartPointForTest()) {
                array.setDefinedStartPoint(true);
            }
            if (handlers != nullptr) {
                handlers->unregisterHandlers(array.getName());
            }
            if (element != nullptr) {
                array.setExceptionHandlers(element->getExceptions());
            }
            if (handlers != nullptr) {
                handlers->registerHandlers(record->m_flowArrayInstance);
            }
            if (exceptions != nullptr) {
                exceptions->unregisterActivity(array.getName());
                exceptions->registerActivity(array.getName(), record->m_pEvents.get(),
                                             record->m_CombineType);
            }
        }
    }
    removeItems(WKWorkItemInfo::Kind::kFlowArray, instance->getFlowArrayMap(), removed, kFn);
    bool adopted = false;
    for (auto& entry : fresh->getFlowArrayMap()) {
        WKFlowArrayInstanceInfo* candidate = entry.second.get();
        if (candidate == nullptr || candidate->m_flowArrayInstance == nullptr) {
            missing(entry.first);
            return adopted;
        }
        const Ref<WKFlowArrayInstance>& array = candidate->m_flowArrayInstance;
        bool present = false;
        for (auto& own : instance->getFlowArrayMap()) {
            present =
                present || (own.second != nullptr && own.second->m_flowArrayInstance != nullptr &&
                            own.second->m_flowArrayInstance->getName() == array->getName() &&
                            own.second->m_flowArrayInstance->hasSameIndexRange(array.get()));
        }
        if (present) {
            continue;
        }
        auto record = std::make_unique<WKFlowArrayInstanceInfo>(
            array, buildEventList(candidate->m_pEvents.get()), candidate->m_CombineType);
        WKFlowArrayInstanceInfo* made = record.get();
        instance->getFlowArrayMap()[keyOf(array->getName(), true)] = std::move(record);
        adopted = true;
        Ref<WKFlow> element = array->getFlow();
        array->setDefinedStartPoint(element != nullptr && element->hasStartPointForTest());
        if (exceptions != nullptr) {
            exceptions->registerActivity(array->getName(), made->m_pEvents.get(),
                                         made->m_CombineType);
        }
        if (handlers != nullptr) {
            handlers->registerHandlers(array);
        }
        subscribeFlowArrayEvents(array->getName());
        subscribeDependencyEvents(made->m_pEvents.get());
    }
    return adopted;
}
