/*
 * Collects the parameters of a response by one of two routes: as DOM elements under m_root, or as
 * text appended to the caller's string when m_text is set. Plain values and lists go through a
 * sink that hides the difference. Parameters that need real nodes, such as attributes, policies
 * and exceptions, are built as elements on both routes, and appendToRoot attaches them or writes
 * them out as text. Along the way the object remembers the return code and whether error messages
 * were given.
 */
#include "daemon/WKOutParams.h"

#include <cstdio>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"
#include "daemon/WKXMLDOMSink.h"
#include "daemon/WKXMLExceptionSerializer.h"
#include "daemon/WKXMLSerializer.h"
#include "daemon/WKXMLTextSink.h"

using namespace xercesc;

const char* const WKOutParams::RETURN = "return";
const char* const WKOutParams::ERROR_MESSAGES = "errormessages";

// The document belongs to whoever made the root; m_ownsDocument is set only in newElement, so the
// destructor leaves this one alone.
WKOutParams::WKOutParams(DOMElement* root, double clientVersion)
    : m_document(root->getOwnerDocument()), m_root(root), m_clientVersion(clientVersion) {}

// Keeps only the address of the string, which must outlive this object.
WKOutParams::WKOutParams(std::string& text, double clientVersion)
    : m_document(nullptr), m_root(nullptr), m_clientVersion(clientVersion), m_text(&text) {}

WKOutParams::~WKOutParams() {
    if (m_ownsDocument) {
        m_document->release();
    }
}

// On the text route the first call makes a scratch document, which later calls share. Elements
// belong to their document, so those returned here end with it at the latest.
DOMElement* WKOutParams::newElement(const std::string& name) {
    if (m_document == nullptr) {
        m_document = DOMImplementation::getImplementation()->createDocument();
        m_ownsDocument = true;
    }
    return m_document->createElement(WKXMLText(name).get());
}

void WKOutParams::appendToRoot(DOMElement* element) {
    if (m_text == nullptr) {
        m_root->appendChild(element);
        return;
    }
    // Freed with the scratch document.
    WKXMLSerializer::writeNode(*m_text, element);
}

// Adds the parameter whole or not at all. The DOM element is attached only after fill has
// returned. The text is cut back to its old length: if it held 120 bytes and fill throws 40 bytes
// later, it holds 120 again.
void WKOutParams::writeParam(const std::string& name, const std::function<void(WKXMLSink&)>& fill) {
    if (m_text == nullptr) {
        DOMElement* element = newElement(name);
        WKXMLDOMSink sink(element);
        fill(sink);
        appendToRoot(element);
        return;
    }
    const size_t mark = m_text->size();
    try {
        WKXMLTextSink sink(*m_text);
        sink.start(name.c_str());
        fill(sink);
        sink.end();
    } catch (...) {
        m_text->resize(mark);
        throw;
    }
}

// If fill throws, the item stays open; the cut in writeParam removes it when the sink came from
// there.
void WKOutParams::writeItem(WKXMLSink& sink, const std::function<void()>& fill) {
    sink.start("item");
    fill();
    sink.end();
}

void WKOutParams::writeValue(const std::string& name, const std::string& value) {
    if (m_text == nullptr) {
        appendValueElement(m_root, name.c_str(), value);
        return;
    }
    WKXMLTextSink(*m_text).value(name.c_str(), value);
}

// The item must not have a parent yet, as a DOM node that has one refuses release. With keep false
// the caller's pointer is dead afterwards.
void WKOutParams::keepItem(DOMElement* list, DOMElement* item, bool keep) {
    if (keep) {
        list->appendChild(item);
    } else {
        item->release();
    }
}

void WKOutParams::setParam(const std::string& name, const std::string& value) {
    if (name == ERROR_MESSAGES && !value.empty()) {
        m_explained = true;
    }
    writeValue(name, value);
}

// Without this overload a string literal would convert to bool rather than to std::string. Null is
// written as an empty value.
void WKOutParams::setParam(const std::string& name, const char* value) {
    setParam(name, std::string(value != nullptr ? value : ""));
}

void WKOutParams::setParam(const std::string& name, bool value) {
    writeValue(name, valueText(value));
}

void WKOutParams::setParam(const std::string& name, int value) {
    if (name == RETURN) {
        m_return = value;
    }
    writeValue(name, valueText(value));
}

void WKOutParams::setParam(const std::string& name, long value) {
    if (name == RETURN) {
        // Only the remembered code is narrowed to int; the text below shows the full value.
        m_return = static_cast<int>(value);
    }
    writeValue(name, valueText(value));
}

void WKOutParams::setParam(const std::string& name, const std::list<std::string>& values) {
    writeParam(name, [&values](WKXMLSink& sink) {
        for (const std::string& v : values) {
            sink.value("item", v);
        }
    });
}

void WKOutParams::setParam(const std::string& name,
                           const std::map<std::string, std::string>& variables) {
    writeParam(name, [&variables](WKXMLSink& sink) {
        for (const auto& entry : variables) {
            std::string tag(entry.first);
            // Square brackets are not allowed in XML names, so "A[1]" becomes the tag
            // "A__01011011__1__01011101__". The work is done on a copy, since map keys are const.
            WKUtils::replaceAll(tag, "[", "__01011011__");
            WKUtils::replaceAll(tag, "]", "__01011101__");
            sink.value(tag.c_str(), entry.second);
        }
    });
}

void WKOutParams::setParam(const std::string& name, const std::string& childName,
                           const std::map<std::string, std::string>& attributes) {
    DOMElement* element = newElement(name);
    DOMElement* child = newElement(childName);
    for (const auto& entry : attributes) {
        child->setAttribute(WKXMLText(entry.first).get(), WKXMLText(entry.second).get());
    }
    element->appendChild(child);
    appendToRoot(element);
}

void WKOutParams::setParam(const std::string& name,
                           const std::list<std::pair<std::string, std::string>>& locations) {
    writeParam(name, [&locations](WKXMLSink& sink) {
        for (const auto& entry : locations) {
            sink.start("item");
            sink.value("proxyName", entry.first);
            sink.value("proxyLocation", entry.second);
            sink.end();
        }
    });
}

void WKOutParams::setParam(const std::string& name, const Ref<WKPolicyInfo>& policy) {
    DOMElement* element = newElement(name);
    DOMElement* item = newElement("item");
    // A null policy still gives one item, an empty one.
    if (policy.get() != nullptr) {
        policy->toXML(item);
    }
    element->appendChild(item);
    appendToRoot(element);
}

// The items must come from newElement of this object, because a DOM document does not accept nodes
// of another.
void WKOutParams::appendList(const std::string& name, const std::vector<DOMElement*>& items) {
    DOMElement* element = newElement(name);
    for (DOMElement* item : items) {
        element->appendChild(item);
    }
    appendToRoot(element);
}

// Flattens the tree of exceptions, inner ones first: if A holds B and B holds C, the items are C,
// B, A.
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
    if (name == ERROR_MESSAGES) {
        m_explained = true;
    }
    logMessage("WKOutParams", 8, "%s() Exited.", "WKOutParams::setParam(WKException)");
}

void WKOutParams::setParam(const std::string& name, const WKJobVariablesTable& user,
                           const WKJobVariablesTable& environment,
                           const WKJobVariablesTable& global) {
    DOMElement* element = newElement(name);
    WKSerializerRegistry::write(element, VariablesInfo{user, environment, global}, m_clientVersion);
    appendToRoot(element);
}

// removeChild unhooks the root without freeing it, so it stays with its document and can still
// take parameters. A second call finds no parent, and on the text route only the flag changes.
void WKOutParams::detachResponse() {
    m_detached = true;
    if (m_root != nullptr && m_root->getParentNode() != nullptr) {
        m_root->getParentNode()->removeChild(m_root);
    }
}
