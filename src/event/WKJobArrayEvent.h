#pragma once

#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "flow/WKEvent.h"

// A job array has reached the state or the counts its definition (a
// WKJobArrayEventDef) names. The property "Source" names the array that
// caused a proxy event.
class WKJobArrayEvent final : public WKEvent {
  public:
    // The property of an array's New that names the array's run ("#" and
    // where the run began in the daemon's order, 0 for its first run): the
    // same for the New that the batch system's records make again after a
    // stop as for the one first made, and another for each run, however
    // many begin in one second.
    static constexpr const char* kRunProperty = "ArrayRun";

    // Named "WKJobArrayEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKJobArrayEvent() = default;
    explicit WKJobArrayEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    // On a new definition of the array and the type.
    WKJobArrayEvent(const std::string& name, int type);
    // The run's name for kRunProperty.
    static std::string runOf(int64_t runBegan);
    ~WKJobArrayEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Equal job array definitions, then the rule of occurrences.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;
};
