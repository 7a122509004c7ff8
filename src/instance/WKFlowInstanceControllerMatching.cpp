// Matching an arrived event against the events a work item waits for, the
// event of a dependency a user completes by hand, and giving up repeatable
// trigger events that an item no longer needs.
#include <list>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstanceController.h"

namespace {

// An item's awaited events are held in a WKEventStateList, and the methods here search it entry by
// entry. updateDependency records an arrived event in every entry it satisfies, while
// createEventManually and dropRepeatableEvent stop at the first match. The "CompletedManually"
// property links the two ways of completing: createEventManually puts it on the event it makes,
// and updateDependency leaves an entry alone once it holds such an event.
const char* const kSource = "WKFlowInstanceController";
const char* const kManualProperty = "CompletedManually";

// The mark alone is not enough: the entry must also be flagged as received and hold an event.
bool completedManually(const WKEventState& state) {
    return state.m_received && state.m_event != nullptr &&
           state.m_event->getProperty(kManualProperty) == "Yes";
}

}  // namespace

// Both flags are only ever raised, so the caller must clear them first. matched says that some
// entry waits for this event, updated that an entry was changed; if the only matching entry was
// completed by hand, matched becomes true and updated stays as it was.
void WKFlowInstanceController::updateDependency(WKEventStateList* events, const Ref<WKEvent>& event,
                                                bool& matched, bool& updated) {
    static const char* const kFn = "WKFlowInstanceController::updateDependency";
    if (events == nullptr || event == nullptr || event->getEventDef() == nullptr) {
        return;
    }
    Ref<WKEventDef> arrived = event->getEventDef();
    for (WKEventState& state : *events) {
        const Ref<WKEventDef>& awaited = state.m_eventDef;
        if (awaited == nullptr) {
            continue;
        }
        std::string awaitedType = awaited->getGeneratorType();
        std::string arrivedType = arrived->getGeneratorType();
        // The level is tested first so that the names are not fetched for a line nobody logs.
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: (list)generatorName=%s and (in)generatorName=%s", kFn,
                       awaitedType.c_str(), arrivedType.c_str());
            logMessage(kSource, 9, "%s: (list)Name=%s and (in)Name=%s", kFn,
                       awaited->getItemName().c_str(), arrived->getItemName().c_str());
        }
        // A job run locally stands in for the same job in the batch system;
        // not the other way round.
        if (!WKKinds::hearsJobEvents(awaitedType, arrivedType)) {
            logMessage(kSource, 9, "%s: different event gen", kFn);
            continue;
        }
        logMessage(kSource, 9, "%s: doing the equality check", kFn);
        if (arrived->notEquals(awaited.get())) {
            logMessage(kSource, 9, "%s: event defs don't match", kFn);
            continue;
        }
        // Set before the manual check, so that an event for a hand-completed entry still counts as
        // belonging to this item. The loop then goes on, since several entries may wait for the
        // same event.
        matched = true;
        if (completedManually(state)) {
            logMessage(kSource, 9, "%s: manually completed event not overwritten", kFn);
            continue;
        }
        logMessage(kSource, 9, "%s: marking event as done", kFn);
        // An entry that was already received is not skipped: the newer event replaces the one it
        // held.
        state.m_received = true;
        state.m_event = event;
        copyMissingAttributes(event, awaited);
        updated = true;
        // Once received, a repeatable event is no longer needed by this entry, so its registration
        // and subscription are given up at once.
        if (awaited->isRepeatable()) {
            unregisterAndUnsubscribeEvent(awaited, state.m_subscriptionId);
        }
    }
}

// Returns a new event for the first entry that matches the definition, or throws 2036 if none
// does. The list is not changed here: storing the event and marking the entry as received is left
// to the caller.
Ref<WKEvent> WKFlowInstanceController::createEventManually(WKEventStateList* events,
                                                           const Ref<WKEventDef>& definition) {
    static const char* const kFn = "WKFlowInstanceController::createEventManually";
    // The substitution result is logged under this other method's name, so look for that name in
    // the log.
    static const char* const kRename = "WKFlowInstance::modifyEventName";
    std::string original = definition->getItemName();
    logMessage(kSource, 9, "EG_VARIABLE_TYPE: orgName: %s", original.c_str());
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string substituted;
    std::list<std::string> missing;
    int result = variables->substituteVariables(original, original, substituted, missing, original,
                                                false, false, false);
    std::string name = original;
    if (result == 100) {
        logMessage(kSource, 9, "%s: Successfully subsituted %s with %s", kRename, original.c_str(),
                   substituted.c_str());
        name = substituted;
    } else {
        logMessage(kSource, 9, "%s: Failed to subsitute %s", kRename, original.c_str());
        // If a variable is unknown, the name normally stays as written. With the empty default,
        // the substituted string is used instead: "job#{X}" becomes "job" when X has no value.
        if (variables->isDefaultValueEmpty()) {
            name = substituted;
            logMessage(kSource, 7,
                       "%s: After replace non-substitutable variables with empty value, the "
                       "finally substituted string is %s.",
                       kFn, name.c_str());
        }
    }
    // This changes the caller's definition, and the change remains even when no entry matches.
    // completeDependency therefore takes the client's wording before it passes the definition on.
    definition->setItemName(name);
    if (events != nullptr) {
        for (WKEventState& state : *events) {
            if (state.m_eventDef == nullptr || !state.m_eventDef->matches(definition.get())) {
                continue;
            }
            // Built from the awaited definition, not from the one passed in. The value "Yes" is
            // what completedManually compares with, so the two must stay the same.
            Ref<WKEvent> event = state.m_eventDef->createEvent();
            event->setProperty(kManualProperty, "Yes");
            return event;
        }
    }
    // The definition as the client reads it back: the whole text, not the
    // item name alone.
    std::string text;
    definition->getDefinition(text);
    throw WKEngineException(2036, 3) << text;
}

// Does nothing for a null or non-repeatable definition or a null list. The matching entry stays in
// the list; only its registration and subscription end.
void WKFlowInstanceController::dropRepeatableEvent(const Ref<WKEventDef>& definition,
                                                   WKEventStateList* events) {
    if (definition == nullptr || !definition->isRepeatable() || events == nullptr) {
        return;
    }
    std::string type = definition->getGeneratorType();
    for (WKEventState& state : *events) {
        // The generator types are compared first, so equals is only asked of definitions of the
        // same kind.
        if (state.m_eventDef == nullptr || state.m_eventDef->getGeneratorType() != type ||
            !definition->equals(state.m_eventDef.get())) {
            continue;
        }
        // Uses the entry's own definition and subscription id, as the definition passed in only
        // serves to find the entry. Returning after it means that a second equal entry keeps its
        // subscription.
        unregisterAndUnsubscribeEvent(state.m_eventDef, state.m_subscriptionId);
        return;
    }
}
