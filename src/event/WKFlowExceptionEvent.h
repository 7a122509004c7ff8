#pragma once

#include "common/Ref.h"
#include "event/WKExceptionEventBase.h"

// The exception named by a WKFlowExceptionEventDef has happened on a sub-flow.
class WKFlowExceptionEvent final : public WKExceptionEventBase {
  public:
    // Named "WKFlowExceptionEvent"; base record WKEvent's; default constructor.
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKFlowExceptionEvent() = default;
    // Shares the definition; stamped now.
    explicit WKFlowExceptionEvent(const Ref<WKEventDef>& eventDef)
        : WKExceptionEventBase(eventDef) {}
    ~WKFlowExceptionEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;

  protected:
    const Form& form() const override;
};
