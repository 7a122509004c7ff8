/*
 * Turns the element counts of a job array into events: evaluate() takes the array's record,
 * updateCounters() derives the counts, and publishEvents() builds one list that publish() sends.
 * The list is filled in two passes, first the array's own events through createCompleteEvent(),
 * then, under m_nodesLock, the registered conditions that holds() accepts. Along the way
 * checkProxyEvent() adds copies for registrations without an instance prefix, and
 * updateProxyEvents() stamps the book and the proxies. A filter that refuses an event ends the
 * call before publish(), so the list gathered so far is dropped. generateEndExitEvents() is a
 * shorter route to the same publish() that needs no counts.
 */
#include "event/WKJobArrayEventGenerator.h"

#include <cctype>
#include <ctime>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKFlowHandlerFilter.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayEventDef.h"
#include "flow/WKEventFilter.h"
#include "flow/WKJobDepConstants.h"

namespace {

const char* const kSource = "WKJobArrayEventGenerator";
const char* const kRegisterEvent = "WKJobArrayEventGenerator::registerEvent";
const char* const kPublishEvents = "WKJobArrayEventGenerator::publishEvents";

// This text is also the key of PublishedMap: addConditionEvent() stores a registration under it
// and publish() looks it up again, so both must build it the same way.
std::string definitionText(const WKEventDef& eventDef) {
    std::string text;
    eventDef.getDefinition(text);
    return text;
}

// The type of a condition word of a job array dependency; -1 for another.
int typeOf(const std::string& word) {
    // The words are compared exactly and in upper case, so the caller has to convert its word
    // first. parseEvent() takes a negative result for an unknown word, so a condition constant
    // must not be negative.
    static const struct {
        const char* word;
        int type;
    } kTypes[] = {{"DONE", WKJobDepConstants::DONE},
                  {"NUMDONE", WKJobDepConstants::NUMDONE},
                  {"EXIT", WKJobDepConstants::EXIT},
                  {"NUMEXIT", WKJobDepConstants::NUMEXIT},
                  {"END", WKJobDepConstants::END},
                  {"NUMEND", WKJobDepConstants::NUMEND},
                  {"START", WKJobDepConstants::START},
                  {"NUMSTART", WKJobDepConstants::NUMSTART},
                  {"NEW", WKJobDepConstants::NEW},
                  {"FAIL", WKJobDepConstants::FAIL},
                  {"ELEMENTDONE", WKJobDepConstants::ELEMENTDONE},
                  {"ELEMENTEXIT", WKJobDepConstants::ELEMENTEXIT},
                  {"ELEMENTEND", WKJobDepConstants::ELEMENTEND},
                  {"ELEMENTSTART", WKJobDepConstants::ELEMENTSTART}};
    for (const auto& entry : kTypes) {
        if (word == entry.word) {
            return entry.type;
        }
    }
    return -1;
}

// parseEvent() carries on after its checks as if the positions were found, so this must not
// return: with no "(" found, open + 1 would wrap to 0 and the whole text would be read as the
// operands.
[[noreturn]] void refuseText() {
    throw WKCommonException(18, 3);
}

bool isElementType(int type) {
    return type == WKJobDepConstants::ELEMENTDONE || type == WKJobDepConstants::ELEMENTEXIT ||
           type == WKJobDepConstants::ELEMENTEND || type == WKJobDepConstants::ELEMENTSTART;
}

// Whether a registration waits for the array: by its name with or without
// the instance prefix.
bool namesArray(const WKJobArrayEventDef& eventDef, const std::string& name) {
    // For the array "7:A" a registration on "7:A" or on "A" matches, while one on "8:A" does not.
    return eventDef.getItemName() == name ||
           eventDef.getItemName() == WKUtils::afterFirstColon(name);
}

// The job array definition of a registration or an event; none for another class.
WKJobArrayEventDef* arrayDefOf(const Ref<WKEventDef>& eventDef) {
    // The pointer is borrowed from the Ref, which must outlive its use. An empty Ref gives a null
    // pointer too, because dynamic_cast passes null through.
    return dynamic_cast<WKJobArrayEventDef*>(eventDef.get());
}

}  // namespace

// The work directory is required while the member is being initialised, so a failure there leaves
// no half-built generator behind.
WKJobArrayEventGenerator::WKJobArrayEventGenerator()
    : m_proxies(WKProxyStorage::requireWorkDir(
                    kSource, "WKJobArrayEventGenerator::WKJobArrayEventGenerator()", 26126),
                "job_array", {kSource, "WKJobArrayEventGenerator", 26176}) {}

void WKJobArrayEventGenerator::recover() {
    logMessage(kSource, 8, "WKJobArrayEventGenerator::recover(): Entered...");
    m_proxies.recover();
    logMessage(kSource, 8, "WKJobArrayEventGenerator::recover(): Finished...");
}

void WKJobArrayEventGenerator::startup() {
    m_proxies.start();
}

std::string WKJobArrayEventGenerator::cutAtLastPercent(const std::string& name) {
    // Only the last "%" counts: "A%1%2" becomes "A%1", and a name without "%" comes back
    // unchanged.
    size_t percent = name.rfind('%');
    return percent == std::string::npos ? name : name.substr(0, percent);
}

// Splits at the first "(", the first two commas and the last ")". For "NumDone(A, >=, 3)" the word
// becomes NUMDONE, the rest is "A, >=, 3)" with commas at 1 and 5 and the bracket at 8, which
// gives the name "A", the operator " >=" and the value " 3", the last two trimmed afterwards. Text
// after the last ")" is ignored.
Ref<WKEventDef> WKJobArrayEventGenerator::parseEvent(const std::string& text) {
    logMessage(kSource, 7, "WKJobArrayGenerator::parseEvent: string %s", text.c_str());
    size_t open = text.find('(');
    if (open == std::string::npos) {
        refuseText();
    }
    // The word as written: a blank before it makes it no condition word.
    std::string word = text.substr(0, open);
    for (char& c : word) {
        // toupper() is defined only for EOF and values that fit an unsigned char, so a negative
        // char has to be cast first. Only the word is converted; the array name keeps its case.
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    int type = typeOf(word);
    if (type < 0) {
        refuseText();
    }
    std::string rest = text.substr(open + 1);
    // Searched from the end, so that a name or value may contain brackets itself.
    size_t close = rest.rfind(')');
    size_t comma = rest.find(',');
    std::string name;
    std::string op;
    std::string value;
    if (comma == std::string::npos) {
        if (close == std::string::npos) {
            refuseText();
        }
        name = rest.substr(0, close);
    } else {
        size_t second = rest.find(',', comma + 1);
        // One comma alone is refused, since an operator needs a value after it. A last ")" that
        // stands before the second comma is refused as well, because the length of the value,
        // close - second - 1, would wrap around.
        if (second == std::string::npos || close == std::string::npos || close < second) {
            refuseText();
        }
        name = rest.substr(0, comma);
        op = rest.substr(comma + 1, second - comma - 1);
        // Trimmed before the check, so blanks around the operator are accepted. The name and the
        // value are trimmed only after the log line below, which therefore shows them as written.
        WKJobDepConstants::trimString(op);
        if (!WKJobDepConstants::isComparisonOperator(op)) {
            logMessage(kSource, 7, "WKJobArrayEventGenerator::parseEvent: operator syntax error");
            refuseText();
        }
        // The value may hold commas of its own: everything up to the last ")".
        value = rest.substr(second + 1, close - second - 1);
    }
    logMessage(kSource, 7, "WKJobArrayGenerator::parseEvent: new JobArrayEventDef(%s,%s,%s)",
               name.c_str(), op.c_str(), value.c_str());
    WKJobDepConstants::trimString(name);
    WKJobDepConstants::trimString(value);
    return new WKJobArrayEventDef(name, op, value, type);
}

void WKJobArrayEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    registerEvent(eventDef, true, 0);
}

void WKJobArrayEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch,
                                             long notBefore) {
    logMessage(kSource, 8, "%s: Entered...", kRegisterEvent);
    std::string generatorType = eventDef->getGeneratorType();
    if (generatorType != WKJobArrayEventDef::kGeneratorType) {
        logMessage(kSource, 7, "%s: not job array event type, exited", kRegisterEvent);
        throw WKCommonException(20, 3) << generatorType << WKJobArrayEventDef::kGeneratorType;
    }
    // The generator type is only a string that the definition reports; the cast proves the class,
    // on which the later scans of the registrations depend.
    if (arrayDefOf(eventDef) == nullptr) {
        logMessage(kSource, 7, "%s: invalid event, exited", kRegisterEvent);
        throw WKCommonException(20, 3) << generatorType << WKJobArrayEventDef::kGeneratorType;
    }
    // Held until the latch check is done. publishEvents() scans the registrations under the same
    // lock, so its scan cannot fall between adding the registration and looking for a missed
    // occurrence.
    MutexGuard guard(m_nodesLock);
    (void)m_eventNodes.add(eventDef);
    if (logLevelOn(9)) {
        logMessage(kSource, 9, "%s: %s for flow %ld, count: %d", kRegisterEvent,
                   definitionText(*eventDef).c_str(), static_cast<long>(eventDef->getInstanceId()),
                   static_cast<int>(m_eventNodes.size()));
    }
    // The latch check applies to proxies only; for another definition checkLatch and notBefore
    // have no effect.
    if (eventDef->isProxy() && checkLatch) {
        m_proxies.checkLatch(eventDef, notBefore, kRegisterEvent);
    }
    logMessage(kSource, 8, "%s: Finished", kRegisterEvent);
}

void WKJobArrayEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobArrayEventGenerator::unregisterEvent";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    std::string generatorType = eventDef->getGeneratorType();
    if (generatorType != WKJobArrayEventDef::kGeneratorType) {
        logMessage(kSource, 8, "%s: not job array event type, exited", kFn);
        throw WKCommonException(20, 8) << generatorType << WKJobArrayEventDef::kGeneratorType;
    }
    const WKJobArrayEventDef* given = arrayDefOf(eventDef);
    if (given == nullptr) {
        logMessage(kSource, 8, "%s: invalid event, exited", kFn);
        throw WKCommonException(20, 8) << generatorType << WKJobArrayEventDef::kGeneratorType;
    }
    // Taken before the lock because both the log lines and the exception for a definition that is
    // not found need it.
    std::string text = definitionText(*eventDef);
    logMessage(kSource, 8, "%s: %s", kFn, text.c_str());
    MutexGuard guard(m_nodesLock);
    // The event type is compared in addition to equals(), so that removing a Done registration
    // cannot take away an End registration on the same array.
    auto equal = [given](const WKEventNode& node) {
        const WKJobArrayEventDef* listed = arrayDefOf(node.m_eventDef);
        return listed != nullptr && given->equals(listed) &&
               listed->getEventType() == given->getEventType();
    };
    // A registration without an item name is equal to a definition of any.
    Ref<WKEventNode> taken =
        m_eventNodes.removeFirst(m_eventNodes.namedEither(given->getItemName(), ""), equal);
    if (taken != nullptr) {
        logMessage(kSource, 9, "%s: %s for flow %ld, count: %d", kFn, text.c_str(),
                   static_cast<long>(eventDef->getInstanceId()),
                   static_cast<int>(m_eventNodes.size()));
        logMessage(kSource, 8, "%s: Finished", kFn);
        return;
    }
    logMessage(kSource, 8, "%s: not found, exited", kFn);
    throw WKCommonException(21, 8) << text << "WKJobArrayEventGenerator";
}

void WKJobArrayEventGenerator::registerProxyEvent(const Ref<WKEventDef>& eventDef) {
    m_proxies.add(eventDef);
}

void WKJobArrayEventGenerator::unregisterProxyEvent(const Ref<WKEventDef>& eventDef) {
    (void)m_proxies.remove(eventDef);
}

void WKJobArrayEventGenerator::evaluate(const WKJobArrayState* array, bool isNew) {
    static const char* const kFn = "WKJobArrayEventGenerator::evaluate";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    if (array == nullptr) {
        logMessage(kSource, 7, "%s: no job array record, exited", kFn);
        return;
    }
    // Registrations and events use the name of the array, so the index range is cut off before any
    // comparison.
    std::string name = cutAtLastPercent(array->name);
    Counts counts = updateCounters(name, *array, isNew);
    publishEvents(name, counts, array->statusCode, isNew, WKJobArrayEvent::runOf(array->runBegan));
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

WKJobArrayEventGenerator::Counts WKJobArrayEventGenerator::updateCounters(
    const std::string& name, const WKJobArrayState& array, bool isNew) {
    Counts counts;
    counts.total = array.total;
    counts.done = array.done;
    counts.exit = array.exit;
    // Counts the elements that have ever started, not just those running now: with 2 running, 3
    // done and 1 exited it is 6. It therefore does not drop when a running element ends.
    counts.start = array.running + counts.done + counts.exit;
    if (isNew) {
        // The exception generator learns of the new submission; its answer
        // counts when the New event itself is made.
        (void)passedFilters(
            arrayEvent(name, WKJobDepConstants::NEW, WKJobArrayEvent::runOf(array.runBegan)));
    }
    logMessage(kSource, 9, "%s: JobName <%s> start: <%d> exit: <%d> done: <%d> total: <%d>",
               "WKJobArrayEventGenerator::updateCounters", name.c_str(), counts.start, counts.exit,
               counts.done, counts.total);
    return counts;
}

// Depends on its arguments alone and changes no mark; publishEvents() decides whether a condition
// may be published again. DONE and END yield false even when the array has ended, because
// createCompleteEvent() already makes those events.
bool WKJobArrayEventGenerator::holds(const WKJobArrayEventDef& eventDef, const Counts& counts,
                                     int exitCode, bool isNew) {
    int type = eventDef.getEventType();
    int ended = counts.exit + counts.done;
    // With a total of 5, 3 done and 1 exited, 4 have ended, so Exit and Fail conditions are not
    // tested yet; the exit code counts only once the fifth has ended as well.
    bool allEnded = ended == counts.total;
    switch (type) {
        case WKJobDepConstants::DONE:
        case WKJobDepConstants::END:
            // Published as the array's own events.
            return false;
        case WKJobDepConstants::START:
            // No event of the array's own says it started: the condition
            // holds once an element has started (runs or has ended), as
            // NumStart(NAME,>=,1) does, rather than never.
            return counts.start > 0;
        case WKJobDepConstants::EXIT:
            return allEnded && WKJobDepConstants::checkCondition(
                                   type, eventDef.getOperator(), eventDef.getValue(), counts.done,
                                   counts.exit, counts.start, ended, exitCode, true);
        case WKJobDepConstants::FAIL:
            // Fail needs at least one exited element on top of the end of the array, so an array
            // with all elements done does not meet it whatever its operator and value say.
            return allEnded && counts.exit > 0 &&
                   WKJobDepConstants::checkCondition(type, eventDef.getOperator(),
                                                     eventDef.getValue(), counts.done, counts.exit,
                                                     counts.start, ended, exitCode, true);
        default:
            // Element conditions ignore the counts and hold just at a new submission of the array;
            // a later evaluation does not meet them.
            if (isElementType(type)) {
                return isNew;
            }
            // The counted conditions are tested while the array is still running, so
            // NumDone(A,>=,2) can hold with 2 of 5 elements done. Exit code 0 and false are passed
            // because the exit code plays no part here.
            return WKJobDepConstants::checkCondition(type, eventDef.getOperator(),
                                                     eventDef.getValue(), counts.done, counts.exit,
                                                     counts.start, ended, 0, false);
    }
}

// The order of the list follows from where each event is inserted. For a total of 3 with 2 done
// and 1 exited, Exit goes to the front, its copies and then End to the back, and each condition
// that holds goes in front of Exit, with its own copies at the very end.
void WKJobArrayEventGenerator::publishEvents(const std::string& name, const Counts& counts,
                                             int exitCode, bool isNew, const std::string& run) {
    EventList events;
    PublishedMap published;
    if (isNew) {
        if (!createCompleteEvent(name, WKJobDepConstants::NEW, events, run)) {
            return;
        }
        logMessage(kSource, 9, "%s: publish New, JobArray Name: <%s>", kPublishEvents,
                   name.c_str());
    }
    // Nothing marks the array's own events as published, unlike the registered conditions: they
    // are made in each call whose counts meet the test.
    if (counts.done == counts.total) {
        if (!createCompleteEvent(name, WKJobDepConstants::DONE, events)) {
            return;
        }
        logMessage(kSource, 9, "%s: publish Done, JobArray Name: <%s>", kPublishEvents,
                   name.c_str());
    }
    // With a total of 4, 3 done and 1 exited give Exit and End but no Done; 4 done give Done and
    // End but no Exit.
    if (counts.exit + counts.done == counts.total) {
        if (counts.exit > 0) {
            if (!createCompleteEvent(name, WKJobDepConstants::EXIT, events)) {
                return;
            }
            logMessage(kSource, 9, "%s: publish Exit, JobArray Name: <%s>", kPublishEvents,
                       name.c_str());
        }
        if (!createCompleteEvent(name, WKJobDepConstants::END, events)) {
            return;
        }
        logMessage(kSource, 9, "%s: publish End, JobArray Name: <%s>", kPublishEvents,
                   name.c_str());
    }
    {
        // The inner block ends before publish() is called, which releases the lock. Anything that
        // walks or changes the registrations must stay inside it.
        MutexGuard guard(m_nodesLock);
        for (const Ref<WKEventNode>& node : m_eventNodes.concerning(name)) {
            WKJobArrayEventDef* eventDef = arrayDefOf(node->m_eventDef);
            if (eventDef == nullptr) {
                continue;
            }
            if (logLevelOn(9)) {
                logMessage(kSource, 9, "%s: checking jobArrayName %s with jobName %s",
                           kPublishEvents, eventDef->getItemName().c_str(), name.c_str());
            }
            if (!namesArray(*eventDef, name)) {
                continue;
            }
            // The mark is cleared before the condition is tested, so a condition published for the
            // previous submission can be published again in this same call.
            if (isNew) {
                node->m_published = false;
            } else if (node->m_published) {
                continue;
            }
            bool met = holds(*eventDef, counts, exitCode, isNew);
            // Called for an unmet condition as well, because the counted and Exit proxies are
            // tested there against the counts with their own operators and values.
            updateProxyEvents(*eventDef, &counts, exitCode, met);
            if (met && !addConditionEvent(node, name, events, published)) {
                return;
            }
        }
    }
    publish(events, published, kPublishEvents, "%s: published %s", true);
}

bool WKJobArrayEventGenerator::addConditionEvent(const Ref<WKEventNode>& node,
                                                 const std::string& name, EventList& events,
                                                 PublishedMap& published) {
    // Built from the registration's own definition, so the event belongs to the flow that waits. A
    // filter that refuses it makes the caller give up the whole list.
    Ref<WKEvent> event = new WKJobArrayEvent(node->m_eventDef);
    if (!passedFilters(event)) {
        return false;
    }
    events.push_front(event);
    setEventSource(event, name);
    checkProxyEvent(events, event);
    // Only noted here. The mark itself is set by publish() once the list has gone out, since a
    // later refusal can still drop the list.
    published[definitionText(*node->m_eventDef)] = node;
    return true;
}

Ref<WKEvent> WKJobArrayEventGenerator::arrayEvent(const std::string& name, int type,
                                                  const std::string& run) {
    Ref<WKEvent> event = new WKJobArrayEvent(name, type);
    // An empty run leaves the property off, so a reader has to expect a New event without it.
    if (type == WKJobDepConstants::NEW && !run.empty()) {
        event->setProperty(WKJobArrayEvent::kRunProperty, run);
    }
    return event;
}

bool WKJobArrayEventGenerator::createCompleteEvent(const std::string& name, int type,
                                                   EventList& events, const std::string& run) {
    logMessage(kSource, 7, "WKJobArrayEventGenerator::createCompleteEvent: Entered ...");
    Ref<WKEvent> event = arrayEvent(name, type, run);
    if (!passedFilters(event)) {
        return false;
    }
    if (type == WKJobDepConstants::END) {
        events.push_back(event);
    } else {
        events.push_front(event);
    }
    setEventSource(event, name);
    // An own event has occurred by definition, hence true. No counts are passed, so the counted
    // and Exit proxies are left to the calls made for registered conditions.
    updateProxyEvents(*arrayDefOf(event->getEventDef()), nullptr, 0, true);
    checkProxyEvent(events, event);
    return true;
}

// For an event about "7:A" this looks up registrations on "A". The copies are neither filtered nor
// given to this method again, so they cause no further copies. addConditionEvent() gets here with
// m_nodesLock already held and createCompleteEvent() without it, so the lock has to allow a second
// entry by the same thread.
void WKJobArrayEventGenerator::checkProxyEvent(EventList& events, const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobArrayEventGenerator::checkProxyEvent";
    if (dynamic_cast<WKJobArrayEvent*>(event.get()) == nullptr) {
        logMessage(kSource, 7, "%s: NULL eventPtr", kFn);
        return;
    }
    const WKJobArrayEventDef* eventDef = arrayDefOf(event->getEventDef());
    if (eventDef == nullptr) {
        logMessage(kSource, 7, "%s: NULL eventDefPtr", kFn);
        return;
    }
    std::string source = eventDef->getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    // For these types the name and type do not identify the condition: NumDone(A,>=,1) and
    // NumDone(A,>=,3) differ only in their value, so operator and value must match too.
    bool withOperands = WKJobDepConstants::isFlowEventType(eventDef->getEventType());
    MutexGuard guard(m_nodesLock);
    for (const Ref<WKEventNode>& node : m_eventNodes.named(shortName)) {
        const WKJobArrayEventDef* registered = arrayDefOf(node->m_eventDef);
        // The event's own registration has it already.
        if (registered == nullptr || registered == eventDef ||
            registered->getEventType() != eventDef->getEventType() ||
            registered->getItemName() != shortName) {
            continue;
        }
        if (withOperands && (registered->getOperator() != eventDef->getOperator() ||
                             registered->getValue() != eventDef->getValue())) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: creating proxy event <%s> for instance <%ld>", kFn,
                       definitionText(*eventDef).c_str(),
                       static_cast<long>(registered->getInstanceId()));
        }
        // Made from the registration's definition, so it reaches the waiting instance, while the
        // source set next keeps the full name of the array it happened to.
        Ref<WKEvent> copy = new WKJobArrayEvent(node->m_eventDef);
        setEventSource(copy, source);
        events.push_back(copy);
    }
}

// Works in two steps under one proxy lock: the book entry of the definition, then the proxies
// listed under the short name. The counts may be null; the exit code is used only when they are
// given.
void WKJobArrayEventGenerator::updateProxyEvents(WKJobArrayEventDef& eventDef, const Counts* counts,
                                                 int exitCode, bool occurred) {
    static const char* const kFn = "WKJobArrayEventGenerator::updateProxyEvents";
    logMessage(kSource, 7, "%s: Entered ... ", kFn);
    MutexGuard guard(m_proxies.getLock());
    std::string source = eventDef.getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    std::string now;
    // Only what happened is booked: a condition evaluated but not met, such
    // as an End registration looked at while the array runs, leaves the book
    // and the End proxies alone, so that no flow is latched by it.
    if (occurred) {
        std::string key;
        eventDef.formatDefinition(key, true);
        // The returned stamp is used for the "LastEvent" attribute and for the proxies below, so
        // all three records of one occurrence agree.
        now = m_proxies.stampBook(key);
        eventDef.setAttribute("LastEvent", now);
    } else {
        // A time is needed even when nothing is booked, since a counted or Exit proxy may still be
        // satisfied by the counts and stamped below.
        now = std::to_string(static_cast<long>(time(nullptr)));
    }
    for (const Ref<WKEventDef>& listed : m_proxies.getProxiesNamed(shortName)) {
        const WKJobArrayEventDef* proxy = arrayDefOf(listed);
        if (proxy == nullptr) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: comparing %s with %s ", kFn, shortName.c_str(),
                       proxy->getItemName().c_str());
            logMessage(kSource, 9, "%s: comparing depTypes %d with %d ", kFn,
                       eventDef.getEventType(), proxy->getEventType());
        }
        if (proxy->getItemName() != shortName) {
            continue;
        }
        int type = proxy->getEventType();
        logMessage(kSource, 9, "%s: regEvent depType = %d", kFn, type);
        bool stamp = false;
        // Done and End proxies are not tested against the counts: they are stamped only by an
        // occurrence of exactly their own type, so a Done does not stamp an End proxy.
        if (type == WKJobDepConstants::DONE || type == WKJobDepConstants::END) {
            stamp = occurred && eventDef.getEventType() == type;
        } else if (counts != nullptr) {
            // The counted and exit-code proxies by their own test, when the
            // counts and the exit code are known.
            if (type == WKJobDepConstants::EXIT) {
                // The exit code is tested only after all elements have ended: with a total of 3, 1
                // done and 1 exited, the sum is 2 and the proxy is left alone.
                stamp =
                    counts->exit + counts->done == counts->total &&
                    WKJobDepConstants::checkCondition(type, proxy->getOperator(), proxy->getValue(),
                                                      counts->done, counts->exit, counts->start,
                                                      counts->exit + counts->done, exitCode, true);
            } else {
                stamp = WKJobDepConstants::checkCondition(
                    type, proxy->getOperator(), proxy->getValue(), counts->done, counts->exit,
                    counts->start, counts->exit + counts->done, 0, false);
            }
        }
        if (stamp) {
            logMessage(kSource, 9, "%s: Proxy found ... last event = %s source = %s", kFn,
                       now.c_str(), source.c_str());
            m_proxies.stampProxy(listed, now, source);
        } else {
            logMessage(kSource, 9, "%s: not publishing ...", kFn);
        }
    }
}

void WKJobArrayEventGenerator::publish(const EventList& events, const PublishedMap& published,
                                       const char* function, const char* format,
                                       bool logMissingManager) {
    // The flow exception handlers see the array's events before anyone
    // else, so that a handler can react to the same occurrence the
    // dependants do; their answer changes nothing here.
    WKEventFilter* handlers = WKFlowHandlerFilter::get();
    // Checked before anything is sent, so a missing manager leaves the conditions unmarked and a
    // later evaluation can publish them.
    if (handlers == nullptr) {
        if (logMissingManager) {
            throwSingletonMissing(kSource, function, __LINE__);
        }
        throw WKCommonException(2, 3);
    }
    for (const Ref<WKEvent>& event : events) {
        (void)handlers->passedFilter(event);
    }
    // The marks are set only after this call returns. If it throws, the conditions stay unmarked
    // and remain open for the next evaluation.
    WKEventService::getEventService()->publish(events);
    // Taken again because the callers released it before publishing, and m_published is read and
    // written under this lock.
    MutexGuard guard(m_nodesLock);
    for (const Ref<WKEvent>& event : events) {
        std::string text = definitionText(*event->getEventDef());
        logMessage(kSource, 9, format, function, text.c_str());
        auto found = published.find(text);
        // The list also holds the array's own events and copies; a text that is not in the map has
        // no registration to mark.
        if (found != published.end()) {
            logMessage(kSource, 9, "%s: setting %s entry published to true", function,
                       text.c_str());
            found->second->m_published = true;
        }
    }
}

// Differs from publishEvents() in three ways: it calls no updateProxyEvents(), so book and proxies
// stay as they are; it clears no marks; and of the registered conditions it looks only at Exit.
void WKJobArrayEventGenerator::generateEndExitEvents(const std::string& arrayName) {
    static const char* const kFn = "WKJobArrayEventGenerator::generateEndExitEvents";
    std::string name = cutAtLastPercent(arrayName);
    EventList events;
    PublishedMap published;
    static const struct {
        int type;
        const char* log;
    } kOwnEvents[] = {{WKJobDepConstants::END, "%s: publish END event"},
                      {WKJobDepConstants::EXIT, "%s: publish EXIT event"},
                      {WKJobDepConstants::FAIL, "%s: publish Fail event"}};
    // End goes to the back and the other two to the front, so the array's own events end up as
    // Fail, Exit, End although the table starts with End. The copies follow behind End.
    for (const auto& own : kOwnEvents) {
        Ref<WKEvent> event = new WKJobArrayEvent(name, own.type);
        if (!passedFilters(event)) {
            return;
        }
        logMessage(kSource, 9, own.log, kFn);
        if (own.type == WKJobDepConstants::END) {
            events.push_back(event);
        } else {
            events.push_front(event);
        }
        setEventSource(event, name);
        checkProxyEvent(events, event);
    }
    {
        MutexGuard guard(m_nodesLock);
        for (const Ref<WKEventNode>& node : m_eventNodes.concerning(name)) {
            WKJobArrayEventDef* eventDef = arrayDefOf(node->m_eventDef);
            // A condition already published for this submission is passed over here too, and this
            // method does not reopen it.
            if (eventDef == nullptr || node->m_published) {
                continue;
            }
            if (logLevelOn(9)) {
                logMessage(kSource, 9, "%s: checking jobArrayName %s with jobName %s", kFn,
                           eventDef->getItemName().c_str(), name.c_str());
            }
            // The array failed as a whole: exit code 1.
            if (!namesArray(*eventDef, name) ||
                eventDef->getEventType() != WKJobDepConstants::EXIT ||
                !WKJobDepConstants::checkCondition(WKJobDepConstants::EXIT, eventDef->getOperator(),
                                                   eventDef->getValue(), 0, 0, 0, 0, 1, true)) {
                continue;
            }
            logMessage(kSource, 9, "%s: publish exit event for %s", kFn,
                       eventDef->getItemName().c_str());
            // As with the own events above, a refusal returns before publish(), so the Fail, Exit
            // and End already in the list are not sent either.
            if (!addConditionEvent(node, name, events, published)) {
                return;
            }
        }
    }
    publish(events, published, kFn, "%s: publishing %s", false);
}
