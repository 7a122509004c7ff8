#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "exception/WKAlarmDef.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// Writes one alarm definition as child elements of the element it is made on.
class WKXMLAlarmDefSerializer {
  public:
    explicit WKXMLAlarmDefSerializer(xercesc::DOMElement* element) : m_element(element) {}
    virtual ~WKXMLAlarmDefSerializer() = default;

    // "Name", "Description" (only when not empty), "NotificationMethod" and
    // "NotificationData", in this order.
    virtual void serialize(const Ref<WKAlarmDef>& alarm);

  private:
    xercesc::DOMElement* m_element;
};
