#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

#include "daemon/WKOutputStream.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// Turns a DOM document into UTF-8 XML text and hands it to a stream in one write.
// No declaration, no line breaks; text and attribute values are escaped so the
// answer is always well-formed. The text is made here rather than through the
// library's formatter, which costs more than the rest of a small request: the
// escapes are the formatter's (text: & < > and carriage return; attributes:
// & < " tab, line feed and carriage return).
class WKXMLSerializer {
  public:
    enum class Escapes { None, Text, Attribute };

    explicit WKXMLSerializer(WKOutputStream* stream) : m_stream(stream) {}
    virtual ~WKXMLSerializer() = default;

    // The trailer (an answer's closing CR LF CR LF) goes out in the same write.
    void serialize(const xercesc::DOMDocument* document, const char* trailer = "");

    // Appends the node and what it holds as serialize writes them.
    static void writeNode(std::string& out, const xercesc::DOMNode* node);
    // Appends a text of the daemon's (UTF-8) as serialize writes the same
    // text once it has been a node's name or value: cut at a NUL, and
    // turned into the library's 16-bit form and back where it is not plain
    // ASCII, so that both ways give the same bytes.
    static void appendText(std::string& out, const std::string& text, Escapes escapes);
    // Whether appendText would append the text as it is.
    static bool isPlain(const std::string& text, Escapes escapes);
    // Appends the text as a character data section, as serialize writes a
    // section made of it.
    static void appendCdata(std::string& out, const std::string& text);

  private:
    WKOutputStream* m_stream;
};
