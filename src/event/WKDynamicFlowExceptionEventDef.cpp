/*
 * Describes an exception watch on a dynamic sub-flow mostly as data: form hands the exception base
 * one constant table, and matching and text are not overridden here. The code itself adds only the
 * class record, the empty event and the two ways to duplicate.
 */
#include "event/WKDynamicFlowExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowExceptionEventDef.h"
#include "flow/WKEvent.h"

const WKRuntimeClass WKDynamicFlowExceptionEventDef::runtimeClass = {
    "WKDynamicFlowExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKDynamicFlowExceptionEventDef>};
const char* const WKDynamicFlowExceptionEventDef::kGeneratorType = WKKinds::kDynamicFlowExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKDynamicFlowExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKDynamicFlowExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKDynamicFlowExceptionEventDef::form() const {
    // Values go by position, so two swapped codes or flags would still compile. The table is built
    // on the first call and shared by all objects.
    static const Form kForm = {"WKDynamicFlowExceptionEventDef",
                               kGeneratorType,
                               "Flow ",
                               true,
                               6072,
                               6073,
                               false,
                               false,
                               true};
    return kForm;
}

// The reference is null, so a caller must test it before use.
Ref<WKEvent> WKDynamicFlowExceptionEventDef::createEvent() {
    return Ref<WKEvent>();
}

Ref<WKEventDef> WKDynamicFlowExceptionEventDef::clone() const {
    return new WKDynamicFlowExceptionEventDef(*this);
}

Ref<WKEventDef> WKDynamicFlowExceptionEventDef::copy() const {
    return new WKFlowExceptionEventDef(getItemName(), getExceptionType(), getDuration());
}
