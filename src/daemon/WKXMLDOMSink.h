#pragma once

#include <vector>

#include "daemon/WKXMLSink.h"

// Builds the elements under an element of a document. Each element is put
// into its parent when it ends, so a writer that fails half-way leaves
// nothing of the element it was writing.
class WKXMLDOMSink final : public WKXMLSink {
  public:
    explicit WKXMLDOMSink(xercesc::DOMElement* target) : m_open{target} {}

    using WKXMLSink::value;
    void start(const char* name) override;
    void attribute(const char* name, const std::string& value) override;
    void end() override;
    void value(const char* name, const std::string& text) override;
    void cdata(const std::string& text) override;
    void element(xercesc::DOMElement* made) override;
    xercesc::DOMDocument* document() override;

  private:
    // The target first, then each element started and not yet ended.
    std::vector<xercesc::DOMElement*> m_open;
};
