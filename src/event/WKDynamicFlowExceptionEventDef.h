#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a dynamic sub-flow: a placeholder written before the flow
// it runs is known. It matches nothing and makes no event; copy gives the
// WKFlowExceptionEventDef that stands for it once the dynamic items are expanded.
class WKDynamicFlowExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKDynamicFlowExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKDynamicFlowExceptionEventDef() = default;
    WKDynamicFlowExceptionEventDef(const std::string& itemName, int exceptionType,
                                   const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKDynamicFlowExceptionEventDef(const WKDynamicFlowExceptionEventDef& other) = default;
    WKDynamicFlowExceptionEventDef& operator=(const WKDynamicFlowExceptionEventDef& other) =
        default;
    ~WKDynamicFlowExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // None.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The static twin, with the base defaults: no attributes, no context,
    // instance id 0.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
