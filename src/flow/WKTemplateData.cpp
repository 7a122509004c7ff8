#include "flow/WKTemplateData.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKArchive.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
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
    element->setAttribute(WKXMLText("TemplateName").get(), WKXMLText(m_templateName).get());
    element->setAttribute(WKXMLText("Version").get(), WKXMLText(m_version).get());
    DOMDocument* document = element->getOwnerDocument();
    DOMElement* submission = document->createElement(WKXMLText("Submission").get());
    buildParameterElement(m_submissionParameters, submission);
    element->appendChild(submission);
    DOMElement* execution = document->createElement(WKXMLText("Execution").get());
    execution->setAttribute(WKXMLText("Type").get(), WKXMLText(m_type).get());
    execution->setAttribute(WKXMLText("Action").get(), WKXMLText(m_action).get());
    buildParameterElement(m_executionParameters, execution);
    element->appendChild(execution);
}

void WKTemplateData::buildParameterElement(const ParameterMap& parameters, DOMElement* element) {
    logMessage(__FILE__, LOG_DEBUG2, "WKTemplateData::buildParameterElement: entered");
    DOMDocument* document = element->getOwnerDocument();
    for (const auto& entry : parameters) {
        logMessage(__FILE__, LOG_DEBUG2,
                   "WKTemplateData::buildParameterElement: creating param...");
        DOMElement* param = document->createElement(WKXMLText("Param").get());
        entry.second.toXMLElement(param);
        element->appendChild(param);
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
