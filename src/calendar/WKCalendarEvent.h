#pragma once

#include <cstdint>
#include <string>

#include "flow/WKEvent.h"

class WKCalendarEventDef;
class WKTimeInstance;

// One occurrence of a time event, published through the switchboard to the
// subscribers of its definition.
class WKCalendarEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    WKCalendarEvent() = default;
    explicit WKCalendarEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    WKCalendarEvent(const WKCalendarEvent& other) = default;
    ~WKCalendarEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Completed by hand, or not yet past its occurrence's window.
    bool isValid() const override;
    // Equal definitions (the same tag) and the same second.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override { return !equals(other); }

    WKTimeInstance& getTimeInstance() const;
    std::string getDefinition() const;
    int getDuration() const;
    int64_t getLastEvent() const;
    int64_t getLastEventServerTime() const;

  private:
    WKCalendarEventDef& definition() const;
};
