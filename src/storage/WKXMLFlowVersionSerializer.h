#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>

#include "daemon/WKXMLSink.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKFlowVersion;

// Writes one flow version into an element its caller made, or into the
// element a sink has open: for lists of versions, and for the "flowVersion"
// of definitions and summary records.
class WKXMLFlowVersionSerializer {
  public:
    explicit WKXMLFlowVersionSerializer(xercesc::DOMElement* target);
    explicit WKXMLFlowVersionSerializer(WKXMLSink& sink) : m_sink(sink) {}
    virtual ~WKXMLFlowVersionSerializer();

    // Appends "version", "submissionUser", "submissionTime" (not for a
    // negative time) and "comments" (only when there is one).
    virtual void serialize(const WKFlowVersion& version);

  private:
    std::unique_ptr<WKXMLSink> m_ownSink;
    WKXMLSink& m_sink;
};
