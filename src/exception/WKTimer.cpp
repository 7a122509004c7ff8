/*
 * Builds one-shot timers from a one-day calendar and a time event on it. setTimer takes the next
 * number, enters the calendar in the installed Calendars and makes the definition; unsetTimer
 * works the calendar's key out of the definition text again and removes it. The two are tied
 * together only by the layout of that text, so they must change together. setCalendars has to come
 * before the first setTimer.
 */
#include "exception/WKTimer.h"

#include <atomic>
#include <cstdint>
#include <ctime>

#include "calendar/WKCalendarException.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKSystemSyncMgr.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"

const char* const WKTimer::kTimerUser = "internalwktimer";
const char* const WKTimer::kTimeEventType = "CalendarTime_v1";

namespace {

const char* const kSource = "WKTimer";

std::atomic<WKTimer*> g_timer{nullptr};

Mutex g_calendarsLock;
std::shared_ptr<WKTimer::Calendars> g_calendars;

// Converts to local time; the result, with its closing null, must fit the 32 characters of the
// buffer.
std::string formatLocal(time_t when, const char* format) {
    struct tm broken {};
    WKSystemSyncMgr::localtime(&when, &broken);
    char text[32] = {};
    WKSystemSyncMgr::strftime(text, sizeof text, format, &broken);
    return text;
}

}  // namespace

void WKTimer::init() {
    WKTimer* expected = nullptr;
    WKTimer* made = new WKTimer();
    // Only the first call installs its object; a later or simultaneous one deletes its own and
    // leaves the existing timer and its numbering alone.
    if (!g_timer.compare_exchange_strong(expected, made)) {
        delete made;
    }
}

WKTimer* WKTimer::getTimer() {
    return g_timer.load();
}

void WKTimer::setCalendars(std::shared_ptr<Calendars> calendars) {
    MutexGuard guard(g_calendarsLock);
    g_calendars = std::move(calendars);
}

std::shared_ptr<WKTimer::Calendars> WKTimer::getCalendars() {
    MutexGuard guard(g_calendarsLock);
    // The caller gets its own shared reference, so the object stays alive in its hands even if
    // setCalendars replaces it meanwhile.
    return g_calendars;
}

Ref<WKEventDef> WKTimer::setTimer(const WKDateTime& base, int minutes) {
    static const char* const kFn = "WKTimer::setTimer";
    logMessage(kSource, 10, "%s: entered...", kFn);
    // In 64 bits: minutes × 60 as a 32-bit product wraps above 35,791,394
    // minutes and would put the timer in the past.
    const time_t expiry = base.getTime() + static_cast<int64_t>(minutes) * 60;
    // Date and time both come from the expiry, not from the base: 23:50:40 on 2030/05/06 plus 20
    // minutes gives "(2030/05/07)" and ":00:10%15".
    const std::string date = formatLocal(expiry, "(%Y/%m/%d)");
    logMessage(kSource, 10, "%s: calendar expression %s", kFn, date.c_str());
    int number = 0;
    {
        MutexGuard guard(m_mutex);
        // Counted and copied under the lock, so simultaneous callers get different names. A number
        // is used up even when the timer then fails.
        number = ++m_sequence;
    }
    const std::string name = "WKTimer" + std::to_string(number);
    const std::string key = name + "@" + kTimerUser;
    std::shared_ptr<Calendars> calendars = getCalendars();
    if (calendars == nullptr) {
        logMessage(kSource, 7, "%s: finished, calendar cache is inaccessible", kFn);
        throw WKCalendarException(18056, 3);
    }
    // The calendar is entered first because the definition made below refers to it by name.
    if (!calendars->addCalendar(name, date, key)) {
        logMessage(kSource, 7, "%s: finished, cannot add internal calendar to cache", kFn);
        throw WKCalendarException(18057, 3);
    }
    logMessage(kSource, 10, "%s: added calendar %s", kFn, key.c_str());
    const std::string time = formatLocal(expiry, ":%H:%M%%15");
    logMessage(kSource, 10, "%s: time %s", kFn, time.c_str());
    Ref<WKEventDef> definition = calendars->makeTimeEventDef(name + time + "@" + kTimerUser);
    if (definition == nullptr) {
        // The caller receives no definition to pass to unsetTimer, so the calendar is taken back
        // here.
        calendars->removeCalendar(key);
        logMessage(kSource, 7, "%s: exited, could not create timer calendar event", kFn);
        throw WKCalendarException(18058, 3);
    }
    std::string text;
    definition->getDefinition(text);
    logMessage(kSource, 10, "%s: timer %s", kFn, text.c_str());
    return definition;
}

void WKTimer::unsetTimer(const Ref<WKEventDef>& timeEventDef) {
    static const char* const kFn = "WKTimer::unsetTimer";
    logMessage(kSource, 10, "%s: entered...", kFn);
    if (timeEventDef == nullptr) {
        return;
    }
    // Events of other types have no internal calendar, so nothing is removed for them.
    if (timeEventDef->getGeneratorType() != kTimeEventType) {
        logMessage(kSource, 10, "%s: event not time event", kFn);
        return;
    }
    std::string text;
    timeEventDef->getDefinition(text);
    logMessage(kSource, 10, "%s: %s", kFn, text.c_str());
    std::shared_ptr<Calendars> calendars = getCalendars();
    if (calendars == nullptr) {
        WKI18NMsg msg(26194, 3);
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    calendars->removeCalendar(getInternalCalName(text));
    logMessage(kSource, 10, "%s: timer unset", kFn);
}

std::string WKTimer::getInternalCalName(const std::string& definitionText) {
    static const char* const kFn = "WKTimer::getInternalCalName";
    // The first colon ends the name, while the time holds another:
    // "WKTimer7:00:10%15@internalwktimer" gives "WKTimer7@internalwktimer", the key under which
    // setTimer entered the calendar.
    const size_t colon = definitionText.find(':');
    const size_t at = definitionText.find('@');
    if (colon == std::string::npos || at == std::string::npos) {
        logMessage(kSource, 10, "%s: %s is no timer text", kFn, definitionText.c_str());
        return definitionText;
    }
    std::string key = definitionText.substr(0, colon) + definitionText.substr(at);
    logMessage(kSource, 10, "%s: %s", kFn, key.c_str());
    return key;
}
