#include "exception/WKTimerCalendars.h"

#include <ctime>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarEventDef.h"
#include "calendar/WKTimeInstance.h"
#include "security/WKUser.h"

bool WKTimerCalendars::addCalendar(const std::string& name, const std::string& expression,
                                   const std::string& key) {
    if (!WKCalendarCache::exists()) {
        return false;
    }
    WKCalendarDef definition;
    definition.setName(name);
    definition.setExpression(expression);
    definition.setOwner(WKUser(WKTimer::kTimerUser));
    definition.setDescription("Internal Use Calendar");
    definition.setCreationTime(std::to_string(static_cast<long long>(time(nullptr))));
    return WKCalendarCache::getCalendarCache()->addCalendar(definition, key, WKTimer::kTimerUser,
                                                            false) != nullptr;
}

Ref<WKEventDef> WKTimerCalendars::makeTimeEventDef(const std::string& instanceText) {
    WKTimeInstance instance;
    instance.fromString(instanceText);
    return new WKCalendarEventDef(instance);
}

void WKTimerCalendars::removeCalendar(const std::string& key) {
    if (WKCalendarCache::exists()) {
        WKCalendarCache::getCalendarCache()->removeCalendar(key, WKUser());
    }
}

void WKTimerCalendars::resetPublishedOccurrence(const Ref<WKEventDef>& timeEventDef) {
    if (auto* calendarEvent = dynamic_cast<WKCalendarEventDef*>(timeEventDef.get())) {
        calendarEvent->resetLastPublished();
    }
}
