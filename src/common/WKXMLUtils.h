#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// DOM names, values and attributes as ordinary UTF-8 strings; a missing node,
// element or attribute reads as the empty string.
class WKXMLUtils final {
  public:
    WKXMLUtils() = delete;

    static std::string getNodeName(const XERCES_CPP_NAMESPACE::DOMNode* node);
    static std::string getNodeValue(const XERCES_CPP_NAMESPACE::DOMNode* node);
    static std::string getAttribute(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                    const char* name);
};
