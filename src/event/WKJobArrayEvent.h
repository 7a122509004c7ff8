#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEvent.h"

// A job array has reached the state or the counts its definition (a
// WKJobArrayEventDef) names. The property "Source" names the array that
// caused a proxy event.
class WKJobArrayEvent final : public WKEvent {
  public:
    // Named "WKJobArrayEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKJobArrayEvent() = default;
    explicit WKJobArrayEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    // On a new definition of the array and the type.
    WKJobArrayEvent(const std::string& name, int type);
    ~WKJobArrayEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Equal job array definitions, then the rule of occurrences.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;
};
