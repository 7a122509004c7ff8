#pragma once

#include <string>

#include "flow/WKEvent.h"

// A branch of a variable job that fires: the event is its definition, its
// time and the base's information.
class WKVariableEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    WKVariableEvent() = default;
    explicit WKVariableEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    WKVariableEvent(const WKVariableEvent& other) = default;
    // On a new definition of the job, the expression and the generator.
    WKVariableEvent(const std::string& jobName, const std::string& expression,
                    const std::string& generatorType);
    ~WKVariableEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Both carry variable event definitions that match.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override { return !equals(other); }
};
