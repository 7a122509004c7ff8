#pragma once

#include "common/Ref.h"
#include "event/WKExceptionEventBase.h"

// The exception named by a WKJobExceptionEventDef has happened on a job.
class WKJobExceptionEvent final : public WKExceptionEventBase {
  public:
    // Named "WKJobExceptionEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKJobExceptionEvent() = default;
    // Shares the definition; stamped now.
    explicit WKJobExceptionEvent(const Ref<WKEventDef>& eventDef)
        : WKExceptionEventBase(eventDef) {}
    ~WKJobExceptionEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;

  protected:
    const Form& form() const override;
};
