/*
 * Holds what a job event is about and decides which subscriptions hear it. Definitions come from
 * constructors, from an archive or from parseDefinitionText, and each way sets the generator's
 * text and its numeric kind together, because matches compares both. The exit condition is a
 * separate allocation that exists only when there is text for it, and setExitCondition keeps that
 * rule. Generator texts are shared by all definitions through one process-wide table guarded by a
 * mutex. Methods that alter an existing definition hold a WKDefinitionRevision::Change while they
 * do so.
 */
#include "event/WKJobEventDef.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEvent.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventRecord.h"
#include "flow/WKJobDepConstants.h"

const WKRuntimeClass WKJobEventDef::runtimeClass = {"WKJobEventDef", &WKEventDef::runtimeClass,
                                                    &WKCreatePersistent<WKJobEventDef>};
const char* const WKJobEventDef::kDefaultGeneratorType = WKKinds::kVyr;

namespace {
const WKRuntimeClassInit g_registration(&WKJobEventDef::runtimeClass);

const char* const kClassName = "WKJobEventDef";
const int kBeginCode = 6058;
const int kEndCode = 6059;

// The two generators that report the same jobs: a subscription made for one
// hears the events of the other. Known kinds compare as numbers; a known and
// an unknown kind are different texts.
bool compatibleGenerators(int eventKind, const std::string& event, int subscriptionKind,
                          const std::string& subscription) {
    // With at least one known kind the numbers decide alone: Vyr and Local hear each other, any
    // other kind only itself. The texts count only when both kinds are kOtherGenerator.
    if (eventKind != WKEventDef::kOtherGenerator ||
        subscriptionKind != WKEventDef::kOtherGenerator) {
        auto batch = [](int kind) {
            return kind == WKEventDef::kVyrGenerator || kind == WKEventDef::kLocalGenerator;
        };
        return eventKind == subscriptionKind || (batch(eventKind) && batch(subscriptionKind));
    }
    return event == subscription;
}

// Every refusal of a definition text ends here with the same exception. Being noreturn, it lets
// the parser go on below each check as if the check had held.
[[noreturn]] void refuseText() {
    throw WKCommonException(18, 3);
}

// Every blank-separated value of an exit-code list is a whole decimal number
// of the range of int, and there are not more than a definition may list.
bool wellFormedValues(const std::string& values) {
    int count = 0;
    size_t at = values.find_first_not_of(' ');
    while (at != std::string::npos) {
        size_t end = values.find(' ', at);
        // For "1 300" the first value ends at the blank at position 1; the second finds no blank,
        // so end is npos and the value runs to the end of the text.
        std::string value = values.substr(at, end == std::string::npos ? end : end - at);
        // One leading sign is allowed and skipped before the digits are checked. A sign alone
        // leaves digits equal to the size and is refused, as is "1-2"; the 257th value is refused
        // whatever it holds.
        size_t digits = value[0] == '-' || value[0] == '+' ? 1 : 0;
        if (++count > WKJobEventDef::kMaxExitValues || digits == value.size() ||
            value.find_first_not_of("0123456789", digits) != std::string::npos) {
            return false;
        }
        // strtol reports overflow only through errno and never clears it, so an old ERANGE would
        // otherwise refuse a good number. The comparison with INT_MIN and INT_MAX is needed where
        // long is wider than int.
        errno = 0;
        long number = strtol(value.c_str(), nullptr, 10);
        if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
            return false;
        }
        // After the last value end is npos, the search finds nothing and the loop stops. Runs of
        // blanks are skipped, and a list without values passes.
        at = values.find_first_not_of(' ', end);
    }
    return true;
}

// The part of the text between two positions, blanks trimmed; blanks alone
// leave nothing.
std::string trimmedPart(const std::string& text, size_t begin, size_t end) {
    std::string part = text.substr(begin, end - begin);
    return WKUtils::stripChars(part, " ");
}

}  // namespace

const std::string& WKJobEventDef::noText() {
    static const std::string kNone;
    return kNone;
}

// Returns a pointer that stays valid for the life of the process, so definitions can copy it
// freely and never own it.
const std::string* WKJobEventDef::sharedGeneratorType(const std::string& type) {
    // Made once and never destroyed: definitions may outlive static
    // destruction at exit.
    static const std::string* const kDefault = new std::string(kDefaultGeneratorType);
    // The default text is answered before the mutex is touched, which keeps the common case free
    // of locking.
    if (type == *kDefault) {
        return kDefault;
    }
    static std::mutex lock;
    static auto* const texts = new std::unordered_set<std::string>();
    std::lock_guard<std::mutex> guard(lock);
    // insert yields the existing element when the text is already there. Elements of an
    // unordered_set keep their address when it rehashes, so pointers given out earlier remain
    // good.
    return &*texts->insert(type).first;
}

void WKJobEventDef::setExitCondition(const std::string& exitCodeOperator,
                                     const std::string& exitCodeValue) {
    // Lives until the method returns, by the early return as well, and so spans every write to the
    // condition.
    WKDefinitionRevision::Change change;
    if (exitCodeOperator.empty() && exitCodeValue.empty()) {
        m_exit.reset();
        return;
    }
    if (m_exit == nullptr) {
        m_exit = std::make_unique<ExitCondition>();
    }
    m_exit->m_operator = exitCodeOperator;
    m_exit->m_value = exitCodeValue;
}

WKJobEventDef::WKJobEventDef(const std::string& jobName, int eventType,
                             const std::string& generatorType)
    : m_jobName(jobName),
      m_generatorType(sharedGeneratorType(generatorType)),
      m_eventType(eventType),
      m_generatorKind(generatorKindOf(generatorType)) {}

WKJobEventDef::WKJobEventDef(const std::string& jobName, const std::string& exitCodeOperator,
                             const std::string& exitCodeValue, int eventType,
                             const std::string& generatorType)
    : m_jobName(jobName),
      m_generatorType(sharedGeneratorType(generatorType)),
      m_eventType(eventType),
      m_generatorKind(generatorKindOf(generatorType)) {
    setExitCondition(exitCodeOperator, exitCodeValue);
}

// The condition is owned through a unique_ptr, so it is duplicated here; sharing it would let one
// definition's change reach the other. The generator text is shared and only its pointer is
// copied.
WKJobEventDef::WKJobEventDef(const WKJobEventDef& other)
    : WKEventDef(other),
      m_jobName(other.m_jobName),
      m_exit(other.m_exit != nullptr ? std::make_unique<ExitCondition>(*other.m_exit) : nullptr),
      m_generatorType(other.m_generatorType),
      m_eventType(other.m_eventType),
      m_generatorKind(other.m_generatorKind) {}

WKJobEventDef& WKJobEventDef::operator=(const WKJobEventDef& other) {
    WKDefinitionRevision::Change change;
    if (this != &other) {
        WKEventDef::operator=(other);
        m_jobName = other.m_jobName;
        // Goes through the accessors, which give empty text for a missing condition; assigning
        // from a definition without one thus drops the condition held here.
        setExitCondition(other.getExitCodeOperator(), other.getExitCodeValue());
        m_generatorType = other.m_generatorType;
        m_eventType = other.m_eventType;
        m_generatorKind = other.m_generatorKind;
    }
    return *this;
}

const WKRuntimeClass* WKJobEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

void WKJobEventDef::WriteObject(WKArchive& ar) {
    logMessage(kClassName, LOG_DEBUG2, "WKJobEventDef::WriteObject(): entered");
    ar << "<WKJobEventDef>";
    WKEventDef::WriteObject(ar);
    // Operator and value are written even when there is no condition, as empty texts, so the
    // number of fields in the archive is constant.
    ar << m_jobName << getExitCodeOperator() << getExitCodeValue() << *m_generatorType;
    ar << m_eventType;
    ar << "</WKJobEventDef>";
    logMessage(kClassName, LOG_DEBUG2, "WKJobEventDef::WriteObject(): leaving");
}

void WKJobEventDef::ReadObject(WKArchive& ar) {
    WKDefinitionRevision::Change change;
    logMessage(kClassName, LOG_DEBUG2, "WKJobEventDef::ReadObject(): entered");
    WKEventRecord::verifyTag(ar, kClassName, true, kBeginCode);
    WKEventDef::ReadObject(ar);
    std::string exitCodeOperator;
    std::string exitCodeValue;
    std::string generatorType;
    ar >> m_jobName >> exitCodeOperator >> exitCodeValue >> generatorType;
    setExitCondition(exitCodeOperator, exitCodeValue);
    m_generatorType = sharedGeneratorType(generatorType);
    // The kind isn't stored in the archive and must be worked out again from the text, or matches
    // would compare a stale number.
    m_generatorKind = generatorKindOf(generatorType);
    m_eventType = WKEventRecord::readInt(ar, kClassName, kEndCode);
    // An archive of version 5.1 has the extra integer and 5.2 doesn't. Left unread, it would stand
    // where the closing tag is expected.
    if (WKUtils::compareDouble(ar.getVersion(), 5.2) < 0) {
        long dropped = 0;
        ar >> dropped;
    }
    WKEventRecord::verifyTag(ar, kClassName, false, kEndCode);
    logMessage(kClassName, LOG_DEBUG2, "WKJobEventDef::ReadObject(): leaving");
}

int64_t WKJobEventDef::getInstanceId() const {
    return isProxy() ? WKEventDef::getInstanceId() : WKEventDef::getInstanceId(m_jobName);
}

void WKJobEventDef::getDefinition(std::string& definition) const {
    formatDefinition(definition, false);
}

void WKJobEventDef::formatDefinition(std::string& definition, bool shortName) const {
    // With shortName, an Exit definition of "7:nightly:load" with ">" and "3" becomes
    // "Exit(nightly:load,>,3)". A requeue has no text of its own and is written as "Error(...)".
    std::string name = shortName ? WKUtils::afterFirstColon(m_jobName) : m_jobName;
    std::string type = getEventTypeText(m_eventType);
    if (type == "Exit") {
        definition =
            type + "(" + name + "," + getExitCodeOperator() + "," + getExitCodeValue() + ")";
    } else {
        definition = type + "(" + name + ")";
    }
}

// The two sides aren't interchangeable. Type All and an empty job name are wildcards only in the
// argument: a Done event of "7:load" matches a subscription to All without a name, but not the
// other way round.
bool WKJobEventDef::matches(const WKEventDef* other) const {
    const auto* job = dynamic_cast<const WKJobEventDef*>(other);
    if (job == nullptr || !compatibleGenerators(m_generatorKind, *m_generatorType,
                                                job->m_generatorKind, *job->m_generatorType)) {
        return false;
    }
    if (job->m_eventType != All && job->m_eventType != m_eventType) {
        return false;
    }
    if (!job->m_jobName.empty() && job->m_jobName != m_jobName) {
        return false;
    }
    // Operator and value are compared as text, so "1 2" and "2 1" differ. This holds under an All
    // subscription too: an Exit event that carries a condition needs the same one there.
    if (m_eventType == Exit && (getExitCodeOperator() != job->getExitCodeOperator() ||
                                getExitCodeValue() != job->getExitCodeValue())) {
        return false;
    }
    return !isProxy() || sameProxyAttributes(job);
}

bool WKJobEventDef::equals(const WKEventDef* other) const {
    // matches must come first: it is false for null and for other classes, so other can be
    // dereferenced after it. Its wildcards apply here as well.
    return matches(other) && (!isProxy() || getInstanceId() == other->getInstanceId());
}

bool WKJobEventDef::isProxy() const {
    return hasProxyMark();
}

std::string WKJobEventDef::getDescription() const {
    return std::string(isProxy() ? "Proxy Job " : "Job ") + getEventTypeText(m_eventType) +
           " dependency on " + m_jobName;
}

Ref<WKEvent> WKJobEventDef::createEvent() {
    return new WKJobEvent(Ref<WKEventDef>(this), 0, 0, 0, 0, 0.0, 0.0, 0.0);
}

Ref<WKEventDef> WKJobEventDef::clone() const {
    return new WKJobEventDef(*this);
}

Ref<WKEventDef> WKJobEventDef::copy() const {
    return clone();
}

const char* WKJobEventDef::getEventTypeText(int eventType) {
    switch (eventType) {
        case Done:
            return "Done";
        case New:
            return "New";
        case Start:
            return "Start";
        case Execute:
            return "Execute";
        case Status:
            return "Status";
        case Signal:
            return "Signal";
        case Exit:
            return "Exit";
        case End:
            return "End";
        case All:
            return "All";
        case Fail:
            return "Fail";
        default:
            return "Error";
    }
}

Ref<WKEventDef> WKJobEventDef::parseDefinitionText(const std::string& text,
                                                   const std::string& generatorType) {
    size_t open = text.find('(');
    // The last ")" closes the text, so a name may contain parentheses: "DONE(a(1))" names "a(1)".
    size_t close = text.rfind(')');
    // A ")" before the "(" would leave no name between them to take.
    if (text.empty() || open == std::string::npos || close == std::string::npos || close < open) {
        refuseText();
    }
    std::string word = WKUtils::toUpper(text.substr(0, open));
    size_t comma = text.find(',', open + 1);
    // A comma alone decides which form is read. "DONE(a,b)" therefore goes on to the EXIT branch
    // and is refused there, and "EXIT(a)" is refused in this one.
    if (comma == std::string::npos) {
        std::string name = trimmedPart(text, open + 1, close);
        // The type codes start at 0, so -1 can stand for a word that isn't accepted.
        int type = -1;
        if (word == "DONE") {
            type = Done;
        } else if (word == "END") {
            type = End;
        } else if (word == "START") {
            type = Start;
        } else if (word == "NEW") {
            type = New;
        } else if (word == "FAIL") {
            type = Fail;
        }
        // A dependency on no job would hear every job of the generator.
        if (type < 0 || name.empty()) {
            refuseText();
        }
        return new WKJobEventDef(name, type, generatorType);
    }
    size_t second = text.find(',', comma + 1);
    // Both commas belong inside the parentheses, or the parts would overlap.
    if (word != "EXIT" || second == std::string::npos || second > close) {
        refuseText();
    }
    std::string name = trimmedPart(text, open + 1, comma);
    std::string op = trimmedPart(text, comma + 1, second);
    // Any further comma stays in the value: "EXIT(a,>,1,2)" gives "1,2", which is refused because
    // a comma is no digit.
    std::string value = trimmedPart(text, second + 1, close);
    if (!WKJobDepConstants::isComparisonOperator(op)) {
        logMessage("WKJobEventGenerator", 10,
                   "WKJobEventGenerator::parseEvent: operator syntax error");
        refuseText();
    }
    // checkValueList judges the list together with its operator; wellFormedValues adds the limits
    // on form, range and count. Both must agree.
    if (!WKJobDepConstants::checkValueList(op, value) || !wellFormedValues(value)) {
        logMessage("WKJobEventGenerator", 10,
                   "WKJobEventGenerator::parseEvent: comparison syntax error");
        refuseText();
    }
    // An empty name would act as the wildcard in matches and hear every job.
    if (name.empty()) {
        refuseText();
    }
    return new WKJobEventDef(name, op, value, Exit, generatorType);
}
