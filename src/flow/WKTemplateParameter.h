#pragma once

#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "common/Referable.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKArchive;
class WKXMLSink;

// One parameter of a job's submission template as the user filled it in: its
// name, the label shown for it and the values entered, in order (a parameter
// may repeat). A plain value inside the template data of a job.
class WKTemplateParameter : public Referable {
  public:
    WKTemplateParameter() = default;
    WKTemplateParameter(const WKTemplateParameter& other);
    WKTemplateParameter& operator=(const WKTemplateParameter& other);
    virtual ~WKTemplateParameter() = default;

    // Reads a "Param" element: one "Input" attribute, or "Repeat" children
    // when that attribute is empty.
    void fromXMLElement(const XERCES_CPP_NAMESPACE::DOMElement* element);
    // Writes itself into a "Param" element the caller created.
    void toXMLElement(XERCES_CPP_NAMESPACE::DOMElement* element) const;
    // The same into the element the sink has open.
    void write(WKXMLSink& sink) const;

    // "name=input1,input2".
    std::string getNameValuePair() const;

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& getCaption() const { return m_caption; }
    void setCaption(const std::string& caption) { m_caption = caption; }
    const std::vector<std::string>& getInputs() const { return m_inputs; }
    std::vector<std::string>& getInputs() { return m_inputs; }

    bool operator==(const WKTemplateParameter& other) const;

    friend WKArchive& operator<<(WKArchive& ar, const WKTemplateParameter& parameter);
    friend WKArchive& operator>>(WKArchive& ar, WKTemplateParameter& parameter);

  private:
    std::string m_name;
    std::string m_caption;
    std::vector<std::string> m_inputs;
};

using WKTemplateParameterPtr = Ref<WKTemplateParameter>;

// Throws WKStorageException 6083 or 6084 for a broken record.
WKArchive& operator<<(WKArchive& ar, const WKTemplateParameter& parameter);
WKArchive& operator>>(WKArchive& ar, WKTemplateParameter& parameter);
WKArchive& operator<<(WKArchive& ar, const WKTemplateParameterPtr& parameter);
// Binds a new parameter to the handle before reading into it.
WKArchive& operator>>(WKArchive& ar, WKTemplateParameterPtr& parameter);
