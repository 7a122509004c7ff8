/*
 * Ties the sub-flow exception definition to its runtime class, its form and the event it makes.
 * createEvent hands this very object to the event, while clone and copy give a separate one.
 */
#include "event/WKFlowExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowExceptionEvent.h"

const WKRuntimeClass WKFlowExceptionEventDef::runtimeClass = {
    "WKFlowExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKFlowExceptionEventDef>};
const char* const WKFlowExceptionEventDef::kGeneratorType = WKKinds::kFlowExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKFlowExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKFlowExceptionEventDef::form() const {
    static const Form kForm = {
        "WKFlowExceptionEventDef", kGeneratorType, "Flow ", true, 6072, 6073, true, true, false};
    return kForm;
}

Ref<WKEvent> WKFlowExceptionEventDef::createEvent() {
    // The event refers to this object, so the definition must live on the heap under a Ref, and a
    // later change to it shows in the event.
    return new WKFlowExceptionEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKFlowExceptionEventDef::clone() const {
    return new WKFlowExceptionEventDef(*this);
}

Ref<WKEventDef> WKFlowExceptionEventDef::copy() const {
    return clone();
}
