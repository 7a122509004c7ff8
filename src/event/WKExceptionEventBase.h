#pragma once

#include "flow/WKEvent.h"

// What the four exception events share: they add nothing to the event base,
// compare by their definitions' own rule and, for hand-completed events, by
// the second, and are archived between their class's tags.
class WKExceptionEventBase : public WKEvent {
  public:
    ~WKExceptionEventBase() override = default;

    // Archives older than 5.2 hold one more integer behind the base form. A
    // missing tag throws the class's code, bare.
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // Unequal when this event's definition is notEquals the other's; a
    // hand-completed event (this one's mark counts) only equals one of the
    // same second; otherwise equal.
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override;

  protected:
    struct Form {
        const char* className;
        int beginCode;
        int endCode;
    };

    WKExceptionEventBase() = default;
    explicit WKExceptionEventBase(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}

    virtual const Form& form() const = 0;
};
