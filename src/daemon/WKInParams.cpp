/*
 * Turns the child elements of a request's root into typed values. The string overload of getParam
 * does the DOM work through find and element, and the bool and integer overloads convert the text
 * it gives them. When a name occurs twice, the first element in document order wins.
 */
#include "daemon/WKInParams.h"

#include <cstdlib>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"

using namespace xercesc;

DOMNode* WKInParams::element(const std::string& name) const {
    for (DOMNode* child = m_root->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (WKXMLUtils::getNodeName(child) == name) {
            return child;
        }
    }
    return nullptr;
}

bool WKInParams::hasParam(const std::string& name) const {
    return element(name) != nullptr;
}

DOMNode* WKInParams::find(const std::string& name) {
    DOMNode* parameter = element(name);
    if (parameter == nullptr) {
        throw WKParamException(16001, 3) << name;
    }
    return parameter->getFirstChild();
}

void WKInParams::getParam(const std::string& name, std::string& value) {
    DOMNode* node = find(name);
    // A CDATA section is text too: a client may wrap a value holding markup in
    // one, as the daemon itself writes event definitions.
    if (node == nullptr || (node->getNodeType() != DOMNode::TEXT_NODE &&
                            node->getNodeType() != DOMNode::CDATA_SECTION_NODE)) {
        // An empty element, or one whose first child is another element or a comment, reads as
        // empty text and raises nothing.
        value.clear();
        return;
    }
    value = WKXMLTranscoder::toString(node->getNodeValue());
}

void WKInParams::getParam(const std::string& name, bool& value) {
    std::string text;
    getParam(name, text);
    if (text == "true" || text == "1") {
        value = true;
    } else if (text == "false" || text == "0") {
        // The match is case-sensitive, so "TRUE" or an empty element changes nothing: callers must
        // initialise the value.
        value = false;
    }
}

void WKInParams::getParam(const std::string& name, int64_t& value) {
    std::string text;
    getParam(name, text);
    // Leading digits count and the rest is dropped: "12ab" gives 12, while empty or non-numeric
    // text gives 0.
    value = atoll(text.c_str());
}

void WKInParams::getParam(const std::string& name, int& value) {
    std::string text;
    getParam(name, text);
    value = atoi(text.c_str());
}
