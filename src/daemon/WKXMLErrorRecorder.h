#pragma once

#include <xercesc/sax/ErrorHandler.hpp>

#include <string>

// Keeps the first error the XML library reports for a document, with where in
// the document it stands, so that a user is told what to mend and where. It
// throws nothing: the parser stops at the first fatal error anyway and counts it.
class WKXMLErrorRecorder final : public xercesc::ErrorHandler {
  public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { record(e); }
    void fatalError(const xercesc::SAXParseException& e) override { record(e); }
    void resetErrors() override { m_recorded = false; }

    bool hasError() const { return m_recorded; }
    // "Line 3, column 14:", the position of the first error in the document.
    std::string position() const;
    // The library's own text of the first error.
    const std::string& text() const { return m_text; }

    // The position and text of an error the library raised instead of reporting it.
    void record(const xercesc::SAXParseException& e);

  private:
    bool m_recorded = false;
    unsigned long long m_line = 0;
    unsigned long long m_column = 0;
    std::string m_text;
};
