#pragma once

// The calendar side of the timers for tests and benchmarks, until the
// calendar subsystem serves them: the internal calendars kept in a table as
// the calendar cache would keep them, time event definitions of the
// calendar time events' type, and a generator under that type that counts
// registrations.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "exception/WKTimer.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

namespace wktest {

// A calendar time definition known by its text ("morning:8:0%30@u").
class TimeEventDef final : public WKEventDef {
  public:
    explicit TimeEventDef(const std::string& text) : m_text(text) {}

    std::string getItemName() const override { return m_text; }
    void getDefinition(std::string& text) const override { text = m_text; }
    bool matches(const WKEventDef* other) const override { return equals(other); }
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return WKTimer::kTimeEventType; }
    std::string getDescription() const override { return m_text; }
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override { return new TimeEventDef(m_text); }
    Ref<WKEventDef> copy() const override { return clone(); }

  private:
    std::string m_text;
};

// An occurrence of a time event definition.
class TimeEvent final : public WKEvent {
  public:
    explicit TimeEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return other != this; }
};

class TimerCalendars final : public WKTimer::Calendars {
  public:
    bool addCalendar(const std::string& name, const std::string& expression,
                     const std::string& key) override;
    Ref<WKEventDef> makeTimeEventDef(const std::string& instanceText) override;
    void removeCalendar(const std::string& key) override;
    void resetPublishedOccurrence(const Ref<WKEventDef>&) override {}

    // Key to expression of the calendars held now.
    std::map<std::string, std::string> held() const;
    // The last timer definition made whose text holds the time text
    // (":12:11%15"); null when none.
    Ref<WKEventDef> timer(const std::string& timeText) const;
    // Every timer definition made whose text holds the time text.
    std::vector<Ref<WKEventDef>> timers(const std::string& timeText) const;
    // Forgets the definitions made so far (the calendars stay).
    void forgetMade();
    bool refuse = false;

  private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_calendars;
    std::vector<Ref<WKEventDef>> m_made;
};

// Stands under the calendar time events' type; counts registrations per text.
class TimeEventGenerator final : public WKEventGeneratorBase {
  public:
    std::string getClassName() const override { return "TimeEventGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string& text) override { return new TimeEventDef(text); }
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
    int registered(const std::string& text) const;
    int registeredTotal() const;

  private:
    mutable std::mutex m_lock;
    std::map<std::string, int> m_counts;
};

}  // namespace wktest
