/*
 * Turns one request element into an event definition. The text goes to the generator chosen by
 * type, and the remaining attributes are then set on the result.
 */
#include "service/WKEventDefParam.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKInParams.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

Ref<WKEventDef> readEventDefParam(WKInParams& in, const std::string& name) {
    std::string text;
    in.getParam(name, text);
    // The search covers all descendants in document order, so the attributes come from the first
    // element of that name.
    xercesc::DOMNodeList* nodes = in.getRoot()->getElementsByTagName(WKXMLText(name).get());
    auto* element = dynamic_cast<xercesc::DOMElement*>(nodes->item(0));
    const std::string type =
        WKXMLTranscoder::toString(element->getAttribute(WKXMLText("GeneratorType").get()));
    // A type no generator serves is the request's slip; the registry's own
    // refusal would blame a manager that was never created.
    if (!WKEventGeneratorBase::hasEventGenerator(type)) {
        WKCommonException unknown(10012, 3);
        unknown << type << text;
        unknown.log();
        throw unknown;
    }
    Ref<WKEventDef> eventDef = WKEventGeneratorBase::getEventGenerator(type)->parseEvent(text);
    xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    // A null definition from parseEvent skips the copying and is returned as null. With the
    // attributes GeneratorType and "zone", only "zone" is copied, since the former merely selects
    // the generator.
    for (XMLSize_t i = 0; eventDef != nullptr && i < attributes->getLength(); ++i) {
        const std::string key = WKXMLTranscoder::toString(attributes->item(i)->getNodeName());
        if (key != "GeneratorType") {
            eventDef->setAttribute(key,
                                   WKXMLTranscoder::toString(attributes->item(i)->getNodeValue()));
        }
    }
    return eventDef;
}
