#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daemon/WKXMLSink.h"

// Writes straight into a text, byte for byte what the answer's serializer
// writes for the same elements made as a document: an element with nothing in
// it closes as "<name/>", a value element keeps both tags, attributes come in
// the order of their names (the document keeps them so) and a name set twice
// keeps its last value. Pieces handed over
// as elements are written out at once and freed with their scratch document,
// made on first need.
class WKXMLTextSink final : public WKXMLSink {
  public:
    explicit WKXMLTextSink(std::string& out);
    ~WKXMLTextSink() override;
    WKXMLTextSink(const WKXMLTextSink&) = delete;
    WKXMLTextSink& operator=(const WKXMLTextSink&) = delete;

    using WKXMLSink::value;
    void start(const char* name) override;
    void attribute(const char* name, const std::string& value) override;
    void end() override;
    void value(const char* name, const std::string& text) override;
    void cdata(const std::string& text) override;
    void element(xercesc::DOMElement* made) override;
    xercesc::DOMDocument* document() override;
    void reserve(size_t bytes) override;
    std::string* writtenText() override;

  private:
    // Ends the start tag of the open element before something goes into it.
    void enter();
    void writeAttributes();
    // A name as start writes it; `plain` is its length when it is plain
    // ASCII (plainNameLength), else 0.
    void appendName(const char* name, size_t plain);

    std::string& m_out;
    std::vector<std::string> m_open;
    bool m_startTagOpen = false;
    // The attributes of the open start tag: name, then the escaped value.
    std::vector<std::pair<std::string, std::string>> m_attributes;
    xercesc::DOMDocument* m_scratch = nullptr;
};
