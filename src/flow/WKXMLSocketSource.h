#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "flow/WKXMLSource.h"

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
XERCES_CPP_NAMESPACE_END

// A flow definition document read from an input source of the XML library
// that the caller owns (a request stream, for example).
class WKXMLSocketSource final : public WKXMLSource {
  public:
    explicit WKXMLSocketSource(const XERCES_CPP_NAMESPACE::InputSource* source)
        : m_source(source) {}
    ~WKXMLSocketSource() override = default;

    void CreateFlow(const std::string& bufferId, Ref<WKFlow>& flow) override;

  private:
    const XERCES_CPP_NAMESPACE::InputSource* m_source;
};
