/*
 * Describes job array exceptions to the shared exception definition base and makes the events and
 * copies that go with them. The base gets the fixed particulars through form(), while
 * createEvent() ties a new event to this very definition and clone() yields a separate one.
 */
#include "event/WKJobArrayExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKJobArrayExceptionEvent.h"

const WKRuntimeClass WKJobArrayExceptionEventDef::runtimeClass = {
    "WKJobArrayExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKJobArrayExceptionEventDef>};
const char* const WKJobArrayExceptionEventDef::kGeneratorType = WKKinds::kJobArrayExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKJobArrayExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKJobArrayExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKJobArrayExceptionEventDef::form() const {
    // Built on the first call and kept from then on, so the returned reference stays usable after
    // the call.
    static const Form kForm = {"WKJobArrayExceptionEventDef",
                               kGeneratorType,
                               "Job Array ",
                               false,
                               6068,
                               6069,
                               true,
                               true,
                               false};
    return kForm;
}

// The event holds a reference to this definition, not a copy, so later changes to the definition
// show through the event.
Ref<WKEvent> WKJobArrayExceptionEventDef::createEvent() {
    return new WKJobArrayExceptionEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKJobArrayExceptionEventDef::clone() const {
    return new WKJobArrayExceptionEventDef(*this);
}

Ref<WKEventDef> WKJobArrayExceptionEventDef::copy() const {
    return clone();
}
