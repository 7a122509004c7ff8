#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a sub-flow: the item, a WKFlowExceptionType code and, for
// Overrun and Underrun, the minutes. The exception generator registered as
// "flow_except" publishes WKFlowExceptionEvents made from it.
class WKFlowExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKFlowExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKFlowExceptionEventDef() = default;
    WKFlowExceptionEventDef(const std::string& itemName, int exceptionType,
                            const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKFlowExceptionEventDef(const WKFlowExceptionEventDef& other) = default;
    WKFlowExceptionEventDef& operator=(const WKFlowExceptionEventDef& other) = default;
    ~WKFlowExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // An event that shares this definition, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The same as clone.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
