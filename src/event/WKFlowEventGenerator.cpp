/*
 * Turns the state and job counts of a flow instance into events for the conditions registered on
 * flows, and hands them to the event service. An evaluation settles the instance's completion,
 * gathers the END and outcome events, tests the registrations under the instance's name and under
 * its flow's name, and publishes everything as one list. Registrations sit in m_eventMap under
 * m_nodesLock; proxies and the book of past occurrences sit in m_proxies under a lock of its own.
 * Code that needs both locks takes m_nodesLock first.
 */
#include "event/WKFlowEventGenerator.h"

#include <ctime>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKItemStates.h"
#include "flow/WKJobDepConstants.h"

namespace {

const char* const kSource = "WKFlowEventGenerator";
const char* const kEvaluate = "WKFlowEventGenerator::evaluate";
const char* const kRegisterEvent = "WKFlowEventGenerator::registerEvent";

std::string definitionText(const WKEventDef& eventDef) {
    std::string text;
    eventDef.getDefinition(text);
    return text;
}

// Null when the definition is of another class, which callers have to test. The pointer is
// borrowed and lives only as long as the reference it came from.
WKFlowEventDef* flowDefOf(const Ref<WKEventDef>& eventDef) {
    return dynamic_cast<WKFlowEventDef*>(eventDef.get());
}

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

// These types can be judged only with job counts at hand; updateProxyEvents uses this to pass over
// such proxies when it was given none.
bool isCountedType(int type) {
    return type == WKJobDepConstants::NUMDONE || type == WKJobDepConstants::NUMEXIT ||
           type == WKJobDepConstants::NUMSTART || type == WKJobDepConstants::NUMEND;
}

}  // namespace

WKFlowEventGenerator::WKFlowEventGenerator()
    : m_proxies(WKProxyStorage::requireWorkDir(
                    kSource, "WKFlowEventGenerator::WKFlowEventGenerator()", 26126),
                "flow", {kSource, "WKFlowEventGenerator", 26127}) {}

void WKFlowEventGenerator::recover() {
    logMessage(kSource, 8, "WKFlowEventGenerator::recover(): Entered...");
    m_proxies.recover();
    logMessage(kSource, 8, "WKFlowEventGenerator::recover(): Finished...");
}

void WKFlowEventGenerator::startup() {
    m_proxies.start();
}

Ref<WKEventDef> WKFlowEventGenerator::parseEvent(const std::string& text) {
    WKConditionEventDef::FlowConditionParts parts = WKConditionEventDef::parseFlowCondition(
        text, kSource, "WKFlowEventGenerator::parseEvent", "%s: <%s> no operator");
    return new WKFlowEventDef(parts.name, parts.op, parts.value, parts.type);
}

void WKFlowEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    registerEvent(eventDef, true, 0);
}

void WKFlowEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool latchCheck,
                                         long since) {
    // The level is tested first so that the definition's text is built only when it will be
    // logged.
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "%s: %s (proxy? %s)", kRegisterEvent,
                   definitionText(*eventDef).c_str(), yesNo(eventDef->isProxy()));
    }
    std::string generatorType = eventDef->getGeneratorType();
    // Only flow conditions can be evaluated: another class of the same
    // generator type is refused as well.
    if (generatorType != WKFlowEventDef::kGeneratorType || flowDefOf(eventDef) == nullptr) {
        throw WKCommonException(20, 3) << generatorType << WKFlowEventDef::kGeneratorType;
    }
    // Held over both the adding and the latch check, so that no evaluation can test the
    // registrations between the two steps.
    MutexGuard guard(m_nodesLock);
    (void)m_eventMap.add(eventDef);
    if (eventDef->isProxy() && latchCheck) {
        m_proxies.checkLatch(eventDef, since, kRegisterEvent);
    }
}

void WKFlowEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKFlowEventGenerator::unregisterEvent";
    std::string text = definitionText(*eventDef);
    logMessage(kSource, 9, "%s: %s (proxy? %s)", kFn, text.c_str(), yesNo(eventDef->isProxy()));
    std::string generatorType = eventDef->getGeneratorType();
    if (generatorType != WKFlowEventDef::kGeneratorType) {
        throw WKCommonException(20, 7) << generatorType << WKFlowEventDef::kGeneratorType;
    }
    // The right generator type on another class gets its own error, 2, while a foreign generator
    // type gets 20.
    if (flowDefOf(eventDef) == nullptr) {
        throw WKCommonException(2, 6);
    }
    MutexGuard guard(m_nodesLock);
    const std::string name = eventDef->getItemName();
    // A name without registrations is an error, but a known name under which no registration
    // equals the definition is passed over silently further down.
    if (!m_eventMap.contains(name)) {
        throw WKCommonException(21, 8) << text << "WKFlowEventGenerator";
    }
    // Only the first equal registration goes, so a definition registered twice has to be
    // unregistered twice.
    Ref<WKEventNode> taken = m_eventMap.removeFirst(
        m_eventMap.named(name),
        [&](const WKEventNode& node) { return node.m_eventDef->equals(eventDef.get()); });
    if (taken == nullptr) {
        return;
    }
    logMessage(kSource, 9, "%s: erasing event from map ", kFn);
    if (!m_eventMap.contains(name)) {
        logMessage(kSource, 9, "%s: erasing event map ", kFn);
    }
}

void WKFlowEventGenerator::registerProxyEvent(const Ref<WKEventDef>& eventDef) {
    m_proxies.add(eventDef);
}

void WKFlowEventGenerator::unregisterProxyEvent(const Ref<WKEventDef>& eventDef) {
    (void)m_proxies.remove(eventDef);
}

void WKFlowEventGenerator::evaluate(WKFlowEventSubject& instance, bool reevaluate) {
    std::string name = instance.name();
    logMessage(kSource, 8, "%s: Entered ...,Flow Instance: <%s>", kEvaluate, name.c_str());
    // The controller is asked first, while no lock of the generator is held.
    Ref<WKFlow> flow = instance.flow();
    // A flow with this end behaviour is left alone until all its work is completed: the return
    // comes before anything is marked, stamped or published.
    if (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowContinueDelay" &&
        !instance.isAllCompleted(reevaluate)) {
        logMessage(kSource, 9, "%s: Exited ..., Flow Instance <%s> is not complete", kEvaluate,
                   name.c_str());
        return;
    }
    // Comes before the rerun flag, the counts and the state are read, so that they show whatever
    // this call changes.
    instance.setFlowComplete(reevaluate);
    if (instance.rerunSet()) {
        logMessage(kSource, 8, "%s: Exited ...,Flow Instance <%s> is to rerun", kEvaluate,
                   name.c_str());
        return;
    }
    // One set of counts serves both passes below, so that registrations by instance and by flow
    // are judged on the same numbers.
    JobCounts counts = instance.countJobs();
    EventList events;
    switch (instance.state()) {
        // A kill and an exit both count as EXIT; they differ only in that a killed instance's
        // events skip the filters.
        case WKFlowState::Killed:
            logMessage(kSource, 9, "%s: Flow Instance: <%s> Killed...", kEvaluate, name.c_str());
            createCompleteEvent(instance, WKJobDepConstants::EXIT, events);
            break;
        case WKFlowState::Exit:
            logMessage(kSource, 9, "%s: Flow Instance: <%s> Exited...", kEvaluate, name.c_str());
            createCompleteEvent(instance, WKJobDepConstants::EXIT, events);
            break;
        case WKFlowState::Done:
            logMessage(kSource, 9, "%s: Flow Instance: %s Done...", kEvaluate, name.c_str());
            createCompleteEvent(instance, WKJobDepConstants::DONE, events);
            break;
        // An instance in another state gets no completion events, but count conditions such as
        // NUMDONE can still be met in the passes below.
        default:
            break;
    }
    bool publishable = true;
    {
        // Keeps the registrations and their published marks steady against other threads over both
        // passes.
        MutexGuard guard(m_nodesLock);
        // Both passes run whatever the first answers, as each may change marks.
        bool byInstance = evaluateWithName(name, instance, counts, events);
        // Without a flow there is no second name to look under, and the missing pass counts as
        // publishable.
        bool byFlow =
            flow == nullptr || evaluateWithName(flow->getName(), instance, counts, events);
        publishable = byInstance && byFlow;
    }
    // A refusal in either pass drops the whole list, including the completion events gathered
    // before it.
    if (!publishable) {
        logMessage(kSource, 8, "%s: Exited ...,cannot publish", kEvaluate);
        return;
    }
    // Called after the guard has gone, so the event service does not run under m_nodesLock.
    WKEventService::getEventService()->publish(events);
    logMessage(kSource, 8, "%s: Finished ...,Flow Instance: <%s> toPublishEvents.size: <%d>",
               kEvaluate, name.c_str(), static_cast<int>(events.size()));
}

// The list is empty on entry and mostly grows at the front, so the outcome precedes END and copies
// precede their originals. With one registration on the flow's name for each type, a Done instance
// gives: DONE copy, DONE, END copy, END.
void WKFlowEventGenerator::createCompleteEvent(WKFlowEventSubject& instance, int type,
                                               EventList& events) {
    std::string name = instance.name();
    int64_t id = instance.id();
    // A user's kill is published whatever the filters say.
    bool filtered = instance.state() != WKFlowState::Killed;
    Ref<WKEvent> end = new WKFlowEvent(name, WKJobDepConstants::END, id);
    // Only END is put to the filters here. When it is refused the outcome is dropped with it,
    // while the registered conditions are still evaluated by the caller.
    if (filtered && !passedFilters(end)) {
        return;
    }
    setEventSource(end, name);
    events.push_back(end);
    checkProxyEvent(events, end);
    // No counts are passed, so proxies waiting for NUMDONE, NUMEXIT, NUMSTART or NUMEND are not
    // stamped from here.
    updateProxyEvents(*flowDefOf(end->getEventDef()), instance, nullptr, true);
    Ref<WKEvent> outcome = new WKFlowEvent(name, type, id);
    setEventSource(outcome, name);
    events.push_front(outcome);
    checkProxyEvent(events, outcome);
    updateProxyEvents(*flowDefOf(outcome->getEventDef()), instance, nullptr, true);
}

// Tests the registrations under one name and puts an event in front of the list for each that
// holds. False means that a filter refused an event; a name without registrations is true. The
// caller holds m_nodesLock.
bool WKFlowEventGenerator::evaluateWithName(const std::string& name, WKFlowEventSubject& instance,
                                            const JobCounts& counts, EventList& events) {
    static const char* const kFn = "WKFlowEventGenerator::evaluateWithName";
    if (!m_eventMap.contains(name)) {
        return true;
    }
    std::string instanceName = instance.name();
    int state = instance.state();
    int statusCode = instance.statusCode();
    bool finished = instance.isFinished();
    // A copy: a filter may register or unregister on this thread.
    for (const Ref<WKEventNode>& node : m_eventMap.named(name)) {
        WKFlowEventDef* eventDef = flowDefOf(node->m_eventDef);
        if (eventDef == nullptr) {
            continue;
        }
        if (logLevelOn(10)) {
            logMessage(kSource, 10, "%s: comparing flow definition <%s> with <%s>", kFn,
                       definitionText(*eventDef).c_str(), instanceName.c_str());
        }
        // The mark keeps a condition that stays met from being published at every evaluation.
        // NUMDONE(nightly)>=3 is published at the third success and marked; at the fourth it is
        // skipped. The evaluation that finds the instance finished only clears the mark and
        // publishes nothing for this registration.
        if (node->m_published) {
            if (finished) {
                logMessage(kSource, 9, "%s: resetting finished flag", kFn);
                node->m_published = false;
            }
            continue;
        }
        int type = eventDef->getEventType();
        logMessage(kSource, 9,
                   "%s: Flow State: <%d>, Exit Status: <%d>, Dependendy Type <%d>, Flow Name <%s>",
                   kFn, state, statusCode, type, name.c_str());
        // FAIL and DONE depend on the state before anything else. A killed instance satisfies
        // neither, although its outcome event is EXIT.
        if ((type == WKJobDepConstants::FAIL && state != WKFlowState::Exit) ||
            (type == WKJobDepConstants::DONE && state != WKFlowState::Done)) {
            continue;
        }
        // END never holds here: it comes only with the completion events.
        bool met = WKJobDepConstants::checkCondition(
            type, eventDef->getOperator(), eventDef->getNumber(), counts.done, counts.exit,
            counts.start, counts.ended(), statusCode, finished);
        // Runs before the test of met because proxies are judged on their own conditions. With
        // three successes a registration for NUMDONE>=5 is not met, yet a proxy for NUMDONE>=3 on
        // the same flow can be stamped.
        updateProxyEvents(*eventDef, instance, &counts, met);
        if (!met) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: publishing this flow event! <%s>", kFn,
                       definitionText(*eventDef).c_str());
        }
        Ref<WKEvent> event = new WKFlowEvent(node->m_eventDef, instance.id());
        // A refusal ends the pass at once, so the registrations after this one are not looked at.
        if (state != WKFlowState::Killed && !passedFilters(event)) {
            logMessage(kSource, 8,
                       "%s: Finished ...,with canPublish: false, Flow Instance: <%s> "
                       "toPublishEvents.size: <%d>",
                       kFn, instanceName.c_str(), static_cast<int>(events.size()));
            return false;
        }
        setEventSource(event, instanceName);
        events.push_front(event);
        checkProxyEvent(events, event);
        // Marked only while the instance still runs; a finished one leaves the registration free
        // to be published again.
        node->m_published = !finished;
        logMessage(kSource, 9, "%s: setting published to %s", kFn, yesNo(!finished));
    }
    return true;
}

// Gives each other registration on the plain flow name, with the same type and condition, its own
// copy of the event. The copy carries that registration's definition, so it can be told apart from
// the original.
void WKFlowEventGenerator::checkProxyEvent(EventList& events, const Ref<WKEvent>& event) {
    static const char* const kFn = "WKFlowEventGenerator::checkProxyEvent";
    auto* flowEvent = dynamic_cast<WKFlowEvent*>(event.get());
    if (flowEvent == nullptr) {
        logMessage(kSource, 7, "%s: NULL eventPtr", kFn);
        return;
    }
    const WKFlowEventDef* eventDef = flowDefOf(event->getEventDef());
    if (eventDef == nullptr) {
        logMessage(kSource, 7, "%s: NULL eventDefPtr", kFn);
        return;
    }
    std::string full = eventDef->getItemName();
    std::string key = WKUtils::afterFirstColon(full);
    int type = eventDef->getEventType();
    logMessage(kSource, 9, "%s: Entered for name %s, depType %d", kFn, full.c_str(), type);
    // evaluateWithName arrives here with this lock already held and createCompleteEvent without
    // it, so the mutex has to allow the same thread to lock it again.
    MutexGuard guard(m_nodesLock);
    for (const Ref<WKEventNode>& node : m_eventMap.named(key)) {
        const WKFlowEventDef* registered = flowDefOf(node->m_eventDef);
        // The event's own registration has it already.
        if (registered == nullptr || registered == eventDef || registered->getEventType() != type ||
            registered->getItemName() != key) {
            continue;
        }
        // Operator and number are compared as they are written, not by what they amount to: >=3
        // and >2 are different conditions here.
        if (WKJobDepConstants::isFlowEventType(type) &&
            (registered->getOperator() != eventDef->getOperator() ||
             registered->getNumber() != eventDef->getNumber())) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: creating proxy event for <%s>", kFn, key.c_str());
            logMessage(kSource, 9, "%s: isProxy? %s", kFn, yesNo(registered->isProxy()));
        }
        Ref<WKEvent> copy = new WKFlowEvent(node->m_eventDef, flowEvent->getInstanceId());
        // The copy names the full item as its source, as its own definition holds only the plain
        // flow name.
        setEventSource(copy, full);
        events.push_front(copy);
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

// Books an occurrence when there was one, then stamps the proxies on the same flow name that it
// satisfies. Counts may be null, and occurred tells whether the evaluated condition was met.
void WKFlowEventGenerator::updateProxyEvents(WKFlowEventDef& eventDef, WKFlowEventSubject& instance,
                                             const JobCounts* counts, bool occurred) {
    static const char* const kFn = "WKFlowEventGenerator::updateProxyEvents";
    MutexGuard guard(m_proxies.getLock());
    logMessage(kSource, 7, "%s: Entered ... %d", kFn,
               static_cast<int>(m_proxies.getProxies().size()));
    std::string source = eventDef.getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    int type = eventDef.getEventType();
    std::string now;
    // Only what happened is booked: a condition evaluated but not met, such
    // as an END registration looked at while the instance runs, leaves the
    // book and the END proxies alone, so that no flow is latched by it.
    if (occurred) {
        std::string key;
        // The key leaves out the instance, so all instances of a flow share one entry:
        // NUMDONE(12:nightly)>=3 is booked as NUMDONE(nightly)>=3.
        eventDef.formatDefinition(key, true);
        // The booked time is used again for the proxies below, so that the book, the definition
        // and the proxies agree on when it happened.
        now = m_proxies.stampBook(key);
        eventDef.setAttribute("LastEvent", now);
    } else {
        now = std::to_string(static_cast<long>(time(nullptr)));
    }
    // The zeros used when there are no counts do not decide a counted proxy, since the test
    // further down keeps those out.
    JobCounts known = counts != nullptr ? *counts : JobCounts();
    for (const Ref<WKEventDef>& listed : m_proxies.getProxiesNamed(shortName)) {
        const WKFlowEventDef* proxy = flowDefOf(listed);
        if (proxy == nullptr) {
            continue;
        }
        int proxyType = proxy->getEventType();
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: comparing %s (%d) with %s (%d)", kFn, shortName.c_str(),
                       type, proxy->getItemName().c_str(), proxyType);
        }
        // A FAIL proxy is considered only when the evaluated condition is itself of type FAIL.
        if ((proxyType == WKJobDepConstants::FAIL && type != WKJobDepConstants::FAIL) ||
            proxy->getItemName() != shortName) {
            continue;
        }
        bool stamp = false;
        // Two plain DONE conditions need no further check, as the occurrence itself is the answer.
        if (proxyType == WKJobDepConstants::DONE && type == WKJobDepConstants::DONE &&
            proxy->getOperator().empty() && eventDef.getOperator().empty()) {
            stamp = occurred;
        } else if (proxyType == WKJobDepConstants::END) {
            // An END proxy is stamped by an END occurrence alone; a count or an exit status that
            // was met does not latch it.
            stamp = occurred && type == WKJobDepConstants::END;
        } else if (counts != nullptr || !isCountedType(proxyType)) {
            logMessage(kSource, 9, "%s: checkCondition() ...", kFn);
            // The proxy's own operator and number are tested here, and occurred plays no part in
            // the answer.
            stamp = WKJobDepConstants::checkCondition(
                proxyType, proxy->getOperator(), proxy->getNumber(), known.done, known.exit,
                known.start, known.ended(), instance.statusCode(), instance.isFinished());
        }
        logMessage(kSource, 9, "%s: publish_flag = %d...", kFn, stamp ? 1 : 0);
        if (stamp) {
            logMessage(kSource, 9, "%s: Proxy found ... last event = %s source = %s", kFn,
                       now.c_str(), source.c_str());
            m_proxies.stampProxy(listed, now, source);
        }
    }
}
