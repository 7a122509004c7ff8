// Registering the events that the instance and its work items need with their
// generators, subscribing to them, and the manual jobs.
//
// Two things are done for every event: the generator that publishes it learns
// the definition (registerEvent), and the switchboard delivers the events
// equal to it to this controller (a subscription on the definition).
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "instance/WKActivityExceptionWatch.h"
#include "instance/WKFlowArrayExceptionHandlers.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowExceptionHandlers.h"
#include "instance/WKFlowExceptionWatch.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayExceptionHandlers.h"
#include "instance/WKJobArrayExceptionWatch.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobExceptionHandlers.h"
#include "instance/WKJobExceptionWatch.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKManualJobBook.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

const char* const kSource = "WKFlowInstanceController";
// The single %s takes the name of the method that found holdOwner returning null. Each use in this
// file passes exactly that one argument, so a change to the placeholders has to be made at every
// call.
const char* const kGone = "%s: Finished flow instance no longer exists...";

// getDefinition fills the string it is given. Callers test logLevelShown(9) first, because the
// text would otherwise be built before logMessage could drop the line, once for each subscription
// made.
std::string definitionText(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}

// Unregisters one definition; what the generator throws is only logged.
void unregisterQuietly(const Ref<WKEventGeneratorBase>& generator,
                       const Ref<WKEventDef>& definition) {
    // Only WKException and what derives from it stops here; other exception types pass through.
    // The loops in unregisterWorkItem and unregisterEvents rely on this to go on with the next
    // definition after a generator has refused one.
    try {
        generator->unregisterEvent(definition);
    } catch (const WKException& e) {
        e.log();
    }
}

}  // namespace

std::string WKFlowInstanceController::jobEventGeneratorType(const std::string& executionType) {
    return WKKinds::jobEventGeneratorOf(executionType);
}

// The subscriptions: one per definition, for the class of its events. The
// switchboard compares the events with the definition as a generic filter
// would, without one made for each of the instance's items.
namespace {
// A sample event tells the class of the events the definition matches. Made
// for each subscription, as before: a start that made one for each kind of
// definition only (a thread's cache) was no faster at 50,000 instances, and
// left the blocks of the subscriptions lying so that letting them go at the
// stop cost seconds more at 200,000.
int subscribeFor(const Ref<WKEventDef>& definition, const Ref<WKSubscriber>& subscriber) {
    // The sample is asked only for its runtime class and is released on return. A definition that
    // creates no event is still subscribed, with a null class. The returned id is what unsubscribe
    // later needs.
    Ref<WKEvent> sample = definition->createEvent();
    return WKEventService::getEventService()->subscribeDefinition(
        sample != nullptr ? sample->getRuntimeClass() : nullptr, definition, subscriber);
}
}  // namespace

namespace {

// The generators the registration of each kind tells of its items, looked
// up as the walk reaches the kind.
struct ItemGenerators {
    // Each reference stays null until the begin step in registerItemEvents fills it for its kind.
    // The visit methods test for null before using one, so without a generator that part of the
    // registration is skipped and the rest still runs.
    Ref<WKJobExceptionWatch> jobExceptions;
    Ref<WKJobArrayExceptionWatch> jobArrayExceptions;
    Ref<WKFlowExceptionWatch> flowExceptions;
    Ref<WKActivityExceptionWatch> flowArrayExceptions;
    Ref<WKFlowArrayEventGenerator> flowArrayEvents;
};

// Each kind keeps its own name in the log, and its own words for what its
// items wait for.
const char* const kRegisterNames[WKWorkItemInfo::kKinds] = {
    "WKFlowInstanceController::registerEventsForJobs",
    "WKFlowInstanceController::registerEventsForJobArrays",
    "WKFlowInstanceController::registerEventsForSubFlows",
    "WKFlowInstanceController::registerEventsForFlowArrays"};
// Indexed by the numeric value of Kind, so the order must match kRegisterNames and kNoEventsTexts.
// Every entry takes the method name, the item key and the event count as an int, in that order,
// since one logMessage call serves all four.
const char* const kDependsTexts[WKWorkItemInfo::kKinds] = {
    "%s: job <%s> depends on <%d> events, subscribing",
    "%s: job array <%s> depends on <%d> events, subscribing",
    "%s: subflow <%s> depends on <%d> events, subscribing:",
    "%s: flow array <%s> depends on <%d> events, subscribing:"};
// Flow arrays use the sub-flows' wording.
const char* const kNoEventsTexts[WKWorkItemInfo::kKinds] = {
    "%s: job <%s> has NO Events", "%s: job array <%s> has NO Events",
    "%s: subflow <%s> has NO Events", "%s: subflow <%s> has NO Events"};

}  // namespace

// What each kind registers beside its awaited events, with the generators
// the walk looked up as it reached the kind.
class WKFlowInstanceController::ItemRegistration final : public WKWorkItemVisitor {
  public:
    ItemRegistration(WKFlowInstanceController& controller, const Ref<WKFlowInstance>& instance,
                     bool recovering)
        : m_controller(controller), m_instance(instance), m_recovering(recovering) {}

    // Registers a job with the exception watch, its exception handlers and its own job events. The
    // events the job waits for are not handled here: registerItemEvents subscribes those after
    // accept returns, from the same record.
    void visit(WKJobInstanceInfo& record) override {
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        const Ref<WKJobExceptionWatch>& exceptions = generators.jobExceptions;
        // A held job raises no exception until it is released.
        if (exceptions != nullptr && !job->isOnHold()) {
            exceptions->registerJob(job->getName(), record.m_pEvents.get(), record.m_CombineType);
        }
        // A fresh start always enters this block, and so does a recovery without the rerun
        // setting. A recovery with it set skips the handlers and the job's own events, while the
        // exception watch above, the update below and the awaited events are still handled.
        if (!m_recovering || !m_controller.rerunSet()) {
            WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->registerHandlers(m_instance, &record);
            }
            (void)m_controller.subscribeJobEvents(job->getName(), job);
        }
        if (m_recovering && exceptions != nullptr) {
            exceptions->updateJob(job);
        }
    }

    // Unlike the job visit, this has no test of the rerun setting, so handlers and subscriptions
    // are made on every start and every recovery.
    void visit(WKJobArrayInstanceInfo& record) override {
        const Ref<WKJobInstance>& array = record.m_jobInstance;
        const Ref<WKJobArrayExceptionWatch>& exceptions = generators.jobArrayExceptions;
        if (exceptions != nullptr && !array->isOnHold()) {
            exceptions->registerJobArray(array->getName(), record.m_pEvents.get(),
                                         record.m_CombineType);
        }
        WKJobArrayExceptionHandlers* handlers = WKJobArrayExceptionHandlers::get();
        if (handlers != nullptr) {
            handlers->registerHandlers(m_instance, &record);
        }
        // Each submission is followed as a job under its own name, and the array once more under
        // the array's name. An array with three submissions thus gets three job definitions and
        // one job array definition, four in all.
        for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
            (void)m_controller.subscribeJobEvents(submission->getName(), submission);
        }
        (void)m_controller.subscribeJobArrayEvents(array->getName());
        if (m_recovering && exceptions != nullptr) {
            exceptions->updateJobArray(&record);
        }
    }

    // Registers the sub-flow as an item of this flow, then goes down into it. That descent
    // finishes before registerItemEvents subscribes the events the sub-flow itself waits for.
    void visit(WKSubFlowInstanceInfo& record) override {
        const Ref<WKFlowInstance>& sub = record.m_flowInstance;
        const Ref<WKFlowExceptionWatch>& exceptions = generators.flowExceptions;
        if (exceptions != nullptr) {
            exceptions->registerActivity(sub->getName(), record.m_pEvents.get(),
                                         record.m_CombineType);
        }
        // These handlers are given the sub-flow itself, whereas the job and job array handlers get
        // the owning instance and the record.
        WKFlowExceptionHandlers* handlers = WKFlowExceptionHandlers::get();
        if (handlers != nullptr) {
            handlers->registerHandlers(sub);
        }
        m_controller.subscribeFlowEvents(sub->getName());
        // Exactly one of the two ways down is taken: recover(false) when the owner is recovering,
        // registerEvents(true) otherwise. On recovery the exception watch is updated with the
        // sub-flow before its recover runs.
        if (m_recovering) {
            if (exceptions != nullptr) {
                exceptions->updateFlowInstance(sub);
            }
            sub->recover(false);
        } else {
            sub->registerEvents(true);
        }
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        const Ref<WKFlowArrayInstance>& array = record.m_flowArrayInstance;
        if (generators.flowArrayExceptions != nullptr) {
            generators.flowArrayExceptions->registerActivity(
                array->getName(), record.m_pEvents.get(), record.m_CombineType);
        }
        if (generators.flowArrayEvents != nullptr) {
            // The array tells its listeners of its starts and state changes.
            array->addListener(generators.flowArrayEvents.get());
        }
        logMessage(kSource, 10, "ABOUT TO GET EXCEPTION HANDLER MANAGER");
        WKFlowArrayExceptionHandlers* handlers = WKFlowArrayExceptionHandlers::get();
        if (handlers != nullptr) {
            handlers->registerHandlers(array);
        }
        m_controller.subscribeFlowArrayEvents(array->getName());
        // Only a recovery goes down into the array from here. On a fresh start this visit
        // registers the array as a whole and leaves its contents alone.
        if (m_recovering) {
            array->recover();
        }
    }

    ItemGenerators generators;

  private:
    WKFlowInstanceController& m_controller;
    // A reference to the Ref held by registerItemEvents, not a second hold on the instance. A
    // registration object must therefore not outlive the call that made it.
    const Ref<WKFlowInstance>& m_instance;
    // Read once before the walk, so all items of one walk are treated the same way even if the
    // instance's state changes meanwhile.
    const bool m_recovering;
};

// Walks all work items of the instance. For each kind, begin looks up the generators; for each
// item, visit first registers the item's own events through accept and then subscribes the events
// it depends on. When the owner is gone, one line is logged under the jobs' name and nothing is
// registered.
void WKFlowInstanceController::registerItemEvents() {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kRegisterNames[0]);
        return;
    }
    // Takes the local instance by reference, and that Ref also keeps the instance alive until the
    // walk ends.
    ItemRegistration registration(*this, instance, instance->isRecovering());
    ItemGenerators& generators = registration.generators;
    // Must run for a kind before the first item of that kind is visited, as the visit methods read
    // the generators stored here. Looking them up once per kind spares a lookup for each item.
    auto begin = [&](WKWorkItemInfo::Kind kind) {
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob:
                generators.jobExceptions =
                    WKGeneratorLookup::ofClass<WKJobExceptionWatch>(WKKinds::kJobExcept);
                return;
            case WKWorkItemInfo::Kind::kJobArray:
                generators.jobArrayExceptions =
                    WKGeneratorLookup::ofClass<WKJobArrayExceptionWatch>(WKKinds::kJobArrayExcept);
                // Job arrays cannot be followed without it, even when there
                // are none yet.
                (void)WKGeneratorLookup::require<WKJobArrayEventGenerator>(
                    WKKinds::kJobArray, kRegisterNames[1], __LINE__);
                return;
            case WKWorkItemInfo::Kind::kSubFlow:
                generators.flowExceptions =
                    WKGeneratorLookup::ofClass<WKFlowExceptionWatch>(WKKinds::kFlowExcept);
                return;
            case WKWorkItemInfo::Kind::kFlowArray:
                generators.flowArrayExceptions =
                    WKGeneratorLookup::ofClass<WKActivityExceptionWatch>(WKKinds::kFlowArrayExcept);
                generators.flowArrayEvents =
                    WKGeneratorLookup::ofClass<WKFlowArrayEventGenerator>(WKKinds::kFlowArray);
                return;
        }
    };
    auto visit = [&](WKWorkItemInfo::Kind kind, const std::string& key, WKWorkItemInfo* record) {
        const char* const kFn = kRegisterNames[static_cast<int>(kind)];
        // A record without its item cannot be registered, so the walk ends with an exception
        // carrying the key. Items visited earlier keep the registrations they already have;
        // nothing here rolls them back.
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3) << key;
        }
        // accept picks the visit overload that fits the record's concrete type, so this lambda
        // needs no cast or switch of its own.
        record->accept(registration);
        // A missing list and an empty one mean the same here: the item waits for nothing, which is
        // logged, and subscribeDependencyEvents is not called.
        WKEventStateList* events = record->m_pEvents.get();
        if (events != nullptr && !events->empty()) {
            logMessage(kSource, 9, kDependsTexts[static_cast<int>(kind)], kFn, key.c_str(),
                       static_cast<int>(events->size()));
            subscribeDependencyEvents(events);
        } else {
            logMessage(kSource, 9, kNoEventsTexts[static_cast<int>(kind)], kFn, key.c_str());
        }
    };
    walkItems(*instance, visit, begin);
}

void WKFlowInstanceController::registerManualJobs() {
    static const char* const kFn = "WKFlowInstanceController::registerManualJobs";
    // Held for the whole walk, including the calls down into sub-flows and flow arrays made from
    // the lambda.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    // Manual jobs here and in every sub-flow and flow array below; a job
    // array has none of its own.
    auto visit = [&](WKWorkItemInfo::Kind kind, const std::string& key, WKWorkItemInfo* record) {
        // Leaves before the check of the record, so an incomplete job array record does not raise
        // the exception below.
        if (kind == WKWorkItemInfo::Kind::kJobArray) {
            return;
        }
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3) << key;
        }
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob: {
                const Ref<WKJobInstance>& job =
                    static_cast<WKJobInstanceInfo*>(record)->m_jobInstance;
                // A job without a definition is passed over without an error. The test here is on
                // the execution type, while subscribeJobEvents tests the generator type derived
                // from it.
                Ref<WKJob> definition = job->getJob();
                if (definition != nullptr &&
                    WKKinds::has(definition->getExecutionType(), WKKinds::kManualJob)) {
                    WKManualJobBook::get().addManualJob(job->getName(), job);
                }
                return;
            }
            case WKWorkItemInfo::Kind::kSubFlow:
                // Recurses one level down; the nested flow goes through its own items in turn, so
                // manual jobs at any depth are reached.
                static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance->registerManualJobs();
                return;
            case WKWorkItemInfo::Kind::kFlowArray:
                static_cast<WKFlowArrayInstanceInfo*>(record)
                    ->m_flowArrayInstance->registerManualJobs();
                return;
            default:
                return;
        }
    };
    // The walk needs no generators here, hence the empty begin step.
    walkItems(*instance, visit, [](WKWorkItemInfo::Kind) {});
}

// Follows one job or one submission of a job array under the given name. Returns the subscription
// id, or 0 when the owning instance is gone. The definition is also added to the instance's
// registered events, where unregisterWorkItem finds it again by name.
int WKFlowInstanceController::subscribeJobEvents(const std::string& name,
                                                 const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKFlowInstanceController::subscribeJobEvents";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return 0;
    }
    // A missing definition is not an error at this point: the generator type is then derived from
    // an empty execution type.
    Ref<WKJob> definition = job->getJob();
    std::string type = jobEventGeneratorType(definition != nullptr ? definition->getExecutionType()
                                                                   : std::string());
    Ref<WKEventDef> eventDef(new WKJobEventDef(name, WKJobEventDef::All, type));
    // Looked up before anything is subscribed or recorded, so a lookup that throws leaves no
    // half-made registration of this event.
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::require(type, kFn, __LINE__);
    if (logLevelShown(9)) {
        logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, name.c_str(), type.c_str(),
                   definitionText(eventDef).c_str());
    }
    // Named before it is subscribed: a publisher may read it from then on,
    // and a shared name must not be replaced under a reader.
    eventDef->setContext(instance->getSharedName());
    // Subscribing comes before registerEvent, so that an event published as soon as the generator
    // knows the definition already finds its subscriber. Swapping the two would open a gap in
    // which an event could be missed.
    int id = subscribeFor(eventDef, Ref<WKSubscriber>(this));
    instance->getRegisteredEvents().push_back(eventDef);
    generator->registerEvent(eventDef);
    // Manual jobs also go into the manual job book here, so a job can be entered by this path as
    // well as by registerManualJobs.
    if (WKKinds::has(type, WKKinds::kManualJob)) {
        WKManualJobBook::get().addManualJob(name, job);
    }
    return id;
}

// Follows the array as a whole; its submissions are subscribed one by one in the job array visit.
// Returns the subscription id, or 0 when the owning instance is gone.
int WKFlowInstanceController::subscribeJobArrayEvents(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::subscribeJobArrayEvents";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return 0;
    }
    Ref<WKEventDef> eventDef(new WKJobArrayEventDef(name, 10));
    Ref<WKEventGeneratorBase> generator =
        WKGeneratorLookup::require(WKKinds::kJobArray, kFn, __LINE__);
    if (logLevelShown(9)) {
        logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, name.c_str(), "jobarray",
                   definitionText(eventDef).c_str());
    }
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
    // Built ahead of the loop because the generator type is read from a definition. The loop uses
    // it again for type 0, so four definitions are made in all, and the generator is looked up
    // once for the four.
    Ref<WKEventDef> first(new WKFlowEventDef(name, 0));
    Ref<WKEventGeneratorBase> generator =
        WKGeneratorLookup::require(first->getGeneratorType(), kFn, __LINE__);
    for (int type : {0, 1, 8, 3}) {
        Ref<WKEventDef> eventDef =
            type == 0 ? first : Ref<WKEventDef>(new WKFlowEventDef(name, type));
        // Set before subscribing for the reason given in subscribeJobEvents: from then on a
        // publisher may read it.
        eventDef->setContext(instance->getSharedName());
        (void)subscribeFor(eventDef, Ref<WKSubscriber>(this));
        generator->registerEvent(eventDef);
        instance->getRegisteredEvents().push_back(eventDef);
    }
}

// Makes three definitions for one array name and leaves both the registering and the subscribing
// to WKFlowUtils. Unlike its siblings it neither holds the owner nor adds to the instance's
// registered events itself.
void WKFlowInstanceController::subscribeFlowArrayEvents(const std::string& name) {
    for (int type : {0, 1, 3}) {
        Ref<WKEventDef> eventDef(new WKFlowArrayEventDef(name, type));
        (void)WKFlowUtils::registerAndSubscribe(eventDef, Ref<WKSubscriber>(this));
    }
}

// Handles one awaited event of an item. The definition comes from the item's own list and is not
// added to the instance's registered events, so unregisterWorkItem does not reach it through this
// call; unregisterEvents takes such a list instead.
void WKFlowInstanceController::registerAndsubscribeEvent(WKEventState& state) {
    static const char* const kFn = "WKFlowInstanceController::registerAndsubscribeEvent";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    const Ref<WKEventDef>& eventDef = state.m_eventDef;
    std::string type = eventDef->getGeneratorType();
    if (logLevelShown(9)) {
        logMessage(kSource, 9, "%s: <%s> subscribing for <%s,%s>", kFn, instance->getName().c_str(),
                   type.c_str(), definitionText(eventDef).c_str());
    }
    eventDef->setContext(instance->getSharedName());
    // The id is kept in the state because unsubscribing needs it, as the subscriptionId argument
    // of unregisterAndUnsubscribeEvent shows.
    state.m_subscriptionId = subscribeFor(eventDef, Ref<WKSubscriber>(this));
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::require(type, kFn, __LINE__);
    generator->registerEvent(eventDef);
}

void WKFlowInstanceController::subscribeDependencyEvents(WKEventStateList* events) {
    // Done before the null test, so the index is dropped even when there is no list to subscribe.
    m_itemIndex.invalidate();
    if (events == nullptr) {
        return;
    }
    // Say a list holds an entry without a definition, a received repeatable event, and a received
    // event that is not repeatable. The first two are skipped and only the third is registered and
    // subscribed; having been received is not enough to skip an event.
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
    // Uses find with a null test where the registering methods use require: a generator that is no
    // longer there must not keep the subscription from being removed.
    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::find(definition->getGeneratorType());
    if (generator != nullptr) {
        unregisterQuietly(generator, definition);
    }
    // Needed only for the name in the log. A vanished instance does not end the method, so the
    // unsubscribing below happens either way.
    Ref<WKFlowInstance> instance = holdOwner();
    logMessage(kSource, 9, "%s: about to unsubscribe <%s>", kFn,
               instance != nullptr ? instance->getName().c_str() : "");
    // A refused id is logged and not thrown, so a caller working through several events can carry
    // on.
    if (!WKEventService::getEventService()->unsubscribe(subscriptionId)) {
        logMessage(kSource, 7, "%s: Failed To Unsubscribe ID <%d>.", kFn, subscriptionId);
    }
}

// Tells the generators to forget the definitions registered under one item name. The subscriptions
// and the instance's list of registered events are left as they are.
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
        // The loop goes on after a match because one name can own several definitions:
        // subscribeFlowEvents alone adds four for a single sub-flow.
        if (definition->getItemName() == name) {
            unregisterQuietly(generator, definition);
        }
    }
}

// The counterpart for a list of awaited events. It only tells the generators; the subscription ids
// in the states stay untouched, and removing those subscriptions is the work of
// unregisterAndUnsubscribeEvent.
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

// Makes a fresh list with the same definitions in the same order. Each new state is given the
// definition alone, so whether an event was received, the event itself and the subscription id are
// not passed on. A null list gives an empty list, never null.
WKEventStateListPtr WKFlowInstanceController::buildEventList(const WKEventStateList* events) {
    auto built = std::make_unique<WKEventStateList>();
    if (events == nullptr) {
        return built;
    }
    for (const WKEventState& state : *events) {
        // Where the other loops skip an entry without a definition, this one logs it and throws.
        // The part built so far is released as the exception leaves.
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

// Takes the list by value, so the caller hands it over. Every state lets go of its definition and
// event before the list itself goes out of scope; a null list is accepted and ignored.
void WKFlowInstanceController::deleteEventList(WKEventStateListPtr events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        state.m_eventDef = nullptr;
        state.m_event = nullptr;
    }
}
