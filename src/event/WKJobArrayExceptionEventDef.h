#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a job array: the item, a WKExceptionType code and, for
// Overrun and Underrun, the minutes. The exception generator registered as
// "jobarray_except" publishes WKJobArrayExceptionEvents made from it.
class WKJobArrayExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKJobArrayExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKJobArrayExceptionEventDef() = default;
    WKJobArrayExceptionEventDef(const std::string& itemName, int exceptionType,
                                const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKJobArrayExceptionEventDef(const WKJobArrayExceptionEventDef& other) = default;
    WKJobArrayExceptionEventDef& operator=(const WKJobArrayExceptionEventDef& other) = default;
    ~WKJobArrayExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // An event that shares this definition, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The same as clone.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
