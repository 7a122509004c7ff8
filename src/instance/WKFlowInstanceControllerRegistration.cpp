// Registering the events that the instance and its work items need with their
// generators, subscribing to them, and the manual jobs.
//
// Two things are done for every event: the generator that publishes it learns
// the definition (registerEvent), and the switchboard delivers the events
// equal to it to this controller (a subscription with a WKGenFilter).
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "event/WKEventDef.h"
#include "event/WKEventGeneratorBase.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEventDef.h"
#include "event/WKGenFilter.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKFlowUtils.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "trigger/WKManualJobManager.h"

namespace {

const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

std::string definitionText(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}

// Unregisters one definition; what the generator throws is only logged.
void unregisterQuietly(const Ref<WKEventGeneratorBase>& generator,
                       const Ref<WKEventDef>& definition) {
    try {
        generator->unregisterEvent(definition);
    } catch (const WKException& e) {
        e.log();
    }
}

}  // namespace

std::string WKFlowInstanceController::jobEventGeneratorType(const std::string& executionType) {
    if (executionType == "oracle" || executionType == "kymos" || executionType == "script" ||
        executionType == "variable" || executionType == "submissionForm") {
        return "vyr";
    }
    return executionType;
}

// The subscriptions: one filter per definition, for the class of its events.
namespace {
int subscribeFor(const Ref<WKEventDef>& definition, const Ref<WKSubscriber>& subscriber) {
    Ref<WKEvent> sample = definition->createEvent();
    Ref<WKFilter> filter(new WKGenFilter(definition));
    return WKEventService::getEventService()->subscribe(
        sample != nullptr ? sample->getRuntimeClass() : nullptr, filter, subscriber);
}
}  // namespace

void WKFlowInstanceController::registerEventsForJobs() {
    static const char* const kFn = "WKFlowInstanceController::registerEventsForJobs";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKJobExceptionEventGenerator> exceptions =
        WKGeneratorLookup::ofClass<WKJobExceptionEventGenerator>("job_except");
    bool recovering = instance->isRecovering();
    for (auto& entry : instance->getJobMap()) {
        WKJobInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        // A held job raises no exception until it is released.
        if (exceptions != nullptr && !job->isOnHold()) {
            exceptions->registerJob(job->getName(), record->m_pEvents.get(), record->m_CombineType);
        }
        if (!recovering || !rerunSet()) {
            WKJobExceptionHandlerManager* handlers = WKJobExceptionHandlerManager::getInstance();
            if (handlers != nullptr) {
                handlers->registerHandlers(instance, record);
            }
            (void)subscribeJobEvents(job->getName(), job);
        }
        if (recovering && exceptions != nullptr) {
            exceptions->updateJob(job);
        }
        if (record->m_pEvents != nullptr && !record->m_pEvents->empty()) {
            logMessage(kSource, 9, "%s: job <%s> depends on <%d> events, subscribing", kFn,
                       entry.first.c_str(), static_cast<int>(record->m_pEvents->size()));
            subscribeDependencyEvents(record->m_pEvents.get());
        } else {
            logMessage(kSource, 9, "%s: job <%s> has NO Events", kFn, entry.first.c_str());
        }
    }
}

void WKFlowInstanceController::registerEventsForJobArrays() {
    static const char* const kFn = "WKFlowInstanceController::registerEventsForJobArrays";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKJobArrayExceptionEventGenerator> exceptions =
        WKGeneratorLookup::ofClass<WKJobArrayExceptionEventGenerator>("jobarray_except");
    (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>("jobarray", kFn, __LINE__);
    bool recovering = instance->isRecovering();
    for (auto& entry : instance->getJobArrayMap()) {
        WKJobArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        const Ref<WKJobInstance>& array = record->m_jobInstance;
        if (exceptions != nullptr && !array->isOnHold()) {
            exceptions->registerJobArray(array->getName(), record->m_pEvents.get(),
                                         record->m_CombineType);
        }
        WKJobArrayExceptionHandlerManager* handlers =
            WKJobArrayExceptionHandlerManager::getInstance();
        if (handlers != nullptr) {
            handlers->registerHandlers(instance, record);
        }
        for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
            (void)subscribeJobEvents(submission->getName(), submission);
        }
        (void)subscribeJobArrayEvents(array->getName());
        if (recovering && exceptions != nullptr) {
            exceptions->updateJobArray(record);
        }
        if (record->m_pEvents != nullptr && !record->m_pEvents->empty()) {
            logMessage(kSource, 9, "%s: job array <%s> depends on <%d> events, subscribing", kFn,
                       entry.first.c_str(), static_cast<int>(record->m_pEvents->size()));
            subscribeDependencyEvents(record->m_pEvents.get());
        } else {
            logMessage(kSource, 9, "%s: job array <%s> has NO Events", kFn, entry.first.c_str());
        }
    }
}

void WKFlowInstanceController::registerEventsForSubFlows() {
    static const char* const kFn = "WKFlowInstanceController::registerEventsForSubFlows";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKFlowExceptionEventGenerator> exceptions =
        WKGeneratorLookup::ofClass<WKFlowExceptionEventGenerator>("flow_except");
    bool recovering = instance->isRecovering();
    for (auto& entry : instance->getSubFlowMap()) {
        WKSubFlowInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_flowInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        const Ref<WKFlowInstance>& sub = record->m_flowInstance;
        if (exceptions != nullptr) {
            exceptions->registerActivity(sub->getName(), record->m_pEvents.get(),
                                         record->m_CombineType);
        }
        WKFlowExceptionHandlerManager* handlers = WKFlowExceptionHandlerManager::getInstance();
        if (handlers != nullptr) {
            handlers->registerHandlers(sub);
        }
        subscribeFlowEvents(sub->getName());
        if (recovering) {
            if (exceptions != nullptr) {
                exceptions->updateFlowInstance(sub);
            }
            sub->recover(false);
        } else {
            sub->registerEvents(true);
        }
        if (record->m_pEvents != nullptr && !record->m_pEvents->empty()) {
            logMessage(kSource, 9, "%s: subflow <%s> depends on <%d> events, subscribing:", kFn,
                       entry.first.c_str(), static_cast<int>(record->m_pEvents->size()));
            subscribeDependencyEvents(record->m_pEvents.get());
        } else {
            logMessage(kSource, 9, "%s: subflow <%s> has NO Events", kFn, entry.first.c_str());
        }
    }
}

void WKFlowInstanceController::registerEventsForFlowArrays() {
    static const char* const kFn = "WKFlowInstanceController::registerEventsForFlowArrays";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKFlowArrayExceptionEventGenerator> exceptions =
        WKGeneratorLookup::ofClass<WKFlowArrayExceptionEventGenerator>("flowarray_except");
    Ref<WKFlowArrayEventGenerator> arrayEvents =
        WKGeneratorLookup::ofClass<WKFlowArrayEventGenerator>("flowarray");
    bool recovering = instance->isRecovering();
    for (auto& entry : instance->getFlowArrayMap()) {
        WKFlowArrayInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_flowArrayInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
        if (exceptions != nullptr) {
            exceptions->registerActivity(array->getName(), record->m_pEvents.get(),
                                         record->m_CombineType);
        }
        if (arrayEvents != nullptr) {
            // The array tells its listeners of its starts and state changes.
            array->addListener(arrayEvents.get());
        }
        logMessage(kSource, 10, "ABOUT TO GET EXCEPTION HANDLER MANAGER");
        WKFlowArrayExceptionHandlerManager* handlers =
            WKFlowArrayExceptionHandlerManager::getInstance();
        if (handlers != nullptr) {
            handlers->registerHandlers(array);
        }
        subscribeFlowArrayEvents(array->getName());
        if (recovering) {
            array->recover();
        }
        if (record->m_pEvents != nullptr && !record->m_pEvents->empty()) {
            logMessage(kSource, 9, "%s: flow array <%s> depends on <%d> events, subscribing:", kFn,
                       entry.first.c_str(), static_cast<int>(record->m_pEvents->size()));
            subscribeDependencyEvents(record->m_pEvents.get());
        } else {
            // The wording is the sub-flows'.
            logMessage(kSource, 9, "%s: subflow <%s> has NO Events", kFn, entry.first.c_str());
        }
    }
}

void WKFlowInstanceController::registerManualJobs() {
    static const char* const kFn = "WKFlowInstanceController::registerManualJobs";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    for (auto& entry : instance->getJobMap()) {
        WKJobInstanceInfo* record = entry.second.get();
        if (record == nullptr || record->m_jobInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        Ref<WKJob> job = record->m_jobInstance->getJob();
        if (job != nullptr && job->getExecutionType() == "manual") {
            WKManualJobManager::getManualJobManager()->addManualJob(
                record->m_jobInstance->getName(), record->m_jobInstance);
        }
    }
    for (auto& entry : instance->getSubFlowMap()) {
        if (entry.second == nullptr || entry.second->m_flowInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        entry.second->m_flowInstance->registerManualJobs();
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        if (entry.second == nullptr || entry.second->m_flowArrayInstance == nullptr) {
            throw WKEngineException(2002, 3) << entry.first;
        }
        entry.second->m_flowArrayInstance->registerManualJobs();
    }
}

int WKFlowInstanceController::subscribeJobEvents(const std::string& name,
                                                 const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::subscribeJobEvents";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return 0;
    }
    Ref<WKJob> definition = job->getJob();
    std::string type = jobEventGeneratorType(definition != nullptr ? definition->getExecutionType()
                                                                   : std::string());
    Ref<WKEventDef> eventDef(new WKJobEventDef(name, WKJobEventDef::All, type));
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::require(type, kFn, __LINE__);
    logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, name.c_str(), type.c_str(),
               definitionText(eventDef).c_str());
    int id = subscribeFor(eventDef, Ref<WKSubscriber>(this));
    instance->getRegisteredEvents().push_back(eventDef);
    eventDef->setContext(instance->getName());
    generator->registerEvent(eventDef);
    if (type == "manual") {
        WKManualJobManager::getManualJobManager()->addManualJob(name, job);
    }
    return id;
}

int WKFlowInstanceController::subscribeJobArrayEvents(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::subscribeJobArrayEvents";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return 0;
    }
    Ref<WKEventDef> eventDef(new WKJobArrayEventDef(name, 10));
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::require("jobarray", kFn, __LINE__);
    logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, name.c_str(), "jobarray",
               definitionText(eventDef).c_str());
    int id = subscribeFor(eventDef, Ref<WKSubscriber>(this));
    instance->getRegisteredEvents().push_back(eventDef);
    generator->registerEvent(eventDef);
    return id;
}

void WKFlowInstanceController::subscribeFlowEvents(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::subscribeFlowEvents";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKEventDef> first(new WKFlowEventDef(name, 0));
    Ref<WKEventGeneratorBase> generator =
        WKGeneratorLookup::require(first->getGeneratorType(), kFn, __LINE__);
    for (int type : {0, 1, 8, 3}) {
        Ref<WKEventDef> eventDef =
            type == 0 ? first : Ref<WKEventDef>(new WKFlowEventDef(name, type));
        (void)subscribeFor(eventDef, Ref<WKSubscriber>(this));
        eventDef->setContext(instance->getName());
        generator->registerEvent(eventDef);
        instance->getRegisteredEvents().push_back(eventDef);
    }
}

void WKFlowInstanceController::subscribeFlowArrayEvents(const std::string& name) {
    for (int type : {0, 1, 3}) {
        Ref<WKEventDef> eventDef(new WKFlowArrayEventDef(name, type));
        (void)WKFlowUtils::registerAndSubscribe(eventDef, Ref<WKSubscriber>(this));
    }
}

void WKFlowInstanceController::registerAndsubscribeEvent(WKEventState& state) {
    static const char* const kFn = "WKFlowInstanceController::registerAndsubscribeEvent";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    const Ref<WKEventDef>& eventDef = state.m_eventDef;
    std::string type = eventDef->getGeneratorType();
    logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, instance->getName().c_str(),
               type.c_str(), definitionText(eventDef).c_str());
    state.m_subscriptionId = subscribeFor(eventDef, Ref<WKSubscriber>(this));
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::require(type, kFn, __LINE__);
    eventDef->setContext(instance->getName());
    generator->registerEvent(eventDef);
}

void WKFlowInstanceController::subscribeDependencyEvents(WKEventStateList* events) {
    m_itemIndex.invalidate();
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        if (state.m_eventDef == nullptr) {
            continue;
        }
        // A repeatable event once received is kept without a subscription.
        if (state.m_received && state.m_eventDef->isRepeatable()) {
            continue;
        }
        registerAndsubscribeEvent(state);
    }
}

void WKFlowInstanceController::unregisterAndUnsubscribeEvent(const Ref<WKEventDef>& definition,
                                                             int subscriptionId) {
    static const char* const kFn = "WKFlowInstanceController::unregisterAndUnsubscribeEvent";
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::find(definition->getGeneratorType());
    if (generator != nullptr) {
        unregisterQuietly(generator, definition);
    }
    Ref<WKFlowInstance> instance = holdOwner();
    logMessage(kSource, 9, "%s: about to unsubscribe <%s>", kFn,
               instance != nullptr ? instance->getName().c_str() : "");
    if (!WKEventService::getEventService()->unsubscribe(subscriptionId)) {
        logMessage(kSource, 7, "%s: Failed To Unsubscribe ID <%d>.", kFn, subscriptionId);
    }
}

void WKFlowInstanceController::unregisterWorkItem(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::unregisterWorkItem";
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    for (const Ref<WKEventDef>& definition : instance->getRegisteredEvents()) {
        Ref<WKEventGeneratorBase> generator =
            WKGeneratorLookup::require(definition->getGeneratorType(), kFn, __LINE__);
        if (definition->getItemName() == name) {
            unregisterQuietly(generator, definition);
        }
    }
}

void WKFlowInstanceController::unregisterEvents(WKEventStateList* events) {
    static const char* const kFn = "WKFlowInstanceController::unregisterEvents";
    m_itemIndex.invalidate();
    if (events == nullptr) {
        return;
    }
    for (const WKEventState& state : *events) {
        if (state.m_eventDef == nullptr) {
            continue;
        }
        Ref<WKEventGeneratorBase> generator =
            WKGeneratorLookup::require(state.m_eventDef->getGeneratorType(), kFn, __LINE__);
        unregisterQuietly(generator, state.m_eventDef);
    }
}

WKEventStateListPtr WKFlowInstanceController::buildEventList(const WKEventStateList* events) {
    auto built = std::make_unique<WKEventStateList>();
    if (events == nullptr) {
        return built;
    }
    for (const WKEventState& state : *events) {
        if (state.m_eventDef == nullptr) {
            WKI18NMsg message(26135, 3);
            logMessage(kSource, 3, "%s: %s", "WKFlowInstance::buildEventList",
                       message.getText().c_str());
            throw WKCommonException(2, 3);
        }
        built->emplace_back(state.m_eventDef);
    }
    return built;
}

void WKFlowInstanceController::deleteEventList(WKEventStateListPtr events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        state.m_eventDef = nullptr;
        state.m_event = nullptr;
    }
}
