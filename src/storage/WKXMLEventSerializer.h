#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>

#include "daemon/WKXMLSink.h"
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
    WKXMLEventSerializer(xercesc::DOMElement* target, double clientVersion);
    // Writes into the element the sink has open.
    WKXMLEventSerializer(WKXMLSink& sink, double clientVersion)
        : m_sink(sink), m_clientVersion(clientVersion) {}
    ~WKXMLEventSerializer() override;

    // An event without a definition is refused (WKCommonException 2) before
    // anything is appended.
    void serialize(const Ref<WKEvent>& event) override;

  private:
    std::unique_ptr<WKXMLSink> m_ownSink;
    WKXMLSink& m_sink;
    double m_clientVersion = 0;
};
