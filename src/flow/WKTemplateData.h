#pragma once

#include <map>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "common/Referable.h"
#include "flow/WKTemplateParameter.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKArchive;
class WKXMLSink;

// The submission template a job was defined from: its identity and the values
// the user gave for its submission and execution parameters. It travels with
// the job everywhere; the execution agents read parameter values by name.
class WKTemplateData : public Referable {
  public:
    using ParameterMap = std::map<std::string, WKTemplateParameter>;

    WKTemplateData() = default;
    WKTemplateData(const WKTemplateData& other);
    WKTemplateData& operator=(const WKTemplateData& other);
    virtual ~WKTemplateData() = default;

    // Reads a "TemplateData" element; entries join those already held.
    void fromXMLElement(const XERCES_CPP_NAMESPACE::DOMElement* element);
    // Fills a "TemplateData" element that the caller created and appends.
    void toXMLElement(XERCES_CPP_NAMESPACE::DOMElement* element) const;
    // The same into the element the sink has open.
    void write(WKXMLSink& sink) const;
    static void buildParameterList(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                   ParameterMap& parameters);
    // One "Param" per parameter into the element the sink has open.
    static void writeParameters(const ParameterMap& parameters, WKXMLSink& sink);

    // A job without a template has no template name.
    bool isEmpty() const { return m_templateName.empty(); }

    // Copies the parameter of that name; false and the argument untouched when
    // there is none.
    bool getSubmissionParameter(const std::string& name, WKTemplateParameter& parameter) const;
    bool getExecutionParameter(const std::string& name, WKTemplateParameter& parameter) const;

    const std::string& getTemplateName() const { return m_templateName; }
    void setTemplateName(const std::string& name) { m_templateName = name; }
    const std::string& getVersion() const { return m_version; }
    void setVersion(const std::string& version) { m_version = version; }
    const std::string& getType() const { return m_type; }
    void setType(const std::string& type) { m_type = type; }
    const std::string& getAction() const { return m_action; }
    void setAction(const std::string& action) { m_action = action; }
    ParameterMap& getSubmissionParameters() { return m_submissionParameters; }
    const ParameterMap& getSubmissionParameters() const { return m_submissionParameters; }
    ParameterMap& getExecutionParameters() { return m_executionParameters; }
    const ParameterMap& getExecutionParameters() const { return m_executionParameters; }

    bool operator==(const WKTemplateData& other) const;

    friend WKArchive& operator<<(WKArchive& ar, const WKTemplateData& data);
    friend WKArchive& operator>>(WKArchive& ar, WKTemplateData& data);

  private:
    std::string m_templateName;
    std::string m_version;
    std::string m_type;
    std::string m_action;
    ParameterMap m_submissionParameters;
    ParameterMap m_executionParameters;
};

using WKTemplateDataPtr = Ref<WKTemplateData>;

// Throws WKStorageException 6081 or 6082 for a broken record.
WKArchive& operator<<(WKArchive& ar, const WKTemplateData& data);
WKArchive& operator>>(WKArchive& ar, WKTemplateData& data);
