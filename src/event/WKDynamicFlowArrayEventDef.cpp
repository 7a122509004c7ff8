/*
 * Implements a placeholder condition on a dynamic flow array, which can be archived and described
 * but matches nothing and yields no event. To become usable it goes through copy, which builds the
 * static WKFlowArrayEventDef from its item name, operator, value and type.
 */
#include "event/WKDynamicFlowArrayEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowArrayEventDef.h"
#include "flow/WKEvent.h"

const WKRuntimeClass WKDynamicFlowArrayEventDef::runtimeClass = {
    "WKDynamicFlowArrayEventDef", &WKEventDef::runtimeClass,
    &WKCreatePersistent<WKDynamicFlowArrayEventDef>};
const char* const WKDynamicFlowArrayEventDef::kGeneratorType = WKKinds::kDynamicFlowArray;

namespace {
const WKRuntimeClassInit g_registration(&WKDynamicFlowArrayEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKDynamicFlowArrayEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKConditionEventDef::ArchiveForm& WKDynamicFlowArrayEventDef::archiveForm() const {
    // The codes of the static twin's reader; no integer from old archives.
    static const ArchiveForm form = {"WKDynamicFlowArrayEventDef", 6123, 6124, false};
    return form;
}

void WKDynamicFlowArrayEventDef::getDefinition(std::string& definition) const {
    definition = conditionText(getItemName());
}

bool WKDynamicFlowArrayEventDef::matches(const WKEventDef*) const {
    return false;
}

bool WKDynamicFlowArrayEventDef::equals(const WKEventDef*) const {
    return false;
}

// Not the negation of equals: both answer false for any argument, so callers can't derive one from
// the other.
bool WKDynamicFlowArrayEventDef::notEquals(const WKEventDef*) const {
    return false;
}

std::string WKDynamicFlowArrayEventDef::getDescription() const {
    return describe("Flow ");
}

// The reference is empty, so a caller has to test it before use.
Ref<WKEvent> WKDynamicFlowArrayEventDef::createEvent() {
    return Ref<WKEvent>();
}

// Unlike copy, this keeps the dynamic class and goes through the copy constructor.
Ref<WKEventDef> WKDynamicFlowArrayEventDef::clone() const {
    return new WKDynamicFlowArrayEventDef(*this);
}

Ref<WKEventDef> WKDynamicFlowArrayEventDef::copy() const {
    return new WKFlowArrayEventDef(getItemName(), getOperator(), getValue(), getEventType());
}
