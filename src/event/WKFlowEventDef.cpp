/*
 * Defines how a condition on a flow is written as text, compared, copied and turned into an event.
 * Text and comparison come from the shared condition base; what is added here is the optional
 * removal of the instance prefix and the instance check for proxies.
 */
#include "event/WKFlowEventDef.h"

#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "event/WKFlowEvent.h"

const WKRuntimeClass WKFlowEventDef::runtimeClass = {"WKFlowEventDef", &WKEventDef::runtimeClass,
                                                     &WKCreatePersistent<WKFlowEventDef>};
const char* const WKFlowEventDef::kGeneratorType = WKKinds::kFlow;

namespace {
const WKRuntimeClassInit g_registration(&WKFlowEventDef::runtimeClass);
}  // namespace

const WKRuntimeClass* WKFlowEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKConditionEventDef::ArchiveForm& WKFlowEventDef::archiveForm() const {
    static const ArchiveForm form = {"WKFlowEventDef", 6056, 6057, true};
    return form;
}

int64_t WKFlowEventDef::getInstanceId() const {
    return proxyOrNameInstanceId();
}

void WKFlowEventDef::getDefinition(std::string& definition) const {
    formatDefinition(definition, false);
}

void WKFlowEventDef::formatDefinition(std::string& definition, bool withoutInstance) const {
    // With the prefix dropped, a name such as 12:nightly is written as nightly, so a condition on
    // one instance reads like the condition on its flow.
    definition =
        conditionText(withoutInstance ? WKUtils::afterFirstColon(getItemName()) : getItemName());
}

bool WKFlowEventDef::matches(const WKEventDef* other) const {
    return matchesCondition(other, false, false);
}

bool WKFlowEventDef::equals(const WKEventDef* other) const {
    // The match is tested first, and the other definition is asked for its instance only once it
    // has matched. Ordinary definitions are equal as soon as they match.
    return matches(other) && (!isProxy() || getInstanceId() == other->getInstanceId());
}

std::string WKFlowEventDef::getDescription() const {
    return describe(isProxy() ? "Proxy flow " : "Flow ");
}

Ref<WKEvent> WKFlowEventDef::createEvent() {
    return new WKFlowEvent(Ref<WKEventDef>(this), 0);
}

Ref<WKEventDef> WKFlowEventDef::clone() const {
    return new WKFlowEventDef(*this);
}

Ref<WKEventDef> WKFlowEventDef::copy() const {
    return clone();
}
