/*
 * Reads names, values and attributes from Xerces DOM nodes and turns them into UTF-8 through
 * WKXMLTranscoder::toString, so the transcoder must be initialised first. getAttribute looks up
 * the attribute's node and passes it to getNodeValue, whose null check also covers a missing
 * attribute.
 */
#include "common/WKXMLUtils.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"

XERCES_CPP_NAMESPACE_USE

std::string WKXMLUtils::getNodeName(const DOMNode* node) {
    if (node == nullptr) {
        return std::string();
    }
    return WKXMLTranscoder::toString(node->getNodeName());
}

std::string WKXMLUtils::getNodeValue(const DOMNode* node) {
    if (node == nullptr) {
        return std::string();
    }
    return WKXMLTranscoder::toString(node->getNodeValue());
}

std::string WKXMLUtils::getAttribute(const DOMElement* element, const char* name) {
    if (element == nullptr || name == nullptr) {
        return std::string();
    }
    const DOMNamedNodeMap* attributes = element->getAttributes();
    if (attributes == nullptr) {
        return std::string();
    }
    // Holds the 16-bit name until the lookup is done.
    WKXMLText xmlName(name);
    return getNodeValue(attributes->getNamedItem(xmlName.get()));
}
