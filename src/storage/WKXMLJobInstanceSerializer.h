#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "storage/WKJobInstanceSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// Writes the state of one job instance of a flow instance: its batch job id,
// names, owner, state, times, usage, flags, options and data, one value
// element each, in the order clients read them.
class WKXMLJobInstanceSerializer final : public WKJobInstanceSerializer {
  public:
    explicit WKXMLJobInstanceSerializer(xercesc::DOMElement* target) : m_target(target) {}
    ~WKXMLJobInstanceSerializer() override = default;

    // An empty reference, or a job instance without its job definition, is
    // logged and refused with WKCommonException 2 before anything is written.
    void serialize(const Ref<WKJobInstance>& instance) override;

  private:
    xercesc::DOMElement* m_target;
};
