/*
 * Represents one occurrence of a time event as a thin layer over its WKCalendarEventDef. The event
 * stores no schedule state of its own: duration, last occurrence and expression text are read from
 * the definition at each call, so the answers follow the definition as its schedule advances.
 * Archiving wraps the base event's data in a pair of tags, which reading checks in the same order.
 */
#include "calendar/WKCalendarEvent.h"

#include <ctime>
#include <typeinfo>

#include "calendar/WKCalendarEventDef.h"
#include "calendar/WKTimeInstance.h"
#include "common/WKArchive.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKCalendarEvent::runtimeClass = {"WKCalendarEvent", &WKEvent::runtimeClass,
                                                      &WKCreatePersistent<WKCalendarEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKCalendarEvent::runtimeClass);
const char* const kSource = "WKCalendarEvent";
}  // namespace

const WKRuntimeClass* WKCalendarEvent::getRuntimeClass() const {
    return &runtimeClass;
}

// The const_cast lets const getters call the definition's non-const accessors; a change made
// through the result reaches the definition itself.
WKCalendarEventDef& WKCalendarEvent::definition() const {
    return const_cast<WKCalendarEventDef&>(definitionAs<WKCalendarEventDef>());
}

void WKCalendarEvent::WriteObject(WKArchive& ar) {
    logMessage(kSource, 8, "%s: Entered ...", "WKCalendarEvent::WriteObject");
    ar << "<WKCalendarEvent>";
    WKEvent::WriteObject(ar);
    ar << "</WKCalendarEvent>";
    logMessage(kSource, 8, "%s: Leaving ...", "WKCalendarEvent::WriteObject");
}

void WKCalendarEvent::ReadObject(WKArchive& ar) {
    logMessage(kSource, 8, "%s: Entered ...", "WKCalendarEvent::ReadObject");
    WKEventRecord::verifyTag(ar, "WKCalendarEvent", true, 6052);
    WKEvent::ReadObject(ar);
    if (WKUtils::compareDouble(ar.getVersion(), 7.1) < 0) {
        // Older records carried a copy of the schedule state, which the
        // definition itself now holds.
        auto* calendar = dynamic_cast<WKCalendarEventDef*>(getEventDef().get());
        WKTimeInstance dropped;
        if (calendar != nullptr) {
            dropped = calendar->getTimeInstance();
        }
        // The old copy must still be read, or the closing tag check below would meet its data
        // instead of the tag. Reading into a local leaves the definition's state untouched.
        ar >> dropped;
    }
    WKEventRecord::verifyTag(ar, "WKCalendarEvent", false, 6053);
    logMessage(kSource, 8, "%s: Leaving ...", "WKCalendarEvent::ReadObject");
}

bool WKCalendarEvent::isValid() const {
    if (isCompletedManually()) {
        return true;
    }
    int64_t now = time(nullptr);
    // Converted to server time because it is compared with the daemon's clock.
    int64_t last = getLastEventServerTime();
    int duration = getDuration();
    // The end of the window still counts as valid: with last 1000 and duration 60, the event holds
    // at 1060 and lapses at 1061. Without a last occurrence (zero or -1) it stays valid.
    if (last > 0 && last + duration < now) {
        logMessage(kSource, 10, "%s: event is no longer valid now=%lld LastEvent=%lld Duration=%d",
                   "WKCalendarEvent::isValid", static_cast<long long>(now),
                   static_cast<long long>(last), duration);
        return false;
    }
    logMessage(kSource, 10, "%s: event is still valid", "WKCalendarEvent::isValid");
    return true;
}

// An event without a definition equals nothing, not even itself.
bool WKCalendarEvent::equals(const WKEvent* other) const {
    if (other == nullptr || other->getEventDef() == nullptr || getEventDef() == nullptr ||
        other->getEventDef()->getGeneratorType() != WKCalendarEventDef::kGeneratorType) {
        return false;
    }
    return definitionsEqualAs<WKCalendarEventDef>(other) &&
           getTime().getTime() == other->getTime().getTime();
}

WKTimeInstance& WKCalendarEvent::getTimeInstance() const {
    return definition().getTimeInstance();
}

std::string WKCalendarEvent::getDefinition() const {
    std::string text;
    definition().getDefinition(text);
    return text;
}

int WKCalendarEvent::getDuration() const {
    return definition().getDuration();
}

// On the scale of the event's zone, so not directly comparable with the current time.
int64_t WKCalendarEvent::getLastEvent() const {
    return definition().getLastEvent();
}

int64_t WKCalendarEvent::getLastEventServerTime() const {
    return definition().getLastEventServerTime();
}
