#include "storage/WKXMLPseudoFlowDefSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "daemon/WKParamsHelpers.h"
#include "daemon/WKXMLDOMSink.h"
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
    WKXMLDOMSink sink(target);
    sink.start("Events");
    setValue(sink, "CombinationType", combination, ValueForm::kAsStored);
    for (const Ref<WKEventDef>& definition : events) {
        writeEventDef(definition, sink);
    }
    sink.end();
}

void WKXMLPseudoFlowDefSerializer::writeEventDef(const Ref<WKEventDef>& definition,
                                                 WKXMLSink& sink) {
    if (definition == nullptr) {
        refuseMissing(kSource, "WKXMLPseudoFlowDefSerializer::makeEventDef()", __LINE__,
                      "Null Event Recieved.");
    }
    sink.start("Event");
    setValue(sink, "GeneratorType", definition->getGeneratorType(), ValueForm::kAsStored);
    logEventDefinition(kSource, *definition);
    setPositions(sink, *definition);
    setValue(sink, "Description", definition->getAttribute("Description"), ValueForm::kEscaped);
    setValue(sink, "IsProxy", definition->getAttribute("IsProxy"), ValueForm::kAsStored);
    setValue(sink, "Name", definition->getAttribute("Name"), ValueForm::kEscaped);
    setValue(sink, "TimeDuration", definition->getAttribute("TimeDuration"), ValueForm::kAsStored);
    setEventTimeAttributes(sink, *definition);
    std::string text;
    definition->getDefinition(text);
    sink.cdata(text);
    sink.end();
}
