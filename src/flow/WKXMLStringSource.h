#pragma once

#include <string>

#include "flow/WKXMLSource.h"

// A flow definition document held in memory by the caller: the text of a
// submit request. The text must outlive every CreateFlow call.
class WKXMLStringSource final : public WKXMLSource {
  public:
    explicit WKXMLStringSource(const std::string* text) : m_text(text) {}
    ~WKXMLStringSource() override = default;

    void CreateFlow(const std::string& bufferId, Ref<WKFlow>& flow) override;

  private:
    const std::string* m_text;
};
