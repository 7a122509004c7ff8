/*
 * Registers the job exception definition's runtime record during static initialization and
 * supplies what its base leaves open: the form, the event made from a definition, and the copies.
 */
#include "event/WKJobExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKJobExceptionEvent.h"

const WKRuntimeClass WKJobExceptionEventDef::runtimeClass = {
    "WKJobExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKJobExceptionEventDef>};
const char* const WKJobExceptionEventDef::kGeneratorType = WKKinds::kJobExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKJobExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKJobExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKJobExceptionEventDef::form() const {
    static const Form kForm = {
        "WKJobExceptionEventDef", kGeneratorType, "Job ", false, 6064, 6065, false, true, false};
    return kForm;
}

Ref<WKEvent> WKJobExceptionEventDef::createEvent() {
    return new WKJobExceptionEvent(Ref<WKEventDef>(this));
}

// The copy constructor does the work, so a member added to this class is carried over without a
// change here.
Ref<WKEventDef> WKJobExceptionEventDef::clone() const {
    return new WKJobExceptionEventDef(*this);
}

Ref<WKEventDef> WKJobExceptionEventDef::copy() const {
    return clone();
}
