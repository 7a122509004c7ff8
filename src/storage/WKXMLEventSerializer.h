#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "storage/WKEventSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// Writes one received trigger or dependency event: its definition as an
// "Event" element (in the form the flow definition writer gives it), then
// the trigger file, the mark of hand completion, the time and the runtime
// information.
class WKXMLEventSerializer final : public WKEventSerializer {
  public:
    // Client version 0.
    explicit WKXMLEventSerializer(xercesc::DOMElement* target) : WKXMLEventSerializer(target, 0) {}
    WKXMLEventSerializer(xercesc::DOMElement* target, double clientVersion)
        : m_target(target), m_clientVersion(clientVersion) {}
    ~WKXMLEventSerializer() override = default;

    // An event without a definition is refused (WKCommonException 2) before
    // anything is appended.
    void serialize(const Ref<WKEvent>& event) override;

  private:
    xercesc::DOMElement* m_target;
    double m_clientVersion = 0;
};
