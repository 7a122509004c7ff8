#include "flow/WKTemplateParameter.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKArchive.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionHelpers.h"

XERCES_CPP_NAMESPACE_USE

WKTemplateParameter::WKTemplateParameter(const WKTemplateParameter& other)
    : Referable(), m_name(other.m_name), m_caption(other.m_caption), m_inputs(other.m_inputs) {}

WKTemplateParameter& WKTemplateParameter::operator=(const WKTemplateParameter& other) {
    if (this != &other) {
        m_name = other.m_name;
        m_caption = other.m_caption;
        m_inputs = other.m_inputs;
    }
    return *this;
}

bool WKTemplateParameter::operator==(const WKTemplateParameter& other) const {
    return m_name == other.m_name && m_caption == other.m_caption && m_inputs == other.m_inputs;
}

void WKTemplateParameter::fromXMLElement(const DOMElement* element) {
    m_name = WKXMLUtils::getAttribute(element, "Name");
    std::string caption = WKXMLUtils::getAttribute(element, "Caption");
    if (!caption.empty()) {
        m_caption = caption;
    }
    std::string input = WKXMLUtils::getAttribute(element, "Input");
    if (!input.empty()) {
        m_inputs.push_back(decodeValueMarkers(input));
        return;
    }
    m_inputs.clear();
    forEachChildElement(element, "Repeat", [this](const DOMElement* repeat) {
        std::string value = WKXMLUtils::getAttribute(repeat, "Input");
        if (!value.empty()) {
            m_inputs.push_back(decodeValueMarkers(value));
        }
    });
}

void WKTemplateParameter::toXMLElement(DOMElement* element) const {
    WKXMLDOMSink sink(element);
    write(sink);
}

void WKTemplateParameter::write(WKXMLSink& sink) const {
    sink.attribute("Name", m_name);
    if (!m_caption.empty()) {
        sink.attribute("Caption", m_caption);
    }
    if (m_inputs.size() == 1) {
        sink.attribute("Input", encodeValueMarkers(m_inputs.front()));
        return;
    }
    for (const std::string& input : m_inputs) {
        sink.start("Repeat");
        sink.attribute("Input", encodeValueMarkers(input));
        sink.end();
    }
}

std::string WKTemplateParameter::getNameValuePair() const {
    static const char* const kFn = "WKTemplateParameter::getNameValuePair";
    logMessage(__FILE__, LOG_DEBUG1, "%s: entered ...", kFn);
    std::string pair = m_name + "=";
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        if (i > 0) {
            pair += ",";
        }
        pair += m_inputs[i];
    }
    logMessage(__FILE__, LOG_DEBUG2, "%s: NameValuePair: %s", kFn, pair.c_str());
    logMessage(__FILE__, LOG_DEBUG1, "%s: finished ...", kFn);
    return pair;
}

WKArchive& operator<<(WKArchive& ar, const WKTemplateParameter& parameter) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKTemplateParameter&: entered");
    ar << "<WKTemplateParameter>";
    ar << parameter.m_name;
    ar << parameter.m_caption;
    ar << parameter.m_inputs;
    ar << "</WKTemplateParameter>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKTemplateParameter&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKTemplateParameter& parameter) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKTemplateParameterPtr&: entered");
    if (!ar.verifyNextString("<WKTemplateParameter>")) {
        ar.failContainerTag(6083, "WKArchive>>WKTemplateParameterPtr&: Begin not found, exited");
    }
    ar >> parameter.m_name;
    ar >> parameter.m_caption;
    parameter.m_inputs.clear();
    ar >> parameter.m_inputs;
    if (!ar.verifyNextString("</WKTemplateParameter>")) {
        ar.failContainerTag(
            6084, "WKArchive>>WKTemplateParameterPtr&: failed to verify sentinal, exited");
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKTemplateParameterPtr&: Finished");
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const WKTemplateParameterPtr& parameter) {
    return ar << *parameter;
}

WKArchive& operator>>(WKArchive& ar, WKTemplateParameterPtr& parameter) {
    parameter = new WKTemplateParameter();
    return ar >> *parameter;
}
