/*
 * Supplies the job array exception event's runtime class record, registered during static
 * initialization, and the fixed name and two numbers handed out through form(); the rest comes
 * from WKExceptionEventBase.
 */
#include "event/WKJobArrayExceptionEvent.h"

const WKRuntimeClass WKJobArrayExceptionEvent::runtimeClass = {
    "WKJobArrayExceptionEvent", &WKEvent::runtimeClass,
    &WKCreatePersistent<WKJobArrayExceptionEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKJobArrayExceptionEvent::runtimeClass);
}  // namespace

const WKRuntimeClass* WKJobArrayExceptionEvent::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventBase::Form& WKJobArrayExceptionEvent::form() const {
    static const Form kForm = {"WKJobArrayExceptionEvent", 6070, 6071};
    return kForm;
}
