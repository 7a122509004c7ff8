/*
 * Reads a condition text with the parser for flow array conditions and wraps the resulting name,
 * operator, value and type in a dynamic definition, so both kinds accept the same syntax.
 */
#include "event/WKDynamicFlowArrayEventGenerator.h"

#include "event/WKDynamicFlowArrayEventDef.h"
#include "flow/WKConditionEventDef.h"

Ref<WKEventDef> WKDynamicFlowArrayEventGenerator::parseEvent(const std::string& text) {
    WKConditionEventDef::FlowConditionParts parts = WKConditionEventDef::parseFlowArrayCondition(
        text, "WKDynamicFlowArrayEventGenerator", "WKDynamicFlowArrayEventGenerator::parseEvent",
        "%s: dynamicFlowArrayName<%s>, op<%s>, number<%s>, eventType<%d>");
    return new WKDynamicFlowArrayEventDef(parts.name, parts.op, parts.value, parts.type);
}
