#pragma once

#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"

class WKDateTime;
class WKEventDef;

// One-shot timers for the exception generators and handler managers, without
// a thread of their own: a timer is an internal one-day calendar of the pseudo
// user "internalwktimer" holding only the expiry date, and a calendar time
// event on it for the expiry minute. The caller registers and subscribes the
// definition like any time event, and when the event came (or is no longer
// wanted) unregisters it and drops the calendar with unsetTimer.
//
// Timers are numbered 1, 2, 3 ... for the life of the process, so each
// definition text is unique within a run. Internal calendars live only in the
// calendar cache, never in calendar files.
class WKTimer final {
  public:
    // The owner of every internal calendar and the generator type of the
    // calendar time events.
    static const char* const kTimerUser;
    static const char* const kTimeEventType;

    // What a timer needs of the calendar subsystem: its cache and its time
    // event definitions. The calendar subsystem installs it at start-up; as
    // long as none is installed there is no calendar cache.
    class Calendars {
      public:
        virtual ~Calendars() = default;
        // Enters the one-day calendar under the key (name "@" user); false
        // when the cache refuses it.
        virtual bool addCalendar(const std::string& name, const std::string& expression,
                                 const std::string& key) = 0;
        // The time event definition of a time instance text (expression "@"
        // user); the errors of the time instance pass on. Null when none could
        // be made.
        virtual Ref<WKEventDef> makeTimeEventDef(const std::string& instanceText) = 0;
        // Removes the calendar under the key (one still in use goes when it is
        // released).
        virtual void removeCalendar(const std::string& key) = 0;
        // Lets the time-event manager publish again, to a new registration, an
        // occurrence whose window is still open.
        virtual void resetPublishedOccurrence(const Ref<WKEventDef>& timeEventDef) = 0;
    };

    // Creates the singleton; the daemon does it before any event generator.
    static void init();
    // Null before init.
    static WKTimer* getTimer();
    static void setCalendars(std::shared_ptr<Calendars> calendars);
    static std::shared_ptr<Calendars> getCalendars();

    // The time event definition of a new timer for the minute that holds base
    // + minutes × 60 s (seconds dropped: it may come up to 59 s early; its
    // 15-minute window lets a late time-event manager still publish it).
    // WKCalendarException 18056 without calendar cache, 18057 when the cache
    // refuses the calendar, 18058 when no definition results; the time
    // instance's own errors pass on.
    Ref<WKEventDef> setTimer(const WKDateTime& base, int minutes);
    // Drops the timer's internal calendar. A null definition, one that is no
    // time event, or a missing calendar cache is only logged. It neither
    // unsubscribes nor unregisters the definition.
    void unsetTimer(const Ref<WKEventDef>& timeEventDef);
    // The calendar key of a timer's definition text: the text before the
    // first ":" and the text from the first "@" on; a text without either
    // is returned as it is.
    static std::string getInternalCalName(const std::string& definitionText);

  private:
    WKTimer() = default;

    Mutex m_mutex;
    int m_sequence = 0;
};
