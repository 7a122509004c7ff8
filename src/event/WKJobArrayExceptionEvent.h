#pragma once

#include "common/Ref.h"
#include "event/WKExceptionEventBase.h"

// The exception named by a WKJobArrayExceptionEventDef has happened on a job array.
class WKJobArrayExceptionEvent final : public WKExceptionEventBase {
  public:
    // Named "WKJobArrayExceptionEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKJobArrayExceptionEvent() = default;
    // Shares the definition; stamped now.
    explicit WKJobArrayExceptionEvent(const Ref<WKEventDef>& eventDef)
        : WKExceptionEventBase(eventDef) {}
    ~WKJobArrayExceptionEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;

  protected:
    const Form& form() const override;
};
