/*
 * Fills in what a dynamic sub-flow condition needs beyond its condition base, which builds the
 * definition text and the description from the stored parts. The archive form gives that base the
 * record name and codes for this type. Duplication has two paths: clone keeps the placeholder
 * type, while copy leaves it for the static one.
 */
#include "event/WKDynamicFlowEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKEvent.h"

const WKRuntimeClass WKDynamicFlowEventDef::runtimeClass = {
    "WKDynamicFlowEventDef", &WKEventDef::runtimeClass, &WKCreatePersistent<WKDynamicFlowEventDef>};
const char* const WKDynamicFlowEventDef::kGeneratorType = WKKinds::kDynamicFlow;

namespace {
// Defined after the record, since statics of one source file are initialised in order.
const WKRuntimeClassInit g_registration(&WKDynamicFlowEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKDynamicFlowEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKConditionEventDef::ArchiveForm& WKDynamicFlowEventDef::archiveForm() const {
    // The codes of the static twin's reader; no integer from old archives.
    static const ArchiveForm form = {"WKDynamicFlowEventDef", 6056, 6057, false};
    return form;
}

void WKDynamicFlowEventDef::getDefinition(std::string& definition) const {
    definition = conditionText(getItemName());
}

bool WKDynamicFlowEventDef::matches(const WKEventDef*) const {
    return false;
}

// False even for the object itself or its clone, so equality cannot find one in a list.
bool WKDynamicFlowEventDef::equals(const WKEventDef*) const {
    return false;
}

std::string WKDynamicFlowEventDef::getDescription() const {
    return describe("Flow ");
}

Ref<WKEvent> WKDynamicFlowEventDef::createEvent() {
    return Ref<WKEvent>();
}

Ref<WKEventDef> WKDynamicFlowEventDef::clone() const {
    return new WKDynamicFlowEventDef(*this);
}

Ref<WKEventDef> WKDynamicFlowEventDef::copy() const {
    return new WKFlowEventDef(getItemName(), getOperator(), getValue(), getEventType());
}
