#include "daemon/WKXMLTextSink.h"

#include <xercesc/dom/DOM.hpp>

#include <algorithm>

#include "daemon/WKXMLSerializer.h"

using Escapes = WKXMLSerializer::Escapes;

WKXMLTextSink::WKXMLTextSink(std::string& out) : m_out(out) {}

WKXMLTextSink::~WKXMLTextSink() {
    if (m_scratch != nullptr) {
        m_scratch->release();
    }
}

void WKXMLTextSink::enter() {
    if (m_startTagOpen) {
        writeAttributes();
        m_out += '>';
        m_startTagOpen = false;
    }
}

void WKXMLTextSink::writeAttributes() {
    if (m_attributes.empty()) {
        return;
    }
    // Stable, so that of a name set twice the last value comes last.
    std::stable_sort(m_attributes.begin(), m_attributes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (i + 1 < m_attributes.size() && m_attributes[i + 1].first == m_attributes[i].first) {
            continue;
        }
        m_out += ' ';
        m_out += m_attributes[i].first;
        m_out += "=\"";
        m_out += m_attributes[i].second;
        m_out += '"';
    }
    m_attributes.clear();
}

void WKXMLTextSink::start(const char* name) {
    enter();
    m_out += '<';
    m_open.emplace_back();
    WKXMLSerializer::appendText(m_open.back(), name, Escapes::None);
    m_out += m_open.back();
    m_startTagOpen = true;
}

void WKXMLTextSink::attribute(const char* name, const std::string& value) {
    m_attributes.emplace_back();
    WKXMLSerializer::appendText(m_attributes.back().first, name, Escapes::None);
    WKXMLSerializer::appendText(m_attributes.back().second, value, Escapes::Attribute);
}

void WKXMLTextSink::end() {
    if (m_startTagOpen) {
        writeAttributes();
        m_out += "/>";
        m_startTagOpen = false;
    } else {
        m_out += "</";
        m_out += m_open.back();
        m_out += '>';
    }
    m_open.pop_back();
}

void WKXMLTextSink::value(const char* name, const std::string& text) {
    start(name);
    enter();
    WKXMLSerializer::appendText(m_out, text, Escapes::Text);
    end();
}

void WKXMLTextSink::element(xercesc::DOMElement* made) {
    enter();
    // Left to the scratch document, which frees its memory whole: releasing
    // a large element node by node costs more than making it.
    WKXMLSerializer::writeNode(m_out, made);
}

xercesc::DOMDocument* WKXMLTextSink::document() {
    if (m_scratch == nullptr) {
        m_scratch = xercesc::DOMImplementation::getImplementation()->createDocument();
    }
    return m_scratch;
}
