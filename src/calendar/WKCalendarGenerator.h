#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

class WKEventDef;

// The event generator of time events, registered as "CalendarTime_v1": it
// turns time-event texts into calendar event definitions and hands
// registrations to the timer thread. Making it brings up the calendar layer:
// the calendar files, the cache loaded from them, and the timer thread.
class WKCalendarGenerator final : public WKEventGeneratorBase {
  public:
    WKCalendarGenerator();
    ~WKCalendarGenerator() override;

    std::string getClassName() const override { return "WKCalendarGenerator"; }
    void recover() override;
    void startup() override;
    // Stops and forgets the timer thread; a second call only logs.
    void cleanup() override;
    // WKCommonException 18 for a text that is no time event, with the
    // calendar exception nested when the calendar layer refused it.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // WKCommonException 1 for none, 20 (with both generator types) for
    // another generator's definition.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    using WKEventGeneratorBase::registerEvent;
    // As registration; WKCommonException 21 for a definition not registered.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

  private:
    Ref<class WKCalendarEventDef> checked(const Ref<WKEventDef>& eventDef, const char* operation);
};
