#pragma once

#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "flow/WKEvent.h"

// One occurrence of a flow condition (a WKFlowEventDef) for one flow
// instance, the one whose state or counters produced it.
class WKFlowEvent final : public WKEvent {
  public:
    // Named "WKFlowEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition and instance id 0 until the archive reader fills them.
    WKFlowEvent() = default;
    explicit WKFlowEvent(const Ref<WKEventDef>& eventDef, int64_t instanceId = 0)
        : WKEvent(eventDef), m_instanceId(instanceId) {}
    // On a new definition of the item and the type.
    WKFlowEvent(const std::string& name, int type, int64_t instanceId);
    ~WKFlowEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Equal flow definitions; a hand-completed event by the second alone;
    // otherwise the same instance, and for proxies the same source.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;

    int64_t getInstanceId() const { return m_instanceId; }
    // The item name and the type of the event's definition; std::bad_cast
    // when the event carries no flow event definition.
    std::string getFlowName() const;
    int getEventType() const;

  private:
    int64_t m_instanceId = 0;
};
