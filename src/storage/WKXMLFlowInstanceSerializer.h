#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <list>
#include <string>

#include "common/Ref.h"

class WKEvent;

// The writer of flow instance reports. What stands so far is its list of
// received events, which the flow definition writer also uses for the
// trigger events of a definition; the report itself, with its work items,
// awaited events and variables, comes with the flow instance model.
class WKXMLFlowInstanceSerializer {
  public:
    // Client version 0.
    explicit WKXMLFlowInstanceSerializer(xercesc::DOMElement* target)
        : WKXMLFlowInstanceSerializer(target, 0) {}
    WKXMLFlowInstanceSerializer(xercesc::DOMElement* target, double clientVersion)
        : m_target(target), m_clientVersion(clientVersion) {}
    virtual ~WKXMLFlowInstanceSerializer() = default;

    // Appends to the element a child of that name holding one "item" per
    // event, in list order, each written by the event writer with this
    // writer's client version; the child is there even for no events.
    void serializeTriggeredEventList(xercesc::DOMElement* element, const std::string& name,
                                     const std::list<Ref<WKEvent>>& events);

  private:
    xercesc::DOMElement* m_target;
    double m_clientVersion = 0;
};
