/*
 * Builds the placeholder definition from text: the shared flow-condition parser splits it, and the
 * four parts go straight to the constructor.
 */
#include "event/WKDynamicFlowEventGenerator.h"

#include "event/WKDynamicFlowEventDef.h"

Ref<WKEventDef> WKDynamicFlowEventGenerator::parseEvent(const std::string& text) {
    WKConditionEventDef::FlowConditionParts parts = WKConditionEventDef::parseFlowCondition(
        text, "WKDynamicFlowEventGenerator", "WKDynamicFlowEventGenerator::parseEvent",
        "%s: no operator for %s");
    return new WKDynamicFlowEventDef(parts.name, parts.op, parts.value, parts.type);
}
