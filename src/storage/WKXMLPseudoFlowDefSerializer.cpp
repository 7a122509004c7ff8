#include "storage/WKXMLPseudoFlowDefSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLText.h"
#include "daemon/WKParamsHelpers.h"
#include "flow/WKEventDef.h"
#include "storage/WKPseudoFlowDef.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLWriterHelpers.h"

using namespace xercesc;

namespace {
const char* const kSource = "WKXMLPseudoFlowDefSerializer";
}  // namespace

void WKXMLPseudoFlowDefSerializer::serialize(const WKPseudoFlowDef& flow) {
    appendValueElement(m_target, "flowDefName", flow.getName());
    appendValueElement(m_target, "state", flow.isReleased());
    appendValueElement(m_target, "publish", flow.isPublished());
    makeVersion(flow.getVersion(), m_target);
    if (!flow.getTriggeringEvents().empty()) {
        makeEvents(flow.getCombinationType(), flow.getTriggeringEvents(), m_target);
    }
}

void WKXMLPseudoFlowDefSerializer::makeVersion(const WKFlowVersion& version, DOMElement* target) {
    DOMElement* element = createElementNear(target, "flowVersion");
    WKXMLFlowVersionSerializer(element).serialize(version);
    target->appendChild(element);
}

void WKXMLPseudoFlowDefSerializer::makeEvents(const std::string& combination,
                                              const std::list<Ref<WKEventDef>>& events,
                                              DOMElement* target) {
    DOMElement* element = createElementNear(target, "Events");
    setValue(element, "CombinationType", combination, ValueForm::kAsStored);
    for (const Ref<WKEventDef>& definition : events) {
        element->appendChild(makeEventDef(definition, target));
    }
    target->appendChild(element);
}

DOMElement* WKXMLPseudoFlowDefSerializer::makeEventDef(const Ref<WKEventDef>& definition,
                                                       DOMElement* target) {
    if (definition == nullptr) {
        refuseMissing(kSource, "WKXMLPseudoFlowDefSerializer::makeEventDef()", __LINE__,
                      "Null Event Recieved.");
    }
    DOMElement* event = createElementNear(target, "Event");
    setValue(event, "GeneratorType", definition->getGeneratorType(), ValueForm::kAsStored);
    logEventDefinition(kSource, *definition);
    setPositions(event, *definition);
    setValue(event, "Description", definition->getAttribute("Description"), ValueForm::kEscaped);
    setValue(event, "IsProxy", definition->getAttribute("IsProxy"), ValueForm::kAsStored);
    setValue(event, "Name", definition->getAttribute("Name"), ValueForm::kEscaped);
    setValue(event, "TimeDuration", definition->getAttribute("TimeDuration"), ValueForm::kAsStored);
    setEventTimeAttributes(event, *definition);
    std::string text;
    definition->getDefinition(text);
    event->appendChild(target->getOwnerDocument()->createCDATASection(WKXMLText(text).get()));
    return event;
}
