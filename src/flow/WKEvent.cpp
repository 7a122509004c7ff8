/*
 * Keeps one occurrence of an event definition and moves it to and from an archive. The time
 * window, the description and the rule for equal occurrences combine the event's own time and
 * properties with what the shared definition says, and a missing definition is allowed for in
 * each. WriteObject and ReadObject depend on the same sequence of begin tag, definition, time,
 * runtime text, properties and end tag. The order mark has no place of its own in that sequence:
 * it travels as an extra property and is taken out again on reading.
 */
#include "flow/WKEvent.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKRunOrder.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

const WKRuntimeClass WKEvent::runtimeClass = {"WKEvent", nullptr, nullptr};

namespace {
const WKRuntimeClassInit g_registration(&WKEvent::runtimeClass);

const char* const kBeginTag = "<WKEvent>";
const char* const kEndTag = "</WKEvent>";
// The event's order rides among its properties: a log read by an earlier
// release keeps it as one more property, and a log of an earlier release
// reads as events of no order.
const char* const kOrderProperty = "WKOrder";

std::string catalogueText(int number) {
    return WKI18NMsg(number, 6).getText();
}

// Whole minutes from the leading digits of the text; anything else counts 0.
// Held below the value whose seconds would not fit a long.
long leadingMinutes(const std::string& text) {
    constexpr long kMax = LONG_MAX / 60;
    long minutes = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // The test comes before the multiplication so that the sum cannot overflow: minutes * 10 +
        // digit passes kMax exactly when minutes is above (kMax - digit) / 10 in whole division.
        // The text "15m" gives 15, while an empty text and "-5" give 0.
        if (minutes > (kMax - (c - '0')) / 10) {
            return kMax;
        }
        minutes = minutes * 10 + (c - '0');
    }
    return minutes;
}
}  // namespace

WKEvent::WKEvent() = default;

WKEvent::WKEvent(const Ref<WKEventDef>& eventDef)
    : m_pEventDef(eventDef), m_order(WKRunOrder::now()) {}

// Because the properties stay behind, a copy of a hand-completed event no longer counts as
// completed by hand, and its "Source" reads empty in sameSource. A caller that needs either must
// set it again on the copy.
WKEvent::WKEvent(const WKEvent& other)
    : WKPersistent(other),
      Referable(),
      m_pEventDef(other.m_pEventDef),
      m_time(other.m_time),
      m_runtimeInfo(other.m_runtimeInfo),
      m_order(other.m_order) {}

const WKRuntimeClass* WKEvent::getRuntimeClass() const {
    return &runtimeClass;
}

std::string WKEvent::getProperty(const std::string& key) const {
    auto found = m_properties.find(key);
    return found == m_properties.end() ? std::string() : found->second;
}

void WKEvent::setProperty(const std::string& key, const std::string& value) {
    m_properties[key] = value;
}

bool WKEvent::isCompletedManually() const {
    return getProperty("CompletedManually") == "Yes";
}

bool WKEvent::sameSecond(const WKEvent* other) const {
    return m_time.getTime() == other->m_time.getTime();
}

bool WKEvent::sameSource(const WKEvent* other) const {
    return getProperty("Source") == other->getProperty("Source");
}

bool WKEvent::sameOccurrence(const WKEvent* other) const {
    if (isCompletedManually()) {
        return sameSecond(other);
    }
    bool proxy = (m_pEventDef != nullptr && m_pEventDef->isProxy()) ||
                 (other->m_pEventDef != nullptr && other->m_pEventDef->isProxy());
    return !proxy || sameSource(other);
}

std::string WKEvent::getEventVariables(int) const {
    return std::string();
}

std::string WKEvent::getDescription() const {
    std::string text = catalogueText(26333) + " ";
    if (m_pEventDef != nullptr) {
        text += m_pEventDef->getDescription();
    }
    text += "\n";
    time_t seconds = m_time.getTime();
    text += catalogueText(26334) + " " + WKUtils::ctimeText(&seconds);
    if (isCompletedManually()) {
        text += " " + catalogueText(26335);
    }
    text += "\n";
    if (m_pEventDef != nullptr && m_pEventDef->isProxy()) {
        text += catalogueText(26336) + " " + m_pEventDef->getAttribute("Source") + "\n";
    }
    return text;
}

// With a "TimeDuration" of "5" the window is 300 seconds: an event of second 1000 is valid up to
// second 1299 and invalid from 1300 on. A duration of 0, which is also what an absent or
// non-numeric text gives, sets no limit. An event dated in the future has a negative age and stays
// valid.
bool WKEvent::isValid() const {
    if (m_pEventDef == nullptr || !m_pEventDef->isProxy() || isCompletedManually()) {
        return true;
    }
    long now = static_cast<long>(time(nullptr));
    long duration = leadingMinutes(m_pEventDef->getAttribute("TimeDuration")) * 60;
    long start = static_cast<long>(m_time.getTime());
    // Compared as an age, which cannot overflow as start plus a huge window would.
    if (duration != 0 && now - start >= duration) {
        logMessage(__FILE__, LOG_DEBUG2,
                   "%s Event is not valid, now[%ld], start[%ld], duration[%ld]",
                   "WKEvent::isValid():", now, start, duration);
        return false;
    }
    logMessage(__FILE__, LOG_DEBUG2, "%s Event is valid, now[%ld], start[%ld], duration[%ld]",
               "WKEvent::isValid():", now, start, duration);
    return true;
}

std::string WKEvent::toString() const {
    std::string text;
    if (m_pEventDef != nullptr) {
        text = m_pEventDef->toString();
    }
    for (const auto& [key, value] : m_properties) {
        text += ";" + key + "=" + value;
    }
    text += ";Time=" + m_time.toString();
    text += ";RuntimeInfo=" + m_runtimeInfo + ";";
    if (isCompletedManually()) {
        text += "CompletedManually=Yes;";
    }
    return text;
}

void WKEvent::WriteObject(WKArchive& ar) {
    logMessage(__FILE__, LOG_DEBUG2, "WKEvent::WriteObject(): entered");
    ar << kBeginTag;
    ar << m_pEventDef;
    ar << m_time;
    ar << m_runtimeInfo;
    // The mark goes into a copy of the map, so that writing leaves the event's own properties
    // untouched. An event of order 0 writes no such key, and reading it gives 0 again.
    if (m_order > 0) {
        std::map<std::string, std::string> properties = m_properties;
        properties[kOrderProperty] = std::to_string(m_order);
        ar << properties;
    } else {
        ar << m_properties;
    }
    ar << kEndTag;
    logMessage(__FILE__, LOG_DEBUG2, "WKEvent::WriteObject(): Finished");
}

void WKEvent::ReadObject(WKArchive& ar) {
    logMessage(__FILE__, LOG_DEBUG2, "WKEvent::ReadObject(): entered");
    if (!ar.verifyNextString(kBeginTag)) {
        logMessage(__FILE__, 7, "WKEvent::ReadObject(): Begin not found");
        throw WKStorageException(6030, 3);
    }
    ar >> m_pEventDef;
    ar >> m_time;
    // An archive older than 5.1 has its end tag right after the time. Reading the two later fields
    // from it would consume that tag and whatever follows.
    if (WKUtils::compareDouble(ar.getVersion(), 5.1) >= 0) {
        ar >> m_runtimeInfo;
        ar >> m_properties;
    }
    m_order = 0;
    auto order = m_properties.find(kOrderProperty);
    if (order != m_properties.end()) {
        char* end = nullptr;
        const long long mark = std::strtoll(order->second.c_str(), &end, 10);
        // Only a positive number that fills the whole text counts: "12" gives order 12, while
        // "12a", "0" and an empty text leave it at 0.
        if (end != nullptr && *end == '\0' && mark > 0) {
            m_order = static_cast<int64_t>(mark);
            WKRunOrder::observe(m_order);
        }
        // Erased even when its text was refused, so that the key does not show up in getProperty
        // or toString and is not written back as an ordinary property.
        m_properties.erase(order);
    }
    // By now the members already hold what was read, so an event whose reading throws here is
    // filled but unverified and should be dropped by the caller.
    if (!ar.verifyNextString(kEndTag)) {
        logMessage(__FILE__, 7, "WKEvent::ReadObject(): failed to verify sentinal");
        throw WKStorageException(6031, 3);
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKEvent::ReadObject(): Finished");
}
