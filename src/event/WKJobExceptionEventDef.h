#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKExceptionEventDefBase.h"

// An exception to watch on a job: the item, a WKExceptionType code and, for
// Overrun and Underrun, the minutes. The exception generator registered as
// "job_except" publishes WKJobExceptionEvents made from it.
class WKJobExceptionEventDef final : public WKExceptionEventDefBase {
  public:
    // Named "WKJobExceptionEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKJobExceptionEventDef() = default;
    WKJobExceptionEventDef(const std::string& itemName, int exceptionType,
                           const std::string& duration)
        : WKExceptionEventDefBase(itemName, exceptionType, duration) {}
    WKJobExceptionEventDef(const WKJobExceptionEventDef& other) = default;
    WKJobExceptionEventDef& operator=(const WKJobExceptionEventDef& other) = default;
    ~WKJobExceptionEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    // An event that shares this definition, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    // The same as clone.
    Ref<WKEventDef> copy() const override;

  protected:
    const Form& form() const override;
};
