#include "flow/WKTemplateData.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKArchive.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionHelpers.h"

XERCES_CPP_NAMESPACE_USE

WKTemplateData::WKTemplateData(const WKTemplateData& other) : Referable() {
    *this = other;
}

WKTemplateData& WKTemplateData::operator=(const WKTemplateData& other) {
    if (this != &other) {
        m_templateName = other.m_templateName;
        m_version = other.m_version;
        m_type = other.m_type;
        m_action = other.m_action;
        m_submissionParameters = other.m_submissionParameters;
        m_executionParameters = other.m_executionParameters;
    }
    return *this;
}

bool WKTemplateData::operator==(const WKTemplateData& other) const {
    return m_templateName == other.m_templateName && m_version == other.m_version &&
           m_type == other.m_type && m_action == other.m_action &&
           m_submissionParameters == other.m_submissionParameters &&
           m_executionParameters == other.m_executionParameters;
}

void WKTemplateData::fromXMLElement(const DOMElement* element) {
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::fromXMLElement(): entered...");
    m_templateName = WKXMLUtils::getAttribute(element, "TemplateName");
    m_version = WKXMLUtils::getAttribute(element, "Version");
    forEachChildElement(element, nullptr, [this](const DOMElement* child) {
        std::string name = WKXMLUtils::getNodeName(child);
        if (name == "Submission") {
            buildParameterList(child, m_submissionParameters);
        } else if (name == "Execution") {
            m_type = WKXMLUtils::getAttribute(child, "Type");
            m_action = WKXMLUtils::getAttribute(child, "Action");
            buildParameterList(child, m_executionParameters);
        }
    });
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::fromXMLElement(): finished...");
}

void WKTemplateData::buildParameterList(const DOMElement* element, ParameterMap& parameters) {
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterList: entered");
    forEachChildElement(element, "Param", [&parameters](const DOMElement* param) {
        std::string name = WKXMLUtils::getAttribute(param, "Name");
        logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterList: param name=%s",
                   name.c_str());
        WKTemplateParameter parameter;
        parameter.fromXMLElement(param);
        parameters[name] = parameter;
    });
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterList: finished");
}

void WKTemplateData::toXMLElement(DOMElement* element) const {
    WKXMLDOMSink sink(element);
    write(sink);
}

void WKTemplateData::write(WKXMLSink& sink) const {
    sink.attribute("TemplateName", m_templateName);
    sink.attribute("Version", m_version);
    sink.start("Submission");
    writeParameters(m_submissionParameters, sink);
    sink.end();
    sink.start("Execution");
    sink.attribute("Type", m_type);
    sink.attribute("Action", m_action);
    writeParameters(m_executionParameters, sink);
    sink.end();
}

void WKTemplateData::writeParameters(const ParameterMap& parameters, WKXMLSink& sink) {
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterElement: entered");
    for (const auto& entry : parameters) {
        logMessage(__FILE__, LOG_DEBUG2,
                   "WKTemplateData::buildParameterElement: creating param...");
        sink.start("Param");
        entry.second.write(sink);
        sink.end();
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterElement: finished");
}

bool WKTemplateData::getSubmissionParameter(const std::string& name,
                                            WKTemplateParameter& parameter) const {
    auto it = m_submissionParameters.find(name);
    if (it == m_submissionParameters.end()) {
        return false;
    }
    parameter = it->second;
    return true;
}

bool WKTemplateData::getExecutionParameter(const std::string& name,
                                           WKTemplateParameter& parameter) const {
    auto it = m_executionParameters.find(name);
    if (it == m_executionParameters.end()) {
        return false;
    }
    parameter = it->second;
    return true;
}

WKArchive& operator<<(WKArchive& ar, const WKTemplateData& data) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKTemplateData&: entered");
    ar << "<WKTemplateData>";
    ar << data.m_templateName << data.m_version << data.m_type << data.m_action;
    ar << data.m_submissionParameters;
    ar << data.m_executionParameters;
    ar << "</WKTemplateData>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<WKTemplateData&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKTemplateData& data) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKTemplateData&: entered");
    if (!ar.verifyNextString("<WKTemplateData>")) {
        ar.failContainerTag(6081, "WKArchive>>WKTemplateDataPtr&: Begin not found, exited");
    }
    ar >> data.m_templateName >> data.m_version >> data.m_type >> data.m_action;
    ar >> data.m_submissionParameters;
    ar >> data.m_executionParameters;
    if (!ar.verifyNextString("</WKTemplateData>")) {
        ar.failContainerTag(6082, "WKArchive>>WKTemplateData&: failed to verify sentinal, exited");
    }
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive>>WKTemplateData&: Finished");
    return ar;
}
