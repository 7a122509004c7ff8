/*
 * Ties the flow array exception event to the runtime class registry, so that an archive reader can
 * create one from its class record, and supplies the form its base class works from.
 */
#include "event/WKFlowArrayExceptionEvent.h"

const WKRuntimeClass WKFlowArrayExceptionEvent::runtimeClass = {
    "WKFlowArrayExceptionEvent", &WKEvent::runtimeClass,
    &WKCreatePersistent<WKFlowArrayExceptionEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKFlowArrayExceptionEvent::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowArrayExceptionEvent::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventBase::Form& WKFlowArrayExceptionEvent::form() const {
    static const Form kForm = {"WKFlowArrayExceptionEvent", 6125, 6126};
    return kForm;
}
