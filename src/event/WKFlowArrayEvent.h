#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEvent.h"

// A flow array has reached the state its definition (a WKFlowArrayEventDef)
// names; the flow array event generator publishes it.
class WKFlowArrayEvent final : public WKEvent {
  public:
    // Named "WKFlowArrayEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKFlowArrayEvent() = default;
    explicit WKFlowArrayEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    // On a new definition of these fields.
    WKFlowArrayEvent(const std::string& name, int type);
    WKFlowArrayEvent(const std::string& name, const std::string& op, const std::string& value,
                     int type);
    ~WKFlowArrayEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Equal flow array definitions, then the rule of occurrences.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;

    // The item name and the type of the event's definition; std::bad_cast
    // when the event carries no flow array event definition (none at all
    // included, as before its archive form has been read).
    std::string getFlowArrayName() const;
    int getEventType() const;
};
