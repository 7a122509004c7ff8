#include "daemon/WKOutParams.h"

#include <cstdio>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"
#include "daemon/WKXMLExceptionSerializer.h"

using namespace xercesc;

const char* const WKOutParams::RETURN = "return";
const char* const WKOutParams::ERROR_MESSAGES = "errormessages";

WKOutParams::WKOutParams(DOMElement* root, double clientVersion)
    : m_document(root->getOwnerDocument()), m_root(root), m_clientVersion(clientVersion) {}

DOMElement* WKOutParams::newElement(const std::string& name) {
    return m_document->createElement(WKXMLText(name).get());
}

void WKOutParams::appendToRoot(DOMElement* element) {
    m_root->appendChild(element);
}

void WKOutParams::keepItem(DOMElement* list, DOMElement* item, bool keep) {
    if (keep) {
        list->appendChild(item);
    } else {
        item->release();
    }
}

void WKOutParams::setParam(const std::string& name, const std::string& value) {
    appendValueElement(m_root, name.c_str(), value);
}

void WKOutParams::setParam(const std::string& name, const char* value) {
    setParam(name, std::string(value != nullptr ? value : ""));
}

void WKOutParams::setParam(const std::string& name, bool value) {
    appendValueElement(m_root, name.c_str(), value);
}

void WKOutParams::setParam(const std::string& name, int value) {
    char text[32];
    snprintf(text, sizeof text, "%i", value);
    appendValueElement(m_root, name.c_str(), std::string(text));
}

void WKOutParams::setParam(const std::string& name, long value) {
    appendValueElement(m_root, name.c_str(), value);
}

void WKOutParams::setParam(const std::string& name, const std::list<std::string>& values) {
    DOMElement* element = newElement(name);
    for (const std::string& v : values) {
        appendValueElement(element, "item", v);
    }
    m_root->appendChild(element);
}

void WKOutParams::setParam(const std::string& name,
                           const std::map<std::string, std::string>& variables) {
    DOMElement* element = newElement(name);
    for (const auto& entry : variables) {
        std::string tag(entry.first);
        WKUtils::replaceAll(tag, "[", "__01011011__");
        WKUtils::replaceAll(tag, "]", "__01011101__");
        appendValueElement(element, tag.c_str(), entry.second);
    }
    m_root->appendChild(element);
}

void WKOutParams::setParam(const std::string& name, const std::string& childName,
                           const std::map<std::string, std::string>& attributes) {
    DOMElement* element = newElement(name);
    DOMElement* child = newElement(childName);
    for (const auto& entry : attributes) {
        child->setAttribute(WKXMLText(entry.first).get(), WKXMLText(entry.second).get());
    }
    element->appendChild(child);
    m_root->appendChild(element);
}

void WKOutParams::setParam(const std::string& name,
                           const std::list<std::pair<std::string, std::string>>& locations) {
    DOMElement* element = newElement(name);
    for (const auto& entry : locations) {
        DOMElement* item = newElement("item");
        appendValueElement(item, "proxyName", entry.first);
        appendValueElement(item, "proxyLocation", entry.second);
        element->appendChild(item);
    }
    m_root->appendChild(element);
}

void WKOutParams::setParam(const std::string& name, const Ref<WKPolicyInfo>& policy) {
    DOMElement* element = newElement(name);
    DOMElement* item = newElement("item");
    if (policy.get() != nullptr) {
        policy->toXML(item);
    }
    element->appendChild(item);
    m_root->appendChild(element);
}

void WKOutParams::appendList(const std::string& name, const std::vector<DOMElement*>& items) {
    DOMElement* element = newElement(name);
    for (DOMElement* item : items) {
        element->appendChild(item);
    }
    m_root->appendChild(element);
}

void WKOutParams::addExceptionItems(std::vector<DOMElement*>& items, const WKException& exception) {
    DOMElement* item = newElement("item");
    for (const WKException& nested : exception.getNested()) {
        addExceptionItems(items, nested);
    }
    WKXMLExceptionSerializer(item).serialize(exception);
    items.push_back(item);
}

void WKOutParams::setParam(const std::string& name, const WKException& exception) {
    logMessage("WKOutParams", 8, "%s() Entered.", "WKOutParams::setParam(WKException)");
    std::vector<DOMElement*> items;
    addExceptionItems(items, exception);
    appendList(name, items);
    logMessage("WKOutParams", 8, "%s() Exited.", "WKOutParams::setParam(WKException)");
}

void WKOutParams::setParam(const std::string& name, const WKJobVariablesTable& user,
                           const WKJobVariablesTable& environment,
                           const WKJobVariablesTable& global) {
    DOMElement* element = newElement(name);
    WKSerializerRegistry::write(element, VariablesInfo{user, environment, global}, m_clientVersion);
    m_root->appendChild(element);
}

void WKOutParams::detachResponse() {
    if (m_root->getParentNode() != nullptr) {
        m_root->getParentNode()->removeChild(m_root);
    }
}
