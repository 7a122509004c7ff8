#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include "daemon/WKOutputStream.h"

// Turns a DOM document into UTF-8 XML text and hands it to a stream in one write.
// No declaration, no line breaks; text and attribute values are escaped so the
// answer is always well-formed.
class WKXMLSerializer {
  public:
    explicit WKXMLSerializer(WKOutputStream* stream) : m_stream(stream) {}
    virtual ~WKXMLSerializer() = default;

    void serialize(const xercesc::DOMDocument* document);

  private:
    void writeNode(xercesc::XMLFormatter& out, const xercesc::DOMNode* node);

    WKOutputStream* m_stream;
};
