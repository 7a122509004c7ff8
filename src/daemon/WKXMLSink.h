#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKDateTime;

// Where an answer's writers put what they write: into a document (the DOM
// form the tests read) or straight into the answer's text. Both give the same
// bytes once written out. Elements nest: start opens one inside the open one,
// end closes it; attributes go on the element just started, before anything
// is put into it. Pieces that other writers still make as elements are made in
// document() and handed over whole.
class WKXMLSink {
  public:
    virtual ~WKXMLSink() = default;

    virtual void start(const char* name) = 0;
    virtual void attribute(const char* name, const std::string& value) = 0;
    virtual void end() = 0;
    // An element holding the text: both tags even for an empty text.
    virtual void value(const char* name, const std::string& text) = 0;
    // A character data section inside the open element, even an empty one.
    virtual void cdata(const std::string& text) = 0;
    // Takes over an element made in document() and puts it inside the open one.
    virtual void element(xercesc::DOMElement* made) = 0;
    // The document in which such pieces are made.
    virtual xercesc::DOMDocument* document() = 0;
    // Room for about that many more bytes, where the sink writes text: a
    // large report grows its answer once instead of step by step.
    virtual void reserve(size_t bytes) { (void)bytes; }
    // Where the sink writes text: that text, with the start tag of the open
    // element finished, so that a writer may take what it writes next from
    // it, or put a text it wrote before into it in place of writing it again.
    // Null where the sink makes a document.
    virtual std::string* writtenText() { return nullptr; }

    // The values as the answer's parameters write them.
    void value(const char* name, const char* text);
    void value(const char* name, int number);
    void value(const char* name, long number);
    void value(const char* name, double number);
    void value(const char* name, bool flag);
    // A child "time" holding the date's text; nothing for negative epoch seconds.
    void value(const char* name, const WKDateTime& time);

  private:
    // The text of the time written last: the jobs of a report mostly start
    // and end within the same few seconds, and the text of a time costs a
    // time zone conversion.
    static constexpr int kTimeFields = 7;
    int m_lastTimeFields[kTimeFields] = {};
    bool m_lastTimeSet = false;
    // Whether that time is written at all (not before the epoch).
    bool m_lastTimeWritten = false;
    std::string m_lastTimeText;
};
