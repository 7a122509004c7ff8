/*
 * Keeps the branch conditions of variable jobs and decides which of them fire when a job has run.
 * Definition text is first parsed and checked for form, then the definition is registered under
 * its job name. When the job runs, its registrations are copied in trial order under the lock and
 * evaluated after it is released, and the events of the firing branches are appended to the
 * caller's list. Removal searches in that same trial order.
 */
#include "trigger/WKVariableEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "trigger/WKVariableEventDef.h"
#include "trigger/WKVariableExpression.h"

namespace {
const char* const kSource = "WKVariableEventGenerator";

// Strips only the space character; tabs and line ends stay. For " a b " first is 1 and the last
// non-blank is at 3, so 3 characters, "a b", are kept. Text of blanks alone gives an empty string,
// which parseEvent relies on to refuse a blank expression.
std::string trimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A definition of another class answers false, so branches places it among the conditions and
// generateEvent then skips it.
bool isElse(const Ref<WKEventDef>& definition) {
    auto* variable = dynamic_cast<WKVariableEventDef*>(definition.get());
    return variable != nullptr && variable->getExpression().isElse();
}

void refuseFaultyForm(const std::string& expression) {
    // A condition whose form is faulty is false whatever the variables hold:
    // its branch would wait for ever, its instance Running. Its flow is
    // refused naming it, and what is wrong with it, when it is submitted.
    const int fault = WKVariableExpression(expression, std::string()).formFault();
    // The fault number doubles as the message number of the nested exception, which takes the
    // expression as its insert. Zero means the form is sound.
    if (fault != 0) {
        WKCommonException refusal(18, 3);
        refusal.addNested(WKCommonException(fault, 3) << expression);
        throw refusal;
    }
}
}  // namespace

Ref<WKEventDef> WKVariableEventGenerator::parseEvent(const std::string& text) {
    static const char* const kFn = "WKVariableEventGenerator::parseEvent";
    logMessage(kSource, 9, "%s Entered", kFn);
    // The first comma ends the job name; later ones belong to the expression.
    size_t comma = text.find(',');
    if (text.empty() || comma == std::string::npos) {
        throw WKCommonException(18, 3);
    }
    std::string job = trimBlanks(text.substr(0, comma));
    std::string expression = trimBlanks(text.substr(comma + 1));
    if (expression.empty()) {
        logMessage(kSource, 9, "%s found empty expression for job <%s>", kFn, job.c_str());
        throw WKCommonException(18, 3);
    }
    logMessage(kSource, 9, "%s jobName=%s, expression=%s", kFn, job.c_str(), expression.c_str());
    // Checked before the definition is built, so a faulty expression never gets as far as
    // registration through this path.
    refuseFaultyForm(expression);
    logMessage(kSource, 9, "%s Finished", kFn);
    return new WKVariableEventDef(job, expression, WKVariableEventDef::kGeneratorType);
}

void WKVariableEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKVariableEventGenerator::registerEvent";
    logMessage(kSource, 9, "%s Entered", kFn);
    std::string job = eventDef->getItemName();
    logMessage(kSource, 9, "%s Registering event for job %s", kFn, job.c_str());
    {
        MutexGuard guard(m_nodesLock);
        // Asked only for the log text; the definition is added either way, and in both cases under
        // the same lock.
        if (!m_eventNodes.contains(job)) {
            logMessage(kSource, 9, "%s Entry not found in map, add new one", kFn);
        } else {
            logMessage(kSource, 9, "%s Entry found in map, append to list", kFn);
        }
        (void)m_eventNodes.add(eventDef);
    }
    logMessage(kSource, 9, "%s Finished", kFn);
}

// The caller must hold m_nodesLock, as this takes no lock itself. Registered in the order A,
// else1, B, else2, the result is B, A, else1, else2: the conditions are walked backwards, the
// "else" branches forwards.
WKEventRegistrations::Nodes WKVariableEventGenerator::branches(const std::string& jobName) const {
    // "else" branches stand behind every condition, so that they are reached
    // only when none held; the condition registered last comes first.
    WKEventRegistrations::Nodes registered = m_eventNodes.named(jobName);
    WKEventRegistrations::Nodes ordered;
    ordered.reserve(registered.size());
    for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
        if (!isElse((*it)->m_eventDef)) {
            ordered.push_back(*it);
        }
    }
    for (const Ref<WKEventNode>& node : registered) {
        if (isElse(node->m_eventDef)) {
            ordered.push_back(node);
        }
    }
    return ordered;
}

// The latch and time arguments have no effect on a variable condition.
void WKVariableEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool, long) {
    registerEvent(eventDef);
}

void WKVariableEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKVariableEventGenerator::unregisterEvent";
    logMessage(kSource, 9, "%s Entered", kFn);
    std::string job = eventDef->getItemName();
    logMessage(kSource, 9, "%s unregistering event for job %s", kFn, job.c_str());
    {
        MutexGuard guard(m_nodesLock);
        if (!m_eventNodes.contains(job)) {
            logMessage(kSource, 9, "%s entry not found.. exiting unregisterEvent()", kFn);
            return;
        }
        // The search follows trial order, so of two equal conditions the one registered last goes
        // first, while of two equal "else" branches it is the earlier one. Equality goes by
        // content, so the caller may pass a different object from the one it registered.
        if (m_eventNodes.removeFirst(branches(job), [&](const WKEventNode& node) {
                return node.m_eventDef->equals(eventDef.get());
            }) != nullptr) {
            logMessage(kSource, 9, "%s entry found, removing", kFn);
        }
        if (!m_eventNodes.contains(job)) {
            logMessage(kSource, 9, "%s list is empty removing from main map", kFn);
        }
    }
    logMessage(kSource, 9, "%s Finished", kFn);
}

void WKVariableEventGenerator::generateEvent(const std::string& jobName,
                                             std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKVariableEventGenerator::generateEvent";
    logMessage(kSource, 9, "%s Entered", kFn);
    logMessage(kSource, 9, "%s generating events for job %s", kFn, jobName.c_str());
    // The copied nodes are references that stay valid without the lock. A branch unregistered
    // after the copy can therefore still fire in this run.
    WKEventRegistrations::Nodes definitions;
    {
        MutexGuard guard(m_nodesLock);
        if (!m_eventNodes.contains(jobName)) {
            logMessage(kSource, 9, "%s %s not found in map, exiting generateEvent", kFn,
                       jobName.c_str());
            return;
        }
        definitions = branches(jobName);
    }
    // Correct only because branches puts every "else" last: by the time one is reached, all
    // conditions have been tried. An "else" does not set the flag, so a second one fires too. With
    // A false and B true, B fires and the "else" is ignored; with both false, each "else" fires.
    bool fired = false;
    // The caller's list may already hold other events, so its growth, not its emptiness, tells
    // whether this job added some.
    size_t before = events.size();
    for (const Ref<WKEventNode>& node : definitions) {
        const Ref<WKEventDef>& definition = node->m_eventDef;
        auto* variable = dynamic_cast<WKVariableEventDef*>(definition.get());
        if (variable == nullptr) {
            continue;
        }
        std::string scope = definition->getContext();
        logMessage(kSource, 9, "%s Scope=%s", kFn, scope.c_str());
        // A copy: the registered definition is shared and never changed.
        WKVariableExpression expression = variable->getExpression();
        // The scope comes from the definition's context and replaces whatever scope the expression
        // carried, so the context must be set before the job runs.
        expression.setScope(scope);
        Ref<WKEvent> event = definition->createEvent();
        // There is no early exit after a hit: each condition that holds adds its own event, in
        // trial order.
        if (!expression.isElse() && expression.evaluate()) {
            fired = true;
            logMessage(kSource, 9, "%s valid event [%s] found.  add to publishing list", kFn,
                       expression.getExpression().c_str());
            events.push_back(event);
        } else if (expression.isElse() && !fired) {
            logMessage(kSource, 9, "%s \"else\" event found.  add to publishing list", kFn);
            events.push_back(event);
        } else {
            logMessage(kSource, 9, "%s invalid event found.  ignoring", kFn);
        }
    }
    if (events.size() == before) {
        logMessage(kSource, 9, "%s no events to publish", kFn);
    }
    logMessage(kSource, 9, "%s Finished", kFn);
}
