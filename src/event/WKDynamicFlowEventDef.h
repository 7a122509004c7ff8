#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKConditionEventDef.h"

// A dependency on a dynamic sub-flow, written before the flow it runs is known.
// It is a placeholder: it matches nothing and makes no event. When the
// dynamic items are expanded, copy gives the static twin, a WKFlowEventDef
// on the same name, operator, value and type.
class WKDynamicFlowEventDef final : public WKConditionEventDef {
  public:
    // Named "WKDynamicFlowEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKDynamicFlowEventDef() = default;
    WKDynamicFlowEventDef(const std::string& name, int type) : WKConditionEventDef(name, type) {}
    WKDynamicFlowEventDef(const std::string& name, const std::string& op, const std::string& value,
                          int type)
        : WKConditionEventDef(name, op, value, type) {}
    WKDynamicFlowEventDef(const WKDynamicFlowEventDef& other) = default;
    WKDynamicFlowEventDef& operator=(const WKDynamicFlowEventDef& other) = default;
    ~WKDynamicFlowEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void getDefinition(std::string& definition) const override;
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return kGeneratorType; }
    bool isProxy() const override { return false; }
    std::string getDescription() const override;
    // None.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The static twin, with the base defaults: no attributes, no context,
    // instance id 0.
    Ref<WKEventDef> copy() const override;

  protected:
    const ArchiveForm& archiveForm() const override;
};
