#pragma once

#include "common/Ref.h"
#include "event/WKExceptionEventBase.h"

// The exception named by a WKFlowArrayExceptionEventDef has happened on a flow array.
class WKFlowArrayExceptionEvent final : public WKExceptionEventBase {
  public:
    // Named "WKFlowArrayExceptionEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKFlowArrayExceptionEvent() = default;
    // Shares the definition; stamped now.
    explicit WKFlowArrayExceptionEvent(const Ref<WKEventDef>& eventDef)
        : WKExceptionEventBase(eventDef) {}
    ~WKFlowArrayExceptionEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;

  protected:
    const Form& form() const override;
};
