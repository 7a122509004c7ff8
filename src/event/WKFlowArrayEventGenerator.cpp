/*
 * Turns the state changes of flow arrays into events and hands them to the event service.
 * Registered definitions are kept as nodes guarded by m_nodesLock. When an array ends, the END
 * event, the terminal event and their proxy copies are listed first; then the elements are counted
 * and the registered definitions whose condition holds add events of their own. The list goes out
 * in one publish, and a refusal of END by the filters stops it before any counting.
 */
#include "event/WKFlowArrayEventGenerator.h"

#include <new>

#include "common/WKException.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowArrayEventDef.h"
#include "flow/WKConditionEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKItemStates.h"
#include "flow/WKJobDepConstants.h"

namespace {

const char* const kSource = "WKFlowArrayEventGenerator";

std::string definitionText(const WKEventDef& eventDef) {
    std::string text;
    eventDef.getDefinition(text);
    return text;
}

}  // namespace

// Nothing is restored here; the call only leaves its two log lines.
void WKFlowArrayEventGenerator::recover() {
    logMessage(kSource, 8, "%s: entered", "WKFlowArrayEventGenerator::recover");
    logMessage(kSource, 8, "%s: finished", "WKFlowArrayEventGenerator::recover");
}

Ref<WKEventDef> WKFlowArrayEventGenerator::parseEvent(const std::string& text) {
    WKConditionEventDef::FlowConditionParts parts = WKConditionEventDef::parseFlowArrayCondition(
        text, kSource, "WKFlowArrayEventGenerator::parseEvent",
        "%s: flowArrayName<%s>, op<%s>, number<%s>, eventType<%d>");
    return new WKFlowArrayEventDef(parts.name, parts.op, parts.value, parts.type);
}

void WKFlowArrayEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "WKFlowArrayEventGenerator::registerEvent: %s (proxy? %s)",
                   definitionText(*eventDef).c_str(), eventDef->isProxy() ? "true" : "false");
    }
    MutexGuard guard(m_nodesLock);
    const std::string type = eventDef->getGeneratorType();
    // The check comes before the node is added, so a definition of another generator leaves the
    // registrations unchanged.
    if (type != WKFlowArrayEventDef::kGeneratorType) {
        throw WKCommonException(20, 3) << type << WKFlowArrayEventDef::kGeneratorType;
    }
    // Running out of memory leaves here as a WKCommonException, the same type the refusal above
    // throws.
    try {
        (void)m_eventNodes.add(eventDef);
    } catch (const std::bad_alloc&) {
        throw WKCommonException(1, 3);
    }
}

// Takes out a registration by equality, not by object identity, so the caller may pass a
// separately built definition. The result of the removal is discarded: the caller is not told
// whether one was found.
void WKFlowArrayEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    MutexGuard guard(m_nodesLock);
    const std::string type = eventDef->getGeneratorType();
    if (type != WKFlowArrayEventDef::kGeneratorType) {
        throw WKCommonException(20, 6) << type << WKFlowArrayEventDef::kGeneratorType;
    }
    // The type text alone does not prove the class, so the object itself is checked too before its
    // name is used for the search.
    if (dynamic_cast<const WKFlowArrayEventDef*>(eventDef.get()) == nullptr) {
        throw WKCommonException(2, 6);
    }
    // A definition without an item name is equal to a registration of any.
    const std::string name = eventDef->getItemName();
    (void)m_eventNodes.removeFirst(
        name.empty() ? m_eventNodes.all() : m_eventNodes.named(name),
        [&](const WKEventNode& node) { return node.m_eventDef->equals(eventDef.get()); });
}

void WKFlowArrayEventGenerator::registerProxyEvent(const Ref<WKEventDef>&) {
    logMessage(kSource, 7, "%s: NOT IMPLEMENTED", "WKFlowArrayEventGenerator::registerProxyEvent");
}

void WKFlowArrayEventGenerator::unregisterProxyEvent(const Ref<WKEventDef>&) {
    logMessage(kSource, 7, "%s: NOT IMPLEMENTED",
               "WKFlowArrayEventGenerator::unregisterProxyEvent");
}

// Tallies the elements by state, with ended ones counted as started too. Four elements that are
// Running, Done, Exit and in some other state give started=3, done=1, exited=1; the fourth appears
// only in the log line.
WKFlowArrayEventGenerator::Counts WKFlowArrayEventGenerator::count(
    const WKFlowArraySubject& array) {
    static const char* const kFn = "WKFlowArrayEventGenerator::count";
    const std::string name = array.arrayName();
    logMessage(kSource, 8, "%s: entered: counting %s", kFn, name.c_str());
    Counts counts;
    int unknown = 0;
    const int last = array.lastIndex();
    // The 64-bit index can step past a last index of INT_MAX, where an int would overflow. A first
    // index of 0 or less means no pass at all, and every count stays 0.
    for (int64_t index = array.firstIndex(); index > 0 && index <= last; ++index) {
        switch (array.elementState(static_cast<int>(index))) {
            case WKFlowState::Running:
                ++counts.started;
                break;
            case WKFlowState::Done:
                ++counts.started;
                ++counts.done;
                break;
            case WKFlowState::Exit:
                ++counts.started;
                ++counts.exited;
                break;
            default:
                ++unknown;
                break;
        }
    }
    logMessage(kSource, 8, "%s: finished, for %s: start=%d, done=%d, exit=%d, UNKNOWN=%d", kFn,
               name.c_str(), counts.started, counts.done, counts.exited, unknown);
    return counts;
}

// Appends an event for each registration that names the element flow, not the array, and has
// exactly this type. Operator and value are not looked at, the filters are not asked, and isProxy
// is only logged. The method takes m_nodesLock itself.
void WKFlowArrayEventGenerator::checkProxyEvent(const WKFlowArraySubject& array, int type,
                                                EventList& events) {
    static const char* const kFn = "WKFlowArrayEventGenerator::checkProxyEvent";
    const std::string name = array.arrayName();
    const std::string flowName = array.elementFlowName();
    logMessage(kSource, 10, "%s: entered, type %d, flow <%s>, flow array <%s>", kFn, type,
               flowName.c_str(), name.c_str());
    MutexGuard guard(m_nodesLock);
    for (const Ref<WKEventNode>& node : m_eventNodes.named(flowName)) {
        const auto* eventDef = dynamic_cast<const WKFlowArrayEventDef*>(node->m_eventDef.get());
        if (eventDef == nullptr || eventDef->getEventType() != type ||
            eventDef->getItemName() != flowName) {
            continue;
        }
        if (logLevelOn(10)) {
            logMessage(kSource, 10, "%s: creating proxy event. Is proxy? %s", kFn,
                       eventDef->isProxy() ? "true" : "false");
        }
        Ref<WKEvent> event = new WKFlowArrayEvent(node->m_eventDef);
        // The event carries the registered definition, which names the flow; the source records
        // which array it came from.
        setEventSource(event, name);
        events.push_back(event);
    }
    logMessage(kSource, 10, "%s: finished", kFn);
}

// Returns false only when the filters refuse END, and the list is then untouched. True means there
// is something to publish, even if the terminal event itself was refused.
bool WKFlowArrayEventGenerator::createTerminalEvent(const WKFlowArraySubject& array,
                                                    int terminalType, EventList& events) {
    static const char* const kFn = "WKFlowArrayEventGenerator::createTerminalEvent";
    logMessage(kSource, 10, "%s: entered", kFn);
    const std::string name = array.arrayName();
    Ref<WKEvent> end = new WKFlowArrayEvent(name, WKJobDepConstants::END);
    if (!passedFilters(end)) {
        logMessage(kSource, 10, "%s: exit, cannot published end", kFn);
        return false;
    }
    events.push_back(end);
    checkProxyEvent(array, WKJobDepConstants::END, events);
    if (terminalType == WKJobDepConstants::END) {
        // END is the terminal event itself: it and its copies go out once.
        logMessage(kSource, 10, "%s: finished", kFn);
        return true;
    }
    Ref<WKEvent> terminal = new WKFlowArrayEvent(name, terminalType);
    if (!passedFilters(terminal)) {
        // The array has ended all the same: END tells its dependants so.
        logMessage(kSource, 10, "%s: exit, cannot publish flow temrinal event", kFn);
        return true;
    }
    // The terminal event goes ahead of END, its proxy copies to the back. For DONE the list
    // becomes: DONE, END, copies of END, copies of DONE.
    events.push_front(terminal);
    checkProxyEvent(array, terminalType, events);
    logMessage(kSource, 10, "%s: finished", kFn);
    return true;
}

// The start goes out alone: registered definitions are not searched for it.
void WKFlowArrayEventGenerator::arrayStarted(const WKFlowArraySubject& array) {
    Ref<WKEvent> started = new WKFlowArrayEvent(array.arrayName(), WKJobDepConstants::NEW);
    if (passedFilters(started)) {
        WKEventService::getEventService()->publishEvent(started);
    }
}

// An array that could not be set up publishes END and its proxy copies, without DONE or EXIT and
// without testing any registered condition.
void WKFlowArrayEventGenerator::arraySetupFailed(const WKFlowArraySubject& array) {
    EventList events;
    if (createTerminalEvent(array, WKJobDepConstants::END, events)) {
        WKEventService::getEventService()->publish(events);
    }
}

void WKFlowArrayEventGenerator::arrayStateChanged(const WKFlowArraySubject& array) {
    static const char* const kFn = "WKFlowArrayEventGenerator::arrayStateChanged";
    const int state = array.arrayState();
    logMessage(kSource, 10, "%s, entered, fai state=%d", kFn, state);
    EventList events;
    // EXIT is preset because Exit and Killed share it; only Done replaces it.
    int terminalType = WKJobDepConstants::EXIT;
    switch (state) {
        case WKFlowState::Done:
            logMessage(kSource, 10, "%s, entered, fai is DONE", kFn);
            terminalType = WKJobDepConstants::DONE;
            break;
        case WKFlowState::Exit:
            logMessage(kSource, 10, "%s, entered, fai is EXIT", kFn);
            break;
        case WKFlowState::Killed:
            logMessage(kSource, 10, "%s, entered, fai is KILLED", kFn);
            break;
        // Any other state, Running included, is not an end and publishes nothing.
        default:
            return;
    }
    if (!createTerminalEvent(array, terminalType, events)) {
        return;
    }
    // Counts, names and exit code are read from the array before m_nodesLock is taken, so these
    // calls do not run under it.
    const Counts counts = count(array);
    // Running elements count as started but not as ended: 2 done, 1 exited and 1 running give
    // started=4 and ended=3.
    const int ended = counts.done + counts.exited;
    const std::string name = array.arrayName();
    const std::string flowName = array.elementFlowName();
    const int exitCode = array.arrayExitCode();
    MutexGuard guard(m_nodesLock);
    for (const Ref<WKEventNode>& node : m_eventNodes.namedEither(name, flowName)) {
        const auto* eventDef = dynamic_cast<const WKFlowArrayEventDef*>(node->m_eventDef.get());
        if (eventDef == nullptr) {
            continue;
        }
        const std::string item = eventDef->getItemName();
        logMessage(kSource, 9, "%s: registered <%s>, flow array <%s>, flow <%s>", kFn, item.c_str(),
                   name.c_str(), flowName.c_str());
        if (item != name && item != flowName) {
            continue;
        }
        const int type = eventDef->getEventType();
        // An array that is Done never satisfies a FAIL registration, whatever its element counts
        // say, so the condition is not even tested.
        if (state == WKFlowState::Done && type == WKJobDepConstants::FAIL) {
            continue;
        }
        logMessage(kSource, 9, "%s: flow array state=%d, exit status=%d", kFn, state, exitCode);
        if (!WKJobDepConstants::checkCondition(type, eventDef->getOperator(), eventDef->getValue(),
                                               counts.done, counts.exited, counts.started, ended,
                                               exitCode, true)) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: publishing this flow array event! <%s>", kFn,
                       definitionText(*eventDef).c_str());
        }
        Ref<WKEvent> event = new WKFlowArrayEvent(node->m_eventDef);
        // One refusal ends the whole change: the method leaves before the publish, so the events
        // already listed do not go out either.
        if (!passedFilters(event)) {
            logMessage(kSource, 8,
                       "%s: Finished ...,with canPublish: false, Flow Array: <%s> "
                       "toPublishEvents.size: <%d>",
                       kFn, name.c_str(), static_cast<int>(events.size()));
            return;
        }
        setEventSource(event, name);
        events.push_back(event);
    }
    if (logLevelOn(10)) {
        for (const Ref<WKEvent>& event : events) {
            logMessage(kSource, 10, "%s: publishing <%s>", kFn,
                       definitionText(*event->getEventDef()).c_str());
        }
    }
    // The guard lasts to the end of the method, so the publish runs with m_nodesLock held and
    // registrations cannot change until it returns.
    WKEventService::getEventService()->publish(events);
    logMessage(kSource, 8, "%s: finished, flow array: <%s> toPublishEvents.size: <%d>", kFn,
               name.c_str(), static_cast<int>(events.size()));
}
