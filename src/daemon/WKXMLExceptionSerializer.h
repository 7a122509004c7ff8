#pragma once

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKException;

// Writes one error into an element the caller made: its message number,
// severity and catalogue text. Every failed request answers its errors with
// it, before and without the engine, so it lives with the request layer.
class WKXMLExceptionSerializer {
  public:
    explicit WKXMLExceptionSerializer(xercesc::DOMElement* target) : m_target(target) {}
    virtual ~WKXMLExceptionSerializer() = default;

    // Appends "ErrorCode", "Severity" and "ErrorMessage".
    virtual void serialize(const WKException& exception);

  private:
    xercesc::DOMElement* m_target;
};
