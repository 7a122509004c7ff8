/*
 * Fits the general condition definition to flow arrays: text, matching, description and instance
 * id come from inherited helpers, called with this class's choices. It also makes the event that
 * belongs to a definition, and copies of the definition itself.
 */
#include "event/WKFlowArrayEventDef.h"

#include "common/WKKinds.h"
#include "event/WKFlowArrayEvent.h"

const WKRuntimeClass WKFlowArrayEventDef::runtimeClass = {
    "WKFlowArrayEventDef", &WKEventDef::runtimeClass, &WKCreatePersistent<WKFlowArrayEventDef>};
const char* const WKFlowArrayEventDef::kGeneratorType = WKKinds::kFlowArray;

namespace {
const WKRuntimeClassInit g_registration(&WKFlowArrayEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowArrayEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKConditionEventDef::ArchiveForm& WKFlowArrayEventDef::archiveForm() const {
    // Static, because callers receive a reference that must outlive this call.
    static const ArchiveForm form = {"WKFlowArrayEventDef", 6123, 6124, true};
    return form;
}

int64_t WKFlowArrayEventDef::getInstanceId() const {
    return proxyOrNameInstanceId();
}

void WKFlowArrayEventDef::getDefinition(std::string& definition) const {
    definition = conditionText(getItemName());
}

bool WKFlowArrayEventDef::matches(const WKEventDef* other) const {
    return matchesCondition(other, false, false);
}

bool WKFlowArrayEventDef::equals(const WKEventDef* other) const {
    return matches(other);
}

std::string WKFlowArrayEventDef::getDescription() const {
    return describe(isProxy() ? "Proxy flow " : "Flow ");
}

Ref<WKEvent> WKFlowArrayEventDef::createEvent() {
    // The Ref is made from this very object, so a definition must be one that references can own:
    // made with new, not a local variable.
    return new WKFlowArrayEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKFlowArrayEventDef::clone() const {
    return new WKFlowArrayEventDef(*this);
}

Ref<WKEventDef> WKFlowArrayEventDef::copy() const {
    return clone();
}
