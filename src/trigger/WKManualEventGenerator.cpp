/*
 * Reads job conditions such as DONE(a) into definitions, files the registered ones by item name in
 * m_eventNodes, and publishes events when a job is handed out or completed. The table is read and
 * changed under m_nodesLock, which registration, removal and the completion check each take for
 * themselves. A completion goes through generateEvent, which first lets checkExitCondition collect
 * the events of satisfied conditions, then puts the completion in front and End behind. The
 * finished list goes to the event service in one call, after the lock has been released.
 */
#include "trigger/WKManualEventGenerator.h"

#include <cctype>
#include <vector>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"

// WKManualExecutionAgent and WKManualJobManager ask for the generator with the literal "manual",
// so this text and theirs have to stay the same.
const char* const WKManualEventGenerator::kGeneratorType = "manual";

namespace {
const char* const kSource = "WKManualEventGenerator";
// The batch status words of a completion.
const int kStatusExit = 32;
const int kStatusDone = 64;

[[noreturn]] void refuseText() {
    throw WKCommonException(18, 3);
}

// Only the space character is trimmed, so tabs stay part of the text. A text of spaces alone gives
// an empty string, and " a b " gives "a b".
std::string trimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Serves the log line only; the condition check itself gets the operator and the value unchanged,
// empty or not.
std::string orNull(const std::string& text) {
    return text.empty() ? std::string("null") : text;
}
}  // namespace

void WKManualEventGenerator::recover() {
    logMessage(kSource, 8, "WKManualEventGenerator::recover(): Entered...");
    logMessage(kSource, 8, "WKManualEventGenerator::recover(): Finished...");
}

// The first comma after the "(" decides the form: without one the text must be DONE, END, START or
// FAIL, with one it must be EXIT and have a second comma. For "exit(1:job, >, 5)" the rest is
// "1:job, >, 5)", with commas at 5 and 8 and the parenthesis at 11, which gives the job "1:job",
// the operator ">" and the values "5".
Ref<WKEventDef> WKManualEventGenerator::parseEvent(const std::string& text) {
    size_t open = text.find('(');
    if (text.empty() || open == std::string::npos) {
        refuseText();
    }
    // Case does not matter, but the keyword is not trimmed: "done(a)" is read as DONE, while "DONE
    // (a)" yields "DONE " with a blank and is refused.
    std::string word = upper(text.substr(0, open));
    std::string rest = text.substr(open + 1);
    size_t comma = rest.find(',');
    // Searching from the end lets a job name hold parentheses: DONE(a(1)) names the job "a(1)".
    size_t close = rest.rfind(')');
    if (comma == std::string::npos) {
        if (close == std::string::npos) {
            refuseText();
        }
        std::string job = trimBlanks(rest.substr(0, close));
        int type = word == "DONE"    ? WKJobEventDef::Done
                   : word == "END"   ? WKJobEventDef::End
                   : word == "START" ? WKJobEventDef::Start
                   : word == "FAIL"  ? WKJobEventDef::Fail
                                     : -1;
        if (type < 0) {
            refuseText();
        }
        return new WKJobEventDef(job, type, kGeneratorType);
    }
    size_t second = rest.find(',', comma + 1);
    // A ")" before the second comma has to be refused here, because the length close - second - 1
    // below is unsigned and would wrap around to a huge number.
    if (second == std::string::npos || close == std::string::npos || close < second) {
        refuseText();
    }
    if (word != "EXIT") {
        refuseText();
    }
    std::string job = trimBlanks(rest.substr(0, comma));
    std::string op = trimBlanks(rest.substr(comma + 1, second - comma - 1));
    if (!WKJobDepConstants::isComparisonOperator(op)) {
        logMessage(kSource, 10, "WKManualEventGenerator::parseEvent: operator syntax error");
        refuseText();
    }
    // All that follows the second comma up to the last ")" is the value list, so further commas
    // belong to the values and are left to checkValueList.
    std::string values = trimBlanks(rest.substr(second + 1, close - second - 1));
    if (!WKJobDepConstants::checkValueList(op, values)) {
        logMessage(kSource, 10, "WKManualEventGenerator::parseEvent: comparison syntax error");
        refuseText();
    }
    return new WKJobEventDef(job, op, values, WKJobEventDef::Exit, kGeneratorType);
}

void WKManualEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKManualEventGenerator::registerEvent";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    if (eventDef->getGeneratorType() != kGeneratorType) {
        logMessage(kSource, 8, "%s: Finished...,INVALID_EVENT", kFn);
        throw WKCommonException(20, 3) << eventDef->getGeneratorType() << kGeneratorType;
    }
    {
        // The lock covers both the add and the count, so the logged number belongs to this
        // registration. More than one definition under a name is logged at another level but not
        // refused.
        MutexGuard guard(m_nodesLock);
        const std::string name = eventDef->getItemName();
        (void)m_eventNodes.add(eventDef);
        const size_t count = m_eventNodes.count(name);
        if (count > 1) {
            logMessage(kSource, 9, "%s: name: %s count: %d", kFn, name.c_str(),
                       static_cast<int>(count));
        } else {
            logMessage(kSource, 7, "%s: name: %s count: 1", kFn, name.c_str());
        }
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
    logMessage(kSource, 8, "%s: Finishd...", kFn);
}

// Neither extra argument has an effect here; the definition is registered as by the other
// overload.
void WKManualEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool, long) {
    registerEvent(eventDef);
}

void WKManualEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKManualEventGenerator::unregisterEvent";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    if (eventDef->getGeneratorType() != kGeneratorType) {
        logMessage(kSource, 8, "%s: Finished...,INVALID_EVENT", kFn);
        throw WKCommonException(20, 6) << eventDef->getGeneratorType() << kGeneratorType;
    }
    auto* job = dynamic_cast<WKJobEventDef*>(eventDef.get());
    // A definition of the right generator that is no job event is logged and ignored, whereas one
    // of a foreign generator type throws above.
    if (job == nullptr) {
        WKI18NMsg msg(26235, 4);
        msg << eventDef->toString();
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    {
        // Held from the name check through the removal, so that no other registration or removal
        // can slip in between.
        MutexGuard guard(m_nodesLock);
        const std::string name = eventDef->getItemName();
        if (!m_eventNodes.contains(name)) {
            logMessage(kSource, 8, "%s: Finished...,NOT_FOUND", kFn);
            std::string text;
            eventDef->getDefinition(text);
            throw WKCommonException(21, 6) << text << "WKManualEventGenerator";
        }
        // The name only narrows the search; a node goes when its definition equals the given one
        // and has the same event type. When the name is known but no node matches, nothing is
        // removed and the call returns without an exception.
        Ref<WKEventNode> taken =
            m_eventNodes.removeFirst(m_eventNodes.named(name), [job](const WKEventNode& node) {
                auto* entry = dynamic_cast<WKJobEventDef*>(node.m_eventDef.get());
                return entry != nullptr && entry->equals(job) &&
                       entry->getEventType() == job->getEventType();
            });
        if (taken != nullptr) {
            logMessage(kSource, 10, "%s: Name: <%s> MapSize: <%d> ListSize: <%d>", kFn,
                       name.c_str(), static_cast<int>(m_eventNodes.nameCount()),
                       static_cast<int>(m_eventNodes.count(name)));
        }
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

// Definitions may be registered for one instance's job or for the bare name: "12:a" is found under
// "12:a" and under "a". The method takes m_nodesLock itself, so checkExitCondition calls it before
// locking.
bool WKManualEventGenerator::isRegistered(const std::string& jobName) {
    MutexGuard guard(m_nodesLock);
    return m_eventNodes.contains(jobName) ||
           m_eventNodes.contains(WKUtils::afterFirstColon(jobName));
}

// True means that some definition is registered for the job, not that a condition was satisfied;
// the list may come back without a new event. The events are gathered in a local list and spliced
// in at the end, so an exception on the way leaves the caller's list as it was.
bool WKManualEventGenerator::checkExitCondition(int eventType, const std::string& jobName,
                                                int exitCode, std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKManualEventGenerator::checkExitCondition";
    logMessage(kSource, 9, "%s: Entered: checking for registered exit events from \"%s\"...", kFn,
               jobName.c_str());
    if (!isRegistered(jobName)) {
        return false;
    }
    std::list<Ref<WKEvent>> made;
    {
        MutexGuard guard(m_nodesLock);
        WKEventRegistrations::Nodes collected = m_eventNodes.named(jobName);
        const std::string shortName = WKUtils::afterFirstColon(jobName);
        // Without this test a name that has no prefix would be looked up twice, and each satisfied
        // condition would produce two events.
        if (shortName != jobName) {
            WKEventRegistrations::Nodes unprefixed = m_eventNodes.named(shortName);
            collected.insert(collected.end(), unprefixed.begin(), unprefixed.end());
        }
        for (const Ref<WKEventNode>& node : collected) {
            const Ref<WKEventDef>& definition = node->m_eventDef;
            auto* job = dynamic_cast<WKJobEventDef*>(definition.get());
            if (job == nullptr) {
                continue;
            }
            // Every type but Fail is checked as an exit-code condition, with the operator and
            // value its definition carries.
            int condition = job->getEventType() == WKJobEventDef::Fail ? WKJobDepConstants::FAIL
                                                                       : WKJobDepConstants::EXIT;
            // A completion can be Done with a nonzero code, for instance 3 when the job lists 3 as
            // a success code. A Fail definition must not fire then, whatever the number.
            if (eventType == WKJobEventDef::Done && condition == WKJobDepConstants::FAIL) {
                continue;
            }
            logMessage(kSource, 10,
                       "%s: got status code = %d and checking with condition type = %d "
                       "op=\"%s\" number=\"%s\"",
                       kFn, exitCode, condition, orNull(job->getExitCodeOperator()).c_str(),
                       orNull(job->getExitCodeValue()).c_str());
            if (!WKJobDepConstants::checkCondition(condition, job->getExitCodeOperator(),
                                                   job->getExitCodeValue(), 0, 0, 0, 0, exitCode,
                                                   true)) {
                continue;
            }
            logMessage(kSource, 9, "%s: condition satisfied, creating job exit event", kFn);
            // The event carries the registered definition itself, unlike those built in
            // generateEvent, and has the exit status even when the completion was Done.
            made.push_back(new WKJobEvent(definition, 0, kStatusExit, exitCode, 0, 0.0, 0.0, 0.0));
        }
    }
    events.splice(events.end(), made);
    return true;
}

// For Exit with code 2 and one satisfied condition the list is Exit with status 32, the
// condition's event, then End. Types other than Done and Exit skip the registration check and
// yield a single event with status 0.
void WKManualEventGenerator::generateEvent(int eventType, const std::string& jobName,
                                           const std::string& description, int exitCode) {
    logMessage(kSource, 9, "WKManualEventGenerator::generateEvent: for <%s>", jobName.c_str());
    bool completion = eventType == WKJobEventDef::Done || eventType == WKJobEventDef::Exit;
    int status = eventType == WKJobEventDef::Exit   ? kStatusExit
                 : eventType == WKJobEventDef::Done ? kStatusDone
                                                    : 0;
    // Each call builds a fresh definition, so the completion and End do not share one.
    auto described = [&](int type) {
        Ref<WKEventDef> definition(new WKJobEventDef(jobName, type, kGeneratorType));
        definition->setAttribute("Description", description);
        definition->setAttribute("Source", jobName);
        return definition;
    };
    std::list<Ref<WKEvent>> events;
    // With nothing registered for the job the whole completion is dropped, End included.
    if (completion && !checkExitCondition(eventType, jobName, exitCode, events)) {
        return;
    }
    // The list already holds the satisfied conditions, so the completion has to go in at the front
    // to come before them.
    events.push_front(new WKJobEvent(described(eventType), 0, status, exitCode, 0, 0.0, 0.0, 0.0));
    if (completion) {
        events.push_back(new WKJobEvent(described(WKJobEventDef::End), 0, 0, 0, 0, 0.0, 0.0, 0.0));
    }
    WKEventService::getEventService()->publish(events);
}
