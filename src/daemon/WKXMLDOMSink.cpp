/*
 * Turns a stream of writer calls into DOM nodes, with m_open as the stack of unfinished elements.
 * Calls to start and end must pair: an extra end would pop the target and leave no parent.
 */
#include "daemon/WKXMLDOMSink.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLText.h"
#include "daemon/WKParamsHelpers.h"

void WKXMLDOMSink::start(const char* name) {
    m_open.push_back(document()->createElement(WKXMLText(name).get()));
}

void WKXMLDOMSink::attribute(const char* name, const std::string& value) {
    m_open.back()->setAttribute(WKXMLText(name).get(), WKXMLText(value).get());
}

void WKXMLDOMSink::end() {
    // Xerces keeps an element in its document's memory, so the raw pointer stays valid between
    // leaving the stack and joining its parent.
    xercesc::DOMElement* done = m_open.back();
    m_open.pop_back();
    m_open.back()->appendChild(done);
}

void WKXMLDOMSink::value(const char* name, const std::string& text) {
    appendValueElement(m_open.back(), name, text);
}

void WKXMLDOMSink::cdata(const std::string& text) {
    m_open.back()->appendChild(document()->createCDATASection(WKXMLText(text).get()));
}

void WKXMLDOMSink::element(xercesc::DOMElement* made) {
    m_open.back()->appendChild(made);
}

xercesc::DOMDocument* WKXMLDOMSink::document() {
    return m_open.front()->getOwnerDocument();
}
