#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

// The 16-bit form of a UTF-8 text for the length of a scope, so that a text
// handed to the XML library is released however the scope ends.
class WKXMLText final {
  public:
    explicit WKXMLText(const std::string& text);
    // A null text gives a null 16-bit text.
    explicit WKXMLText(const char* text);

    const XMLCh* get() const { return m_text.get(); }

  private:
    std::unique_ptr<XMLCh[]> m_text;
};
