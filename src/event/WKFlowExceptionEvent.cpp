/*
 * Gives the sub-flow exception event its runtime class and the form that its base class asks for
 * through a virtual call.
 */
#include "event/WKFlowExceptionEvent.h"

const WKRuntimeClass WKFlowExceptionEvent::runtimeClass = {
    "WKFlowExceptionEvent", &WKEvent::runtimeClass, &WKCreatePersistent<WKFlowExceptionEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKFlowExceptionEvent::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowExceptionEvent::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventBase::Form& WKFlowExceptionEvent::form() const {
    // Built once, at the first call, so the returned reference stays valid afterwards.
    static const Form kForm = {"WKFlowExceptionEvent", 6074, 6075};
    return kForm;
}
