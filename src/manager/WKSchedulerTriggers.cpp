// The scheduler's triggers: the subscriptions of the trigger conditions, the
// events they bring, the decision that a definition's conditions are met and
// the instances made of definitions, on events, on request and at once.
#include <ctime>
#include <exception>
#include <sstream>

#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKGenFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKXMLStringSource.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "manager/WKScheduler.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKScheduler";
constexpr int kTriggerRequest = 2;
constexpr int kCompleteRequest = 20;

std::string definitionText(const Ref<WKEventDef>& eventDef) {
    std::string text;
    if (eventDef != nullptr) {
        eventDef->getDefinition(text);
    }
    return text;
}

// A null on either side compares unequal, even to another null, so an event without a definition
// matches no condition and no subscription.
bool sameDefinition(const Ref<WKEventDef>& a, const Ref<WKEventDef>& b) {
    return a != nullptr && b != nullptr && a->equals(b.get());
}

long toLong(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    // Text that does not start with a number gives 0, the same as empty text.
    return strtol(text.c_str(), nullptr, 10);
}

// The negative values of failed instance creation, by engine number.
long failureValue(int code) {
    // Every result is below zero, which is how the callers of instantiate tell a failure from an
    // instance id. Engine code 2049, for example, becomes -4 here and result code 13 in
    // failureCode; a code not listed becomes -1 and ends as 6.
    switch (code) {
        case 2032:
            return -2;
        case 2040:
            return -3;
        case 2049:
            return -4;
        case 2050:
            return -5;
        case 2051:
            return -6;
        case 2013:
            return -7;
        case 2065:
            return -8;
        default:
            return -1;
    }
}

// The result code of a failed instance creation; the trigger request alone
// knows the refusals of access.
int failureCode(long value, bool trigger) {
    switch (value) {
        case -2:
            return 8;
        case -3:
            return 9;
        case -4:
            return 13;
        case -5:
            return 14;
        case -6:
            return 15;
        case -7:
            return trigger ? 7 : 6;
        case -8:
            return trigger ? 18 : 6;
        default:
            return 6;
    }
}

// See WKScheduler::isObsolete.
const char* const kInstantiatedBy = "Flow_InstantiatedBy";

}  // namespace

// One record serves all flows that wait for an equal definition. The pointer belongs to
// m_subscriptions, so use it only under m_schedulerLock and not after the record may have been
// removed.
WKTriggerSubscription* WKScheduler::findSubscription(const Ref<WKEventDef>& eventDef) {
    for (const auto& record : m_subscriptions) {
        if (sameDefinition(record->eventDef, eventDef)) {
            return record.get();
        }
    }
    return nullptr;
}

// Goes through the flow's trigger conditions and either joins an existing subscription or makes a
// new one. With kRepeatableOnly the other conditions are passed over, as their subscriptions
// outlast an instantiation. Callers such as informFlow already hold m_schedulerLock when they come
// here, so the lock must allow the same thread to take it again.
void WKScheduler::registerAndSubscribeEvents(const Ref<WKFlow>& flow, int mode) {
    const char* operation = "WKScheduler::registerAndSubscribeEvents";
    MutexGuard guard(m_schedulerLock);
    logMessage(kSource, 8, "%s - entered", operation);
    std::string combination;
    const WKEventDefList triggers = flow->getTriggeringEvents(combination);
    auto entry = m_triggeredEvents.find(flow->getName());
    const EventList* held = entry == m_triggeredEvents.end() ? nullptr : entry->second.get();
    for (const Ref<WKEventDef>& eventDef : triggers) {
        logMessage(kSource, 10, "%s - event [%s]", operation, eventDef->getGeneratorType().c_str());
        // informFlow ends the subscription of a repeatable event once it has come. While that
        // event is still held, a new subscription would only bring a further occurrence that the
        // flow does not need yet.
        if (eventDef->isRepeatable() && held != nullptr) {
            bool occurred = false;
            for (const Ref<WKEvent>& event : *held) {
                occurred = occurred || sameDefinition(event->getEventDef(), eventDef);
            }
            if (occurred) {
                logMessage(kSource, 10,
                           "%s - event is repeatable and already occurred. Do not register.",
                           operation);
                continue;
            }
        }
        if (mode == kRepeatableOnly && !eventDef->isRepeatable()) {
            continue;
        }
        WKTriggerSubscription* record = findSubscription(eventDef);
        if (record != nullptr) {
            logMessage(kSource, 10, "%s - already subscribed to event", operation);
            // Flows are compared by object, not by name. The check matters because deliver informs
            // a flow once for each entry, and because recovery passes over the same flows twice:
            // the second pass finds them listed and adds nothing.
            bool listed = false;
            for (const Ref<WKFlow>& each : record->flows) {
                listed = listed || each.get() == flow.get();
            }
            if (!listed) {
                record->flows.push_back(flow);
            }
        } else {
            logMessage(kSource, 10, "%s - new event", operation);
            registerAndSubscribeEvent(eventDef, flow);
        }
    }
    // registerAndSubscribeEvent reads both attributes to decide on catching up, so they must last
    // until the loop is done. Removing them here keeps later registrations, such as the one after
    // an instantiation, from catching up again.
    flow->removeAttribute("Flow_Releasing");
    flow->removeAttribute("Flow_Recovering");
    logMessage(kSource, 8, "%s - finished", operation);
}

void WKScheduler::registerAndSubscribeEvent(const Ref<WKEventDef>& eventDef,
                                            const Ref<WKFlow>& flow) {
    const char* operation = "WKScheduler::registerAndSubscribeEvent";
    MutexGuard guard(m_schedulerLock);
    // The generator first: a type nobody produces leaves no subscription
    // behind the failure.
    Ref<WKEventGeneratorBase> generator =
        WKEventGeneratorBase::getEventGenerator(eventDef->getGeneratorType());
    if (generator == nullptr) {
        return;
    }
    auto record = std::make_unique<WKTriggerSubscription>();
    record->eventDef = eventDef;
    // The event made here only supplies the runtime class to subscribe to; the filter is built
    // from the definition itself.
    Ref<WKEvent> prototype = eventDef->createEvent();
    record->subscriptionId = WKEventService::getEventService()->subscribe(
        prototype->getRuntimeClass(), Ref<WKFilter>(new WKGenFilter(eventDef)),
        Ref<WKSubscriber>(this));
    logMessage(kSource, 10, "%s - subscription id [%d]", operation, record->subscriptionId);
    try {
        eventDef->setContext("");
        generator->registerProxyEvent(eventDef);
        // The starting point for catching up is the last instantiation, else the submission, else
        // 0. A flow with Flow_LastInstantiated "1000" and SubmissionTime "400" gives 1000, so the
        // time before its latest instance is not asked for again.
        long since = 0;
        if (!flow->getAttribute("Flow_LastInstantiated").empty()) {
            since = toLong(flow->getAttribute("Flow_LastInstantiated"));
        } else if (!flow->getAttribute("SubmissionTime").empty()) {
            since = toLong(flow->getAttribute("SubmissionTime"));
        }
        const bool catchUp = !flow->getAttribute("Flow_Releasing").empty() ||
                             !flow->getAttribute("Flow_Recovering").empty();
        generator->registerEvent(eventDef, catchUp, since);
    } catch (const WKException& e) {
        e.log();
    }
    // The record is stored even when the generator failed above, because it carries the
    // subscription id that is needed to unsubscribe later.
    record->flows.push_back(flow);
    m_subscriptions.push_back(std::move(record));
}

void WKScheduler::unregisterAndUnsubscribeEvents(const Ref<WKFlow>& flow) {
    const char* operation = "WKScheduler::unregisterAndUnsubscribeEvents";
    logMessage(kSource, 8, "%s - entered", operation);
    std::string combination;
    const WKEventDefList triggers = flow->getTriggeringEvents(combination);
    for (const Ref<WKEventDef>& eventDef : triggers) {
        unregisterAndUnsubscribeEvent(eventDef, flow);
    }
    logMessage(kSource, 8, "%s - finished", operation);
}

// The record's flow list works as a use count: a flow takes itself off, and only when the last one
// has left are the generator and the event service told to stop. An event definition without a
// record is ignored, so a repeated call does no harm.
void WKScheduler::unregisterAndUnsubscribeEvent(const Ref<WKEventDef>& eventDef,
                                                const Ref<WKFlow>& flow) {
    const char* operation = "WKScheduler::unregisterAndUnsubscribeEvent";
    MutexGuard guard(m_schedulerLock);
    WKTriggerSubscription* record = findSubscription(eventDef);
    if (record == nullptr) {
        return;
    }
    record->flows.remove_if([&](const Ref<WKFlow>& each) { return each.get() == flow.get(); });
    if (!record->flows.empty()) {
        return;
    }
    Ref<WKEventGeneratorBase> generator;
    try {
        generator = WKEventGeneratorBase::getEventGenerator(record->eventDef->getGeneratorType());
    } catch (const WKException& e) {
        e.log();
    }
    if (generator == nullptr) {
        return;
    }
    try {
        // The record's own definition is handed over, not the caller's, which may be a different
        // object that merely compares equal; the record's is the one that was registered.
        generator->unregisterProxyEvent(record->eventDef);
        generator->unregisterEvent(record->eventDef);
    } catch (const WKException& e) {
        e.log();
    }
    if (!WKEventService::getEventService()->unsubscribe(record->subscriptionId)) {
        WKI18NMsg msg(26189, 4);
        msg << flow->getName() << record->subscriptionId;
        logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
    }
    // This destroys the record, so it has to stay the last step that touches it. The comparison is
    // by address, since the record is already known.
    m_subscriptions.remove_if([record](const std::unique_ptr<WKTriggerSubscription>& each) {
        return each.get() == record;
    });
}

void WKScheduler::__inform(const Ref<WKEvent>& event) {
    {
        MutexGuard guard(m_schedulerLock);
        if (m_recovering) {
            // No instance may be made before the flow manager runs the
            // restored ones again: what is heard until then waits for
            // endRecovery.
            logMessage(kSource, 8, "WKScheduler::__inform event held until the end of recovery");
            // The replay state is noted now because it may be over by the time endRecovery
            // delivers the event, and isObsolete needs to know whether the event log brought it.
            m_heardWhileRecovering.emplace_back(
                event,
                WKEventService::getEventService()->getState() == WKEventService::STATE_REPLAYING);
            return;
        }
    }
    deliver(event, false);
}

// Hands an event to every flow listed for its definition. No exception leaves this method, so a
// failure ends the delivery of this one event while endRecovery can go on with the next. The
// replayed flag is passed through to isObsolete.
void WKScheduler::deliver(const Ref<WKEvent>& event, bool replayed) {
    const char* operation = "WKScheduler::__inform()";
    try {
        logMessage(kSource, 8, "WKScheduler::__inform invoked for eventdef <%s>",
                   definitionText(event->getEventDef()).c_str());
        MutexGuard guard(m_schedulerLock);
        WKTriggerSubscription* record = findSubscription(event->getEventDef());
        if (record == nullptr) {
            logMessage(kSource, 7, "WKScheduler::__inform event not found");
            return;
        }
        logMessage(kSource, 7, "WKScheduler::__inform event found");
        // The loop runs over a copy because informFlow may unsubscribe a repeatable event, which
        // takes the flow off record->flows and can destroy the record itself in the middle of the
        // loop.
        const std::list<Ref<WKFlow>> flows = record->flows;
        for (const Ref<WKFlow>& flow : flows) {
            informFlow(event, flow, replayed);
        }
    } catch (const WKException& e) {
        e.log();
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 3);
        msg << e.what();
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
    } catch (...) {
        WKI18NMsg msg(26079, 3);
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
    }
}

// Stores the event in the flow's held list, then asks flowIsInstantiable whether the conditions
// are met. If so, an instance is made, the held events are used up and the flow is persisted; if
// not, the event waits there for the others. Events for a flow on hold are dropped, not kept for
// its release.
void WKScheduler::informFlow(const Ref<WKEvent>& event, const Ref<WKFlow>& flow, bool replayed) {
    const char* operation = "WKScheduler::informFlow";
    if (flow == nullptr || event == nullptr) {
        logMessage(kSource, 7, "%s: Line: %d NULL Pointer Exception", operation, __LINE__);
        throw WKCommonException(2, 3);
    }
    logMessage(kSource, 9, "%s - examining flow [%s]", operation, flow->getName().c_str());
    const bool manual = event->getProperty("CompletedManually") == "Yes";
    MutexGuard guard(m_schedulerLock);
    if (!flow->isReleased()) {
        logMessage(kSource, 9, "%s - flow is on hold, skip", operation);
        return;
    }
    const long eventTime = static_cast<long>(event->getTime().getTime());
    const long releaseTime = static_cast<long>(flow->getReleaseTime());
    logMessage(kSource, 9, "%s: comparing eventTime <%ld> LastResetTime <%ld>", operation,
               eventTime, releaseTime);
    if (isObsolete(*flow, *event, m_recovering || replayed)) {
        logMessage(kSource, 9, "%s: obsolete event", operation);
        return;
    }
    auto entry = m_triggeredEvents.find(flow->getName());
    if (entry == m_triggeredEvents.end() || entry->second == nullptr) {
        return;
    }
    EventList& held = *entry->second;
    bool placed = false;
    for (auto it = held.begin(); it != held.end(); ++it) {
        if ((*it)->equals(event.get())) {
            logMessage(kSource, 9, "%s: duplicate event", operation);
            return;
        }
        // At most one event per definition is held. A newer one replaces the older and moves to
        // the front, where flowIsInstantiable meets it first, but a manually completed one keeps
        // its place and the newcomer is not stored. The break is needed as well because erase has
        // made the iterator invalid.
        if (sameDefinition((*it)->getEventDef(), event->getEventDef())) {
            if ((*it)->getProperty("CompletedManually") != "Yes") {
                held.erase(it);
                held.push_front(event);
            }
            placed = true;
            break;
        }
    }
    if (!placed) {
        held.push_back(event);
    }
    if (findFlow(flow->getName(), kEffective, "") == nullptr) {
        WKI18NMsg msg(26187, 3);
        msg << flow->getName();
        logMessage(kSource, 3, "%s: Line: %d %s", operation, __LINE__, msg.getText().c_str());
        return;
    }
    const Ref<WKEventDef>& eventDef = event->getEventDef();
    // One occurrence of a repeatable event is enough until the next instance, so the flow stops
    // listening now and starts again after the instantiation below.
    if (eventDef->isRepeatable() && !eventDef->isProxy()) {
        unregisterAndUnsubscribeEvent(eventDef, flow);
    }
    EventList matched;
    if (flowIsInstantiable(flow, held, matched)) {
        logMessage(kSource, 9, "%s reset time %ld for flow <%s>", operation,
                   static_cast<long>(time(nullptr)), flow->getName().c_str());
        // This must come before setReleaseTime, since it compares the old release time with the
        // event's second to decide whether to extend the recorded list or begin a new one.
        noteInstantiatedBy(*flow, eventTime, matched);
        // The release time becomes the time of the event, not the present time. An event that
        // happened after this one but arrives late therefore still counts towards the next
        // instance.
        flow->setReleaseTime(eventTime);
        flow->setAttribute("Flow_LastInstantiated", std::to_string(eventTime));
        (void)instantiate(flow, flow->getOwner().getName(), WKUser(flow->getOwner().getName()),
                          matched, "", false);
        // The held events are used up whether or not an instance came of them, as the result above
        // is not looked at. Clearing has to precede the registration, which passes over repeatable
        // conditions whose event is still held.
        held.clear();
        registerAndSubscribeEvents(flow, kRepeatableOnly);
        logMessage(kSource, 9, "%s persisting flow", operation);
        // Persisting comes last so that the stored definition has the new release time and
        // Flow_LastInstantiated, and no longer has the passing attributes that the registration
        // removed.
        if (!WKFlowStorageBase::getFlowStorage()->updateFlow(flow)) {
            WKI18NMsg msg(26188, 4);
            msg << flow->getName() << operation;
            logMessage(kSource, 4, "%s: %s", operation, msg.getText().c_str());
        }
    } else if (manual) {
        // A manual completion reaches this method straight from completeDependency, not through
        // the event service. It is written to the file at once so that a restart before the next
        // snapshot does not lose it.
        doPrepare();
        doCommit();
    }
}

// Decides whether an event belongs to the time before the last release. With a release time of
// 1000, an event of 999 is obsolete and one of 1001 is not. One of exactly 1000 counts when heard
// live; when heard again, the list in Flow_InstantiatedBy decides. With "1000 17 18" there, order
// 17 is obsolete and order 19 still counts.
bool WKScheduler::isObsolete(const WKFlow& flow, const WKEvent& event, bool again) {
    const long eventTime = static_cast<long>(event.getTime().getTime());
    const long releaseTime = static_cast<long>(flow.getReleaseTime());
    if (releaseTime != eventTime || !again) {
        return releaseTime > eventTime;
    }
    const std::string& made = flow.getAttribute(kInstantiatedBy);
    std::istringstream places(made);
    long second = 0;
    // Without a positive order, or without a list for this very second, there is no telling
    // whether the event was already used, so it is taken as used.
    if (event.getOrder() <= 0 || !(places >> second) || second != releaseTime) {
        return true;
    }
    // The loop ends when no further number can be read; reaching the end means that the event had
    // no part in an instantiation of that second.
    for (int64_t place = 0; places >> place;) {
        if (place == event.getOrder()) {
            return true;
        }
    }
    return false;
}

// Keeps the list that isObsolete reads: the second of the instantiation, followed by the orders of
// the events used in it. If "1000 17" is stored and an event of second 1000 with order 18 starts
// another instance, the text becomes "1000 17 18". In second 1005 it starts afresh, as "1005 20"
// for order 20.
void WKScheduler::noteInstantiatedBy(WKFlow& flow, long eventTime,
                                     const std::list<Ref<WKEvent>>& matched) {
    std::string made = flow.getAttribute(kInstantiatedBy);
    std::istringstream places(made);
    long second = 0;
    if (!(places >> second) || second != eventTime ||
        static_cast<long>(flow.getReleaseTime()) != eventTime) {
        made = std::to_string(eventTime);
    }
    for (const Ref<WKEvent>& event : matched) {
        // Matched events from earlier seconds need no entry, because their time alone will make
        // them obsolete. Those without a positive order are left out, as isObsolete does not look
        // them up.
        if (event != nullptr && static_cast<long>(event->getTime().getTime()) == eventTime &&
            event->getOrder() > 0) {
            made += " " + std::to_string(event->getOrder());
        }
    }
    flow.setAttribute(kInstantiatedBy, made);
}

// Checks the flow's conditions against the held events and collects in matched the events that
// meet them. It also changes held, from which it drops events that are no longer valid. Use
// matched only when the result is true: when all conditions are needed, a false result may leave
// the events of the conditions met so far in it.
bool WKScheduler::flowIsInstantiable(const Ref<WKFlow>& flow, std::list<Ref<WKEvent>>& held,
                                     std::list<Ref<WKEvent>>& matched) {
    logMessage(kSource, 8, "WKScheduler::flowIsInstantiable: Entered...");
    logMessage(kSource, 10, "WKScheduler::flowIsInstantiable - flow [%s]", flow->getName().c_str());
    if (!flow->isReleased()) {
        logMessage(kSource, 9, "WKScheduler::flowIsInstantiable - flow not ready");
        return false;
    }
    std::string combination;
    const WKEventDefList conditions = flow->getTriggeringEvents(combination);
    // Without this check an empty list that needs all its conditions would pass through the loop
    // and count as met.
    if (conditions.empty()) {
        logMessage(kSource, 9, "WKScheduler::flowIsInstantiable - flow has no conditions");
        return false;
    }
    const bool anyOf = !WKEventsDefListType::needsAll(combination);
    for (const Ref<WKEventDef>& condition : conditions) {
        logMessage(kSource, 9,
                   "WKScheduler::flowIsInstantiable - checking condition [%s]: eventdef <%s>",
                   condition->getGeneratorType().c_str(), definitionText(condition).c_str());
        bool met = false;
        for (auto it = held.begin(); it != held.end() && !met;) {
            // The reference is copied because the event is still used after erase has removed the
            // list's own entry.
            const Ref<WKEvent> event = *it;
            logMessage(kSource, 10,
                       "WKScheduler::flowIsInstantiable - checking event with eventdef <%s> ",
                       definitionText(event->getEventDef()).c_str());
            if (event->isValid()) {
                if (sameDefinition(event->getEventDef(), condition)) {
                    logMessage(kSource, 9,
                               "WKScheduler::flowIsInstantiable - event valid and matches");
                    matched.push_back(event);
                    met = true;
                } else {
                    logMessage(kSource, 9,
                               "WKScheduler::flowIsInstantiable - event valid but does not match");
                    ++it;
                }
                continue;
            }
            logMessage(kSource, 9, "WKScheduler::flowIsInstantiable - event not valid");
            it = held.erase(it);
            if (event->getEventDef()->isRepeatable()) {
                registerAndSubscribeEvent(event->getEventDef(), flow);
            }
        }
        // When any condition will do, the first one met settles it and matched has a single event.
        // When all are needed, the first one not met settles it, and the events of later
        // conditions are not looked at.
        if (anyOf && met) {
            logMessage(kSource, 8, "WKScheduler::flowIsInstantiable: Finished...,true");
            return true;
        }
        if (!anyOf && !met) {
            logMessage(kSource, 8, "WKScheduler::flowIsInstantiable: Finished...,false");
            return false;
        }
    }
    logMessage(kSource, 8,
               anyOf ? "WKScheduler::flowIsInstantiable: Finished...,false"
                     : "WKScheduler::flowIsInstantiable: Finished...,true");
    // The end of the loop is reached with no condition met if any would do, or with every
    // condition met if all are needed.
    return !anyOf;
}

// Makes an instance of the definition and submits it to the flow manager. It returns the instance
// id, or a negative value from failureValue when a WKEngineException stops it; exceptions of other
// types go on to the caller. An event-driven start passes the matched events, while a start on
// request passes an empty list.
long WKScheduler::instantiate(const Ref<WKFlow>& flow, const std::string& owner, const WKUser& user,
                              const std::list<Ref<WKEvent>>& events, const std::string& variables,
                              bool setUser, std::optional<WKException>* failure) {
    Ref<WKFlow> used = flow;
    bool copied = false;
    try {
        if (flow->checkDynamicFlows(false)) {
            // Dynamic parts are expanded in a clone, so the definition itself keeps its unexpanded
            // form and can be expanded anew for the next instance. The clone is saved for the
            // submission and removed once that is over.
            used = WKFlow::clone(*flow);
            copied = true;
            used->expandDynamicFlows();
            used->propagateEnvVars();
            used->propagateWorkingDir();
            used->propagateOutputFileAttributes();
            used->verify();
            used->save(true);
        }
        Ref<WKFlowInstance> instance = WKFlowInstance::create(used);
        instance->setOwner(owner);
        if (setUser) {
            instance->setUser(user);
        }
        instance->addTriggerEvents(events);
        instance->setDraft(used->isDraft());
        const long id =
            WKFlowManager::getTaskweaveManager()->submitFlowInstance(instance, user, variables);
        if (copied) {
            used->remove();
        }
        // History goes under the definition's own owner and name, also when a clone was
        // instantiated. The instance's owner, which may differ, is given as FlowUser.
        writeHistory(flow->getOwner().getName(), flow->getName(), "Instantiated flow definition",
                     "FlowId=" + std::to_string(id) + "|FlowUser=" + owner);
        return id;
    } catch (const WKEngineException& e) {
        e.log();
        if (copied) {
            // A failed removal is only logged, so that the error which stopped the instantiation
            // remains the one reported.
            try {
                used->remove();
            } catch (const WKException& removal) {
                removal.log();
            }
        }
        writeHistory(flow->getOwner().getName(), flow->getName(), "Instantiation failed", "");
        if (failure != nullptr) {
            failure->emplace(e);
        }
        return failureValue(e.getCode());
    }
}

// Starts a definition on request, whatever its conditions say: held events and release time stay
// as they are. The result is 0 on success, 1 for an unknown name, 21 for an unknown version, 7 for
// refused access, and otherwise the code from failureCode. The reason is put into refusal if the
// caller gave one.
int WKScheduler::triggerFlow(WKUser& user, const std::string& givenName, long& id,
                             const std::string& variables, const std::string& version,
                             std::optional<WKException>* refusal) {
    std::optional<WKException> ignored;
    // A local value takes the place of a missing refusal, so the code below can fill in the reason
    // without testing for null.
    std::optional<WKException>& why = refusal != nullptr ? *refusal : ignored;
    const char* operation = "WKScheduler::triggerFlow";
    std::string name;
    if (!WKUtils::replaceUserNameInFlowName(name, givenName) || name.empty()) {
        name = givenName;
    }
    Ref<WKFlow> flow;
    {
        // The lock covers the lookup only; the reference keeps the definition alive afterwards,
        // and instantiating does not hold up event delivery.
        MutexGuard guard(m_schedulerLock);
        flow =
            version.empty() ? findFlow(name, kEffective, "") : findFlow(name, kByVersion, version);
    }
    if (flow == nullptr) {
        if (version.empty()) {
            logMessage(kSource, 8, "%s: Flow not found. Finished.", operation);
            why.emplace(WKSchedulerException(2076, 3) << name);
            return 1;
        }
        logMessage(kSource, 8, "%s: Flow with specified version not found. Finished.", operation);
        why.emplace(WKSchedulerException(2077, 3) << name << version);
        return 21;
    }
    if (WKSecurityManager::accessCheck(flow->getSecurityDescriptor(), user, kTriggerRequest) != 0) {
        why.emplace(WKSchedulerException(7, 3));
        return 7;
    }
    const std::string owner = m_changeFlowOwner ? user.getName() : flow->getOwner().getName();
    writeHistory(user.getName(), flow->getName(),
                 "Trigger flow definition version " + flow->getFlowVersion().getVersion(), "");
    id = instantiate(flow, owner, user, {}, variables, true, &why);
    // On failure id keeps the negative value. Engine code 2065 gives -8 and, with the trigger flag
    // set, result 18; submitAndRunFlow reports the same failure as 6.
    if (id < 0) {
        return failureCode(id, true);
    }
    return 0;
}

// Parses a definition from text, saves it only for as long as the instantiation takes and then
// removes it. Text that yields no flow raises a parser exception, while refusals and failed
// instantiations come back as result codes.
int WKScheduler::submitAndRunFlow(WKUser& user, const std::string& text, long& id,
                                  const std::string& variables,
                                  std::optional<WKException>* refusal) {
    std::optional<WKException> ignored;
    std::optional<WKException>& why = refusal != nullptr ? *refusal : ignored;
    const char* operation = "WKScheduler::submitAndRunFlow";
    // Set at once so that a refusal before the instantiation leaves 0 in id, not a value from an
    // earlier call.
    id = 0;
    logMessage(kSource, 7, "%s: parsing flow", operation);
    Ref<WKFlow> flow;
    WKXMLStringSource source(&text);
    source.CreateFlow("temp", flow);
    if (flow == nullptr) {
        throw WKParserException(4010, 3);
    }
    if (const int refused = prepareSubmitted(flow, user, true, why); refused != 0) {
        return refused;
    }
    flow->save(true);
    logMessage(kSource, 7, "%s: Instantiating Flow", operation);
    // instantiate turns only engine exceptions into a number. Anything else arrives here, and the
    // saved definition has to be removed before the exception goes on.
    try {
        id = instantiate(flow, flow->getOwner().getName(), user, {}, variables, false, &why);
    } catch (...) {
        flow->remove();
        throw;
    }
    flow->remove();
    if (id < 0) {
        return failureCode(id, false);
    }
    writeHistory(user.getName(), flow->getName(), "Submit and run flow definition", "");
    return 0;
}

// Lets a user declare one condition of a released flow as met, by making an event for it and
// passing that to informFlow. Each reason for refusing is thrown as an exception, so the caller
// learns of cases that informFlow would pass over with no more than a log entry.
void WKScheduler::completeDependency(WKUser& user, const std::string& name,
                                     const Ref<WKEventDef>& eventDef) {
    const char* operation = "WKScheduler::completeDependency";
    logMessage(kSource, 8, "%s: entered", operation);
    Ref<WKFlow> flow;
    {
        MutexGuard guard(m_schedulerLock);
        if (m_triggeredEvents.count(name) == 0) {
            logMessage(kSource, 9, "%s: Finished, flow not found", operation);
            throw WKEngineException(2034, 3) << name;
        }
        flow = findFlow(name, kEffective, "");
    }
    if (flow == nullptr) {
        logMessage(kSource, 9, "%s: Finished, null flow", operation);
        throw WKEngineException(2034, 3) << name;
    }
    if (!flow->isReleased()) {
        logMessage(kSource, 9, "%s: Finished, flow on hold", operation);
        throw WKEngineException(2037, 3);
    }
    if (WKSecurityManager::accessCheck(flow->getSecurityDescriptor(), user, kCompleteRequest) !=
        0) {
        throw WKCommonException(7, 3);
    }
    Ref<WKEvent> event;
    std::string combination;
    for (const Ref<WKEventDef>& condition : flow->getTriggeringEvents(combination)) {
        // The first matching condition is used. The event is made from the flow's own condition
        // and not from the caller's definition, which need only match it, so that the later
        // comparison for equal definitions succeeds.
        if (eventDef != nullptr && eventDef->matches(condition.get())) {
            event = condition->createEvent();
            event->setTime(WKDateTime::now());
            // The mark makes informFlow keep this event when an ordinary one of the same
            // definition follows, and write the held events to the file if no instance results
            // yet.
            event->setProperty("CompletedManually", "Yes");
            break;
        }
    }
    if (event == nullptr) {
        logMessage(kSource, 7, "%s: Finished, event not found", operation);
        std::string text;
        if (eventDef != nullptr) {
            eventDef->getDefinition(text);
        }
        throw WKEngineException(2036, 3) << text;
    }
    // Calling informFlow directly limits the completion to this flow; going through deliver would
    // inform every flow that shares the subscription.
    informFlow(event, flow);
    logMessage(kSource, 8, "%s: finished", operation);
}

void WKScheduler::endRecovery() {
    WKScheduler* scheduler = getScheduler();
    // Under the lock throughout: an event that comes meanwhile waits until
    // those heard before it have acted.
    MutexGuard guard(scheduler->m_schedulerLock);
    // Cleared before the held events are delivered, so that isObsolete judges each by its own
    // replayed flag and not as part of a recovery. The lock keeps other threads from using the new
    // state too early.
    scheduler->m_recovering = false;
    scheduler->registerAndSubscribeEventsForRecoveredFlows(true);
    // What the triggers heard since the recovery subscribed them, in the
    // order heard. An event the event log brought again that falls in the
    // second of the instantiation it caused before the stop is obsolete, so
    // that it starts nothing twice; an end read anew counts in that second,
    // as it would have without the stop.
    std::list<std::pair<Ref<WKEvent>, bool>> heard;
    // Swapping empties the member and leaves a local list to walk through, which nothing called
    // during delivery can change.
    heard.swap(scheduler->m_heardWhileRecovering);
    for (const auto& [event, replayed] : heard) {
        scheduler->deliver(event, replayed);
    }
}

// Runs twice in a recovery: from recover without proxies, then from endRecovery with them. Flows
// on hold get their proxies but no trigger subscriptions. The caller must hold m_schedulerLock, as
// it is not taken here for the walk over m_recoveredFlows.
void WKScheduler::registerAndSubscribeEventsForRecoveredFlows(bool withProxies) {
    const char* operation = "WKScheduler::registerAndSubscribeEventsForRecoveredFlows()";
    logMessage(kSource, 8, "%s: Entered ... ", operation);
    for (const Ref<WKFlow>& flow : m_recoveredFlows) {
        try {
            if (withProxies) {
                flow->registerProxies();
            }
            if (flow->isReleased()) {
                // Makes registerAndSubscribeEvent ask the generator to catch up;
                // registerAndSubscribeEvents removes it again when it finishes, so each pass sets
                // it anew.
                flow->setAttribute("Flow_Recovering", "true");
                registerAndSubscribeEvents(flow, kAllTriggers);
            }
        } catch (const WKException& e) {
            // One definition whose generator is gone must not keep the
            // others from listening again.
            e.log();
        }
    }
    // The list served the recovery only, whose last pass is the one with the
    // proxies: held on, it would keep every recovered definition (and the
    // calendars its time events use) for the daemon's life, also once the
    // flow is removed.
    if (withProxies) {
        m_recoveredFlows.clear();
    }
    logMessage(kSource, 8, "%s: ... Finished.", operation);
}
