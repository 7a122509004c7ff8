#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a dynamic flow array: a placeholder written before the flow
// it runs is known. It matches nothing and makes no event; copy gives the
// WKFlowArrayExceptionEventDef that stands for it once the dynamic items are expanded.
class WKDynamicFlowArrayExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKDynamicFlowArrayExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKDynamicFlowArrayExceptionEventDef() = default;
    WKDynamicFlowArrayExceptionEventDef(const std::string& itemName, int exceptionType,
                                        const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKDynamicFlowArrayExceptionEventDef(const WKDynamicFlowArrayExceptionEventDef& other) = default;
    WKDynamicFlowArrayExceptionEventDef& operator=(
        const WKDynamicFlowArrayExceptionEventDef& other) = default;
    ~WKDynamicFlowArrayExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // False, where the sub-flow form answers true: a dynamic flow array
    // definition is neither equal nor unequal to any definition.
    bool notEquals(const WKEventDef* other) const override;
    // None.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The static twin, with the base defaults: no attributes, no context,
    // instance id 0.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
