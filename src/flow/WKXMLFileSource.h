#pragma once

#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "flow/WKXMLSource.h"

// A flow definition document in a local file. The path's bytes are widened one
// by one, so a path with bytes above 127 names the file only where the file
// system uses the same single-byte code page.
class WKXMLFileSource final : public WKXMLSource {
  public:
    explicit WKXMLFileSource(const std::string& path);
    ~WKXMLFileSource() override = default;

    void CreateFlow(const std::string& bufferId, Ref<WKFlow>& flow) override;

  private:
    std::basic_string<XMLCh> m_path;
};
