#pragma once

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKFlowVersion;

// Writes one flow version into an element its caller made: for lists of
// versions, and for the "flowVersion" of definitions and summary records.
class WKXMLFlowVersionSerializer {
  public:
    explicit WKXMLFlowVersionSerializer(xercesc::DOMElement* target) : m_target(target) {}
    virtual ~WKXMLFlowVersionSerializer() = default;

    // Appends "version", "submissionUser", "submissionTime" (not for a
    // negative time) and "comments" (only when there is one).
    virtual void serialize(const WKFlowVersion& version);

  private:
    xercesc::DOMElement* m_target;
};
