#include "service/WKSchedCompleteDependencyMethod.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLTranscoder.h"
#include "common/WKXMLText.h"
#include "event/WKEventGeneratorBase.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

namespace {
// The event definition of a parameter: its generator, named by the
// attribute "GeneratorType", reads the element's text; the element's other
// attributes become the definition's.
Ref<WKEventDef> readEventDef(WKInParams& in, const std::string& name) {
    std::string text;
    in.getParam(name, text);
    xercesc::DOMNodeList* nodes =
        in.getRoot()->getElementsByTagName(WKXMLText(name).get());
    auto* element = dynamic_cast<xercesc::DOMElement*>(nodes->item(0));
    const std::string type =
        WKXMLTranscoder::toString(element->getAttribute(WKXMLText("GeneratorType").get()));
    Ref<WKEventDef> eventDef = WKEventGeneratorBase::getEventGenerator(type)->parseEvent(text);
    xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; eventDef != nullptr && i < attributes->getLength(); ++i) {
        const std::string key = WKXMLTranscoder::toString(attributes->item(i)->getNodeName());
        if (key != "GeneratorType") {
            eventDef->setAttribute(key,
                                   WKXMLTranscoder::toString(attributes->item(i)->getNodeValue()));
        }
    }
    return eventDef;
}
}  // namespace

void WKSchedCompleteDependencyMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                             double) {
    std::string name;
    in.getParam("flowName", name);
    Ref<WKEventDef> eventDef = readEventDef(in, "dependency");
    int result = 0;
    try {
        m_scheduler->completeDependency(*caller, name, eventDef);
    } catch (const WKException& e) {
        e.log();
        result = e.getCode();
    } catch (...) {
        logMessage("WKSchedulerService", 7,
                   "WKCompleteDependencyMethod::invoke (): unknown eXception");
        result = -1;
    }
    out.setParam(WKOutParams::RETURN, result);
}
