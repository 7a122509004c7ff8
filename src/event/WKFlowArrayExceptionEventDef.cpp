/*
 * Gives the flow array exception definition its runtime class record, the form its base class
 * works from, and the means to copy itself and to make events. The behaviour common to exception
 * definitions stays in the base class.
 */
#include "event/WKFlowArrayExceptionEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowArrayExceptionEvent.h"

const WKRuntimeClass WKFlowArrayExceptionEventDef::runtimeClass = {
    "WKFlowArrayExceptionEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKFlowArrayExceptionEventDef>};
const char* const WKFlowArrayExceptionEventDef::kGeneratorType = WKKinds::kFlowArrayExcept;

namespace {
const WKRuntimeClassInit g_registration(&WKFlowArrayExceptionEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowArrayExceptionEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKExceptionEventDefBase::Form& WKFlowArrayExceptionEventDef::form() const {
    // Built at the first call and shared by all definitions of this class, so it must hold nothing
    // that belongs to a single one.
    static const Form kForm = {"WKFlowArrayExceptionEventDef",
                               kGeneratorType,
                               "Flow Array ",
                               true,
                               6127,
                               6128,
                               true,
                               false,
                               false};
    return kForm;
}

Ref<WKEvent> WKFlowArrayExceptionEventDef::createEvent() {
    // The event refers to this very object, not to a copy, so the definition has to be one owned
    // through Ref.
    return new WKFlowArrayExceptionEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKFlowArrayExceptionEventDef::clone() const {
    return new WKFlowArrayExceptionEventDef(*this);
}

Ref<WKEventDef> WKFlowArrayExceptionEventDef::copy() const {
    return clone();
}
