#pragma once

#include <cstdint>
#include <string>

#include "calendar/WKTimeInstance.h"
#include "common/Ref.h"
#include "flow/WKEventDef.h"

// The definition of a time event: a flow's time trigger, an exception
// timer, or any subscriber's condition on points in time. It owns the
// schedule state, a tag by which the timer thread knows it, and the
// adjustment between the event's zone and the daemon's.
class WKCalendarEventDef final : public WKEventDef {
  public:
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;  // "CalendarTime_v1"

    WKCalendarEventDef();
    explicit WKCalendarEventDef(const WKTimeInstance& instance);
    // Copies keep the tag; clones draw a new one.
    WKCalendarEventDef(const WKCalendarEventDef& other);
    WKCalendarEventDef& operator=(const WKCalendarEventDef& other);
    ~WKCalendarEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    std::string getItemName() const override { return std::string(); }
    void setItemName(const std::string&) override {}
    // Reset and evaluated at the current time without counting: expired when
    // no occurrence follows.
    bool isExpired() const override;
    bool isRepeatable() const override { return true; }
    void getDefinition(std::string& definition) const override;
    // The same expression part, or the other's part before its zone when
    // this one has no zone.
    bool matches(const WKEventDef* other) const override;
    // The same tag.
    bool equals(const WKEventDef* other) const override;
    bool notEquals(const WKEventDef* other) const override { return !equals(other); }
    bool operator==(const WKCalendarEventDef& other) const { return equals(&other); }
    std::string getGeneratorType() const override { return kGeneratorType; }
    std::string getDescription() const override;
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override { return clone(); }
    std::string getTimeRangeText() const override;

    // The event due at the server time now, or none; counted when count is set.
    Ref<WKEvent> checkEvent(int64_t now, bool count);
    // Seconds to add to go from the client's zone to the server's (toServer)
    // or back, at the current time.
    int64_t getAdjustAmount(bool toServer) const;
    // A server time to the event's zone's scale and back, each with the
    // zones' offsets at that instant.
    int64_t adjustToClientTime(int64_t serverTime) const;
    int64_t adjustToServerTime(int64_t clientTime) const;
    void updateTimeAttributes();

    int64_t getTag() const { return m_tag; }
    // Also raises the tag counter, so later tags never repeat this one.
    void setTag(int64_t tag);
    static int64_t newTag();
    WKTimeInstance& getTimeInstance() { return m_timeInstance; }
    const WKTimeInstance& getTimeInstance() const { return m_timeInstance; }
    bool hasNextEvent() const { return m_timeInstance.hasNextEvent(); }
    int getDuration() const { return m_timeInstance.getDuration(); }
    int64_t getLastEvent() { return m_timeInstance.getLastEvent(); }
    int64_t getNextEvent() { return m_timeInstance.getNextEvent(); }
    int64_t getLastEventServerTime() { return adjustToServerTime(getLastEvent()); }
    int64_t getNextEventServerTime() { return adjustToServerTime(getNextEvent()); }
    void resetNextEvent() { m_timeInstance.resetNextEvent(); }
    void resetLastPublished() { m_timeInstance.resetLastPublished(); }

  private:
    void setCalendarAttributes();
    // The offsets that came with the event, for an event without a usable zone.
    int64_t fallbackAdjustment(bool toServer) const;

    WKTimeInstance m_timeInstance;
    int64_t m_tag;
    int64_t m_tzOffset = -1;
};
