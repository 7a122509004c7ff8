#include "storage/WKXMLFlowInstanceSerializer.h"

#include "event/WKEvent.h"
#include "storage/WKXMLEventSerializer.h"
#include "storage/WKXMLWriterHelpers.h"

using namespace xercesc;

void WKXMLFlowInstanceSerializer::serializeTriggeredEventList(
    DOMElement* element, const std::string& name, const std::list<Ref<WKEvent>>& events) {
    DOMElement* list = createElementNear(element, name.c_str());
    for (const Ref<WKEvent>& event : events) {
        DOMElement* item = createElementNear(element, "item");
        WKXMLEventSerializer(item, m_clientVersion).serialize(event);
        list->appendChild(item);
    }
    element->appendChild(list);
}
