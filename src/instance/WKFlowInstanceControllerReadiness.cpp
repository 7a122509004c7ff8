// Informing the waiting work items of an event, and the readiness of an item
// by its awaited events.
//
// Every event that reaches the controller is offered to every item: an item
// still waiting records it and, once its And/Or condition holds, is started at
// once (or, while the instance is being recovered, only marked so that the
// start of the controller starts it). An item past waiting still records the
// event but starts nothing.
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKTime.h"
#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "event/WKEventDef.h"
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

namespace {

const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";
// Events of the file agent are not recorded for items past waiting.
const char* const kFileAgent = "FileAgent_v1.0";

// Message 26181 or 26179 at level 3 and the engine exception of the code.
[[noreturn]] void missingItem(int message, int code, const char* operation, int line) {
    WKI18NMsg text(message, 3);
    logMessage(kSource, 3, "%s: Line: %d %s", operation, line, text.getText().c_str());
    throw WKEngineException(code, 3);
}

std::string definitionText(const Ref<WKEventDef>& definition) {
    std::string text;
    if (definition != nullptr) {
        definition->getDefinition(text);
    }
    return text;
}

// Whether items may still start in the instance: it runs, or it has ended
// and its flow lets items go on after the end.
bool instanceLetsItemsStart(const WKFlowInstance& instance) {
    if (instance.getState() == WKFlowState::Running) {
        return true;
    }
    if (!instance.isFinished()) {
        return false;
    }
    Ref<WKFlow> flow = instance.getFlow();
    std::string end = flow != nullptr ? flow->getAttribute("EndBehaviour") : std::string();
    return end != "FlowStop" && end != "FlowStopKill";
}

}  // namespace

void WKFlowInstanceController::informJobs(const Ref<WKEvent>& event, bool submit) {
    logMessage(kSource, 8, "%s: Entered...", "WKFlowInstanceController::informJobs");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    for (auto& entry : instance->getJobMap()) {
        informJob(event, event->getEventDef(), entry.second.get(), Ref<WKFlowInstance>(), submit);
    }
}

void WKFlowInstanceController::informJobArrays(const Ref<WKEvent>& event, bool submit) {
    logMessage(kSource, 8, "%s: Entered...", "WKFlowInstanceController::informJobArrays");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    for (auto& entry : instance->getJobArrayMap()) {
        informJobArray(event, event->getEventDef(), entry.second.get(), Ref<WKFlowInstance>(),
                       submit);
    }
}

void WKFlowInstanceController::informSubFlows(const Ref<WKEvent>& event, bool submit) {
    logMessage(kSource, 8, "%s: Entered...", "WKFlowInstanceController::informSubFlows");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    for (auto& entry : instance->getSubFlowMap()) {
        informSubFlow(event, event->getEventDef(), entry.second.get(), Ref<WKFlowInstance>(),
                      submit);
    }
}

void WKFlowInstanceController::informFlowArrays(const Ref<WKEvent>& event, bool submit) {
    logMessage(kSource, 8, "%s: Entered...", "WKFlowInstanceController::informFlowArrays");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || event == nullptr) {
        return;
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        informFlowArray(event, event->getEventDef(), entry.second.get(), Ref<WKFlowInstance>(),
                        submit);
    }
}

void WKFlowInstanceController::informJob(const Ref<WKEvent>& event,
                                         const Ref<WKEventDef>& definition,
                                         WKJobInstanceInfo* record,
                                         const Ref<WKFlowInstance>& instance, bool submit) {
    static const char* const kFn = "WKFlowInstanceController::informJob";
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (record->m_jobInstance == nullptr || definition == nullptr) {
        missingItem(26181, 2005, kFn, __LINE__);
    }
    Ref<WKFlowInstance> owner = holdOwner();
    if (owner == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    bool manual = event == nullptr;
    WKEventStateList* events = record->m_pEvents.get();
    if (events == nullptr || events->empty()) {
        if (manual) {
            throw WKEngineException(2036, 3) << definitionText(definition);
        }
        return;
    }
    bool matched = false;
    bool updated = false;
    const Ref<WKJobInstance>& job = record->m_jobInstance;
    int state = job->getState();
    if ((state != WKJobState::Waiting && state != WKJobState::WaitSuspended) ||
        record->m_submitted) {
        if (manual) {
            throw WKEngineException(2035, 3) << definitionText(definition);
        }
        if (definition->getGeneratorType() != kFileAgent) {
            updateDependency(events, event, matched, updated);
        }
        dropRepeatableEvent(definition, events);
        return;
    }
    Ref<WKEvent> applied = manual ? createEventManually(events, definition) : event;
    std::string jobName = job->getName();
    logMessage(kSource, 9, "%s: looking at jobName %s", kFn, jobName.c_str());
    logMessage(kSource, 9, "%s: m_CombineType=\"%s\"", kFn, record->m_CombineType.c_str());
    updateDependency(events, applied, matched, updated);
    Ref<WKJob> jobDef = job->getJob();
    std::string type = jobDef != nullptr ? jobDef->getExecutionType() : std::string();
    if (matched && updated) {
        sendEventTriggerUpdate(jobName, type, applied);
        logMessage(kSource, 9, "%s: event trigger sent for <%s>", kFn, jobName.c_str());
    }
    if (manual && !updated) {
        throw WKEngineException(2036, 3) << definitionText(definition);
    }
    if (matched && manual && instance != nullptr) {
        storeInstance(instance);
    }
    bool ready = isReadyToSubmit(events, record->m_CombineType);
    logMessage(kSource, 10, "%s: isReadyToGo=%d bChangedState=%d", kFn, ready ? 1 : 0,
               matched ? 1 : 0);
    bool mayRun = !owner->isManualRun() &&
                  (type == "link" || type == "alarm" || instanceLetsItemsStart(*owner));
    if (!submit || !ready || !matched || !mayRun || job->isOnHold()) {
        return;
    }
    if (owner->isRecovering()) {
        logMessage(kSource, 9, "%s: In recovery mode, set toRun flag for job %s", kFn,
                   jobName.c_str());
        record->m_toRun = true;
        return;
    }
    logMessage(kSource, 10, "%s: ready to submit %s", kFn, jobName.c_str());
    try {
        submitToExecAgent(jobName, job);
        record->m_submitted = true;
    } catch (WKException& e) {
        e << jobName;
        e.log();
    }
}

void WKFlowInstanceController::informJobArray(const Ref<WKEvent>& event,
                                              const Ref<WKEventDef>& definition,
                                              WKJobArrayInstanceInfo* record,
                                              const Ref<WKFlowInstance>& instance, bool submit) {
    static const char* const kFn = "WKFlowInstanceController::informJobArray";
    if (record == nullptr || definition == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (record->m_jobInstance == nullptr) {
        missingItem(26181, 2005, kFn, __LINE__);
    }
    Ref<WKFlowInstance> owner = holdOwner();
    if (owner == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    bool manual = event == nullptr;
    WKEventStateList* events = record->m_pEvents.get();
    if (events == nullptr || events->empty()) {
        if (manual) {
            throw WKEngineException(2036, 3) << definitionText(definition);
        }
        return;
    }
    bool matched = false;
    bool updated = false;
    const Ref<WKJobInstance>& array = record->m_jobInstance;
    int state = array->getState();
    if ((state != WKJobState::Waiting && state != WKJobState::WaitSuspended) ||
        record->m_submitted) {
        if (manual) {
            throw WKEngineException(2035, 3) << definitionText(definition);
        }
        if (definition->getGeneratorType() != kFileAgent) {
            updateDependency(events, event, matched, updated);
        }
        dropRepeatableEvent(definition, events);
        return;
    }
    Ref<WKEvent> applied = manual ? createEventManually(events, definition) : event;
    std::string name = array->getName();
    logMessage(kSource, 9, "%s: looking at jobName %s", kFn, name.c_str());
    updateDependency(events, applied, matched, updated);
    if (matched && updated) {
        sendEventTriggerUpdate(name, "jobarray", applied);
        logMessage(kSource, 9, "%s: event trigger sent for <%s>", kFn, name.c_str());
    }
    if (manual && !updated) {
        throw WKEngineException(2036, 3) << definitionText(definition);
    }
    if (matched && manual && instance != nullptr) {
        storeInstance(instance);
    }
    bool ready = isReadyToSubmit(events, record->m_CombineType);
    bool mayRun = !owner->isManualRun() && instanceLetsItemsStart(*owner);
    if (!submit || !ready || !matched || !mayRun || array->isOnHold()) {
        return;
    }
    array->setStartTime(WKDateTime::now());
    if (!fillJobArrayInstanceInfoList(record)) {
        return;
    }
    if (owner->isRecovering()) {
        logMessage(kSource, 9, "%s: In recovery mode, set m_toSubmit flag for jobarray %s", kFn,
                   name.c_str());
        record->m_toSubmit = true;
        return;
    }
    (void)subscribeJobArrayEvents(name);
    try {
        for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
            // A submission the agent took already, before an earlier attempt
            // failed on a later one, is not handed over a second time.
            if (m_acceptedSubmissions.count(submission.get()) > 0) {
                continue;
            }
            logMessage(kSource, 7, "%s: starting jobarray %s", kFn, name.c_str());
            submitToExecAgent(submission->getName(), submission);
            m_acceptedSubmissions.emplace(submission.get(), submission);
        }
        record->m_submitted = true;
        for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
            m_acceptedSubmissions.erase(submission.get());
        }
    } catch (WKException& e) {
        e << name;
        e.log();
    }
}

void WKFlowInstanceController::informSubFlow(const Ref<WKEvent>& event,
                                             const Ref<WKEventDef>& definition,
                                             WKSubFlowInstanceInfo* record,
                                             const Ref<WKFlowInstance>& instance, bool submit) {
    static const char* const kFn = "WKFlowInstanceController::informSubFlow";
    if (record == nullptr || definition == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (record->m_flowInstance == nullptr) {
        missingItem(26179, 2007, kFn, __LINE__);
    }
    Ref<WKFlowInstance> owner = holdOwner();
    if (owner == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    bool manual = event == nullptr;
    WKEventStateList* events = record->m_pEvents.get();
    if (events == nullptr || events->empty()) {
        if (manual) {
            throw WKEngineException(2036, 3) << definitionText(definition);
        }
        return;
    }
    bool matched = false;
    bool updated = false;
    const Ref<WKFlowInstance>& sub = record->m_flowInstance;
    int state = sub->getState();
    if (state != WKFlowState::Waiting && state != WKFlowState::WaitSuspended) {
        if (manual) {
            throw WKEngineException(2035, 3) << definitionText(definition);
        }
        if (definition->getGeneratorType() != kFileAgent) {
            updateDependency(events, event, matched, updated);
        }
        dropRepeatableEvent(definition, events);
        return;
    }
    Ref<WKEvent> applied = manual ? createEventManually(events, definition) : event;
    updateDependency(events, applied, matched, updated);
    if (matched && updated) {
        sendEventTriggerUpdate(sub->getName(), "subflow", applied);
        logMessage(kSource, 9, "%s: event trigger sent for <%s>", kFn, sub->getName().c_str());
    }
    if (manual && !updated) {
        throw WKEngineException(2036, 3) << definitionText(definition);
    }
    if (matched && manual && instance != nullptr) {
        storeInstance(instance);
    }
    bool ready = isReadyToSubmit(events, record->m_CombineType);
    bool mayRun = !owner->isManualRun() && instanceLetsItemsStart(*owner);
    if (!submit || !ready || !matched || !mayRun) {
        return;
    }
    if (owner->isRecovering()) {
        logMessage(kSource, 9, "%s: In recovery mode, set m_toSubmit flag for subflow %s", kFn,
                   sub->getName().c_str());
        record->m_toSubmit = true;
        return;
    }
    sub->start();
}

void WKFlowInstanceController::informFlowArray(const Ref<WKEvent>& event,
                                               const Ref<WKEventDef>& definition,
                                               WKFlowArrayInstanceInfo* record,
                                               const Ref<WKFlowInstance>& instance, bool submit) {
    // The log lines name the sub-flows' operation.
    static const char* const kFn = "WKFlowInstanceController::informSubFlow";
    if (record == nullptr || definition == nullptr) {
        throw WKEngineException(2002, 3);
    }
    if (record->m_flowArrayInstance == nullptr) {
        missingItem(26179, 2007, kFn, __LINE__);
    }
    Ref<WKFlowInstance> owner = holdOwner();
    if (owner == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    bool manual = event == nullptr;
    WKEventStateList* events = record->m_pEvents.get();
    if (events == nullptr || events->empty()) {
        if (manual) {
            throw WKEngineException(2036, 3) << definitionText(definition);
        }
        return;
    }
    bool matched = false;
    bool updated = false;
    const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
    int state = array->getState();
    if (state != WKFlowState::Waiting && state != WKFlowState::WaitSuspended) {
        if (manual) {
            throw WKEngineException(2035, 3) << definitionText(definition);
        }
        if (definition->getGeneratorType() != kFileAgent) {
            updateDependency(events, event, matched, updated);
        }
        dropRepeatableEvent(definition, events);
        return;
    }
    Ref<WKEvent> applied = manual ? createEventManually(events, definition) : event;
    std::string name = array->getName();
    logMessage(kSource, 9, "%s: looking at flowName %s", kFn, name.c_str());
    updateDependency(events, applied, matched, updated);
    if (matched && updated) {
        sendEventTriggerUpdate(name, "flowarray", applied);
        logMessage(kSource, 9, "%s: event trigger sent for <%s>", kFn, name.c_str());
    }
    if (manual && !updated) {
        throw WKEngineException(2036, 3) << definitionText(definition);
    }
    if (matched && manual && instance != nullptr) {
        storeInstance(instance);
    }
    bool ready = isReadyToSubmit(events, record->m_CombineType);
    bool mayRun = !owner->isManualRun() && instanceLetsItemsStart(*owner);
    if (!submit || !ready || !matched || !mayRun) {
        return;
    }
    if (owner->isRecovering()) {
        logMessage(kSource, 9, "%s: In recovery mode, set m_toSubmit flag for flow array %s", kFn,
                   name.c_str());
        record->m_toSubmit = true;
        return;
    }
    subscribeFlowArrayEvents(name);
    array->start();
}

void WKFlowInstanceController::storeInstance(const Ref<WKFlowInstance>& instance) {
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    if (storage != nullptr && !storage->updateFlowInstance(instance)) {
        logMessage(kSource, 7, "WKFlowInstanceController::storeInstance: <%s> not stored",
                   instance->getName().c_str());
    }
}

bool WKFlowInstanceController::isReadyToSubmit(WKEventStateList* events,
                                               const std::string& combineType) {
    static const char* const kFn = "WKFlowInstanceController::isReadyToSubmit";
    if (events == nullptr || events->empty()) {
        logMessage(kSource, 7, "%s: null event list", kFn);
        return true;
    }
    bool ready = combineType != "Or";
    for (WKEventState& state : *events) {
        bool valid = state.m_received && state.m_event != nullptr && state.m_event->isValid();
        if (valid) {
            logMessage(kSource, 10, "%s: event valid ... ", kFn);
            if (combineType == "Or") {
                logMessage(kSource, 10, "%s: setting isReadyToGo to true", kFn);
                return true;
            }
            continue;
        }
        if (state.m_received && state.m_eventDef != nullptr && state.m_eventDef->isRepeatable()) {
            // The event's window has passed: it is awaited anew.
            state.m_received = false;
            registerAndsubscribeEvent(state);
        }
        logMessage(kSource, 10, "%s: not valid ... ", kFn);
        if (combineType == "And") {
            logMessage(kSource, 10, "%s: setting isReadyToGo to false", kFn);
            return false;
        }
    }
    return ready;
}

void WKFlowInstanceController::clearReceivedFlags(WKEventStateList* events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        state.m_received = false;
    }
}
