#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a flow array: the item, a WKFlowExceptionType code and, for
// Overrun and Underrun, the minutes. The exception generator registered as
// "flowarray_except" publishes WKFlowArrayExceptionEvents made from it.
class WKFlowArrayExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKFlowArrayExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKFlowArrayExceptionEventDef() = default;
    WKFlowArrayExceptionEventDef(const std::string& itemName, int exceptionType,
                                 const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKFlowArrayExceptionEventDef(const WKFlowArrayExceptionEventDef& other) = default;
    WKFlowArrayExceptionEventDef& operator=(const WKFlowArrayExceptionEventDef& other) = default;
    ~WKFlowArrayExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // An event that shares this definition, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The same as clone.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
