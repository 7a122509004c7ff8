/*
 * Registers the job exception event's runtime record during static initialization and hands the
 * base class, through form(), the name and two numbers that belong to this event.
 */
#include "event/WKJobExceptionEvent.h"

const WKRuntimeClass WKJobExceptionEvent::runtimeClass = {
    "WKJobExceptionEvent", &WKEvent::runtimeClass, &WKCreatePersistent<WKJobExceptionEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKJobExceptionEvent::runtimeClass);
}  // namespace

const WKRuntimeClass* WKJobExceptionEvent::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventBase::Form& WKJobExceptionEvent::form() const {
    static const Form kForm = {"WKJobExceptionEvent", 6066, 6067};
    return kForm;
}
