/*
 * Writes a removal policy's type and limit as attributes of an XML element supplied by the caller;
 * a null element makes the call do nothing.
 */
#include "common/WKPolicyInfo.h"

#include <xercesc/dom/DOMElement.hpp>

#include "common/WKXMLText.h"

XERCES_CPP_NAMESPACE_USE

void WKPolicyInfo::toXML(DOMElement* element) const {
    if (element == nullptr) {
        return;
    }
    if (!m_type.empty()) {
        element->setAttribute(WKXMLText("Type").get(), WKXMLText(m_type).get());
    }
    // A negative limit means the policy reports none.
    if (m_life >= 0) {
        // A limit of 0, the default, is still written.
        element->setAttribute(WKXMLText("Life").get(), WKXMLText(std::to_string(m_life)).get());
    }
}
