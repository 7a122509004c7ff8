/*
 * Implements the exception placeholder for a dynamic flow array: a constant form describes it to
 * the shared base class, while the overrides here keep it from producing events. The clone method
 * duplicates the placeholder itself, whereas copy turns it into the static definition.
 */
#include "event/WKDynamicFlowArrayExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowArrayExceptionEventDef.h"
#include "flow/WKEvent.h"

const WKRuntimeClass WKDynamicFlowArrayExceptionEventDef::runtimeClass = {
    "WKDynamicFlowArrayExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKDynamicFlowArrayExceptionEventDef>};
const char* const WKDynamicFlowArrayExceptionEventDef::kGeneratorType =
    WKKinds::kDynamicFlowArrayExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKDynamicFlowArrayExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKDynamicFlowArrayExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKDynamicFlowArrayExceptionEventDef::form() const {
    // Built once, on the first call, and shared by all instances, so nothing that varies from
    // object to object can go in it.
    static const Form kForm = {"WKDynamicFlowArrayExceptionEventDef",
                               kGeneratorType,
                               "Flow Array ",
                               true,
                               6127,
                               6128,
                               false,
                               false,
                               true};
    return kForm;
}

bool WKDynamicFlowArrayExceptionEventDef::notEquals(const WKEventDef*) const {
    return false;
}

Ref<WKEvent> WKDynamicFlowArrayExceptionEventDef::createEvent() {
    // An empty reference, which callers must check for.
    return Ref<WKEvent>();
}

Ref<WKEventDef> WKDynamicFlowArrayExceptionEventDef::clone() const {
    return new WKDynamicFlowArrayExceptionEventDef(*this);
}

Ref<WKEventDef> WKDynamicFlowArrayExceptionEventDef::copy() const {
    // Only the item name, exception type and duration carry over; anything else set on the
    // placeholder has to be set again on the result.
    return new WKFlowArrayExceptionEventDef(getItemName(), getExceptionType(), getDuration());
}
