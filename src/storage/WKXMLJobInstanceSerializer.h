#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>

#include "common/Ref.h"
#include "daemon/WKXMLSink.h"
#include "instance/WKJobInstance.h"
#include "storage/WKJobInstanceSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// Writes the state of one job instance of a flow instance: its batch job id,
// names, owner, state, times, usage, flags, options and data, one value
// element each, in the order clients read them.
class WKXMLJobInstanceSerializer final : public WKJobInstanceSerializer {
  public:
    explicit WKXMLJobInstanceSerializer(xercesc::DOMElement* target);
    // Writes into the element the sink has open.
    explicit WKXMLJobInstanceSerializer(WKXMLSink& sink) : m_sink(sink) {}
    ~WKXMLJobInstanceSerializer() override;

    // An empty reference, or a job instance without its job definition, is
    // logged and refused with WKCommonException 2 before anything is written.
    void serialize(const Ref<WKJobInstance>& instance) override;

  private:
    std::unique_ptr<WKXMLSink> m_ownSink;
    WKXMLSink& m_sink;
    // Kept between the jobs one serializer writes: their texts reuse its room.
    WKJobInstance::ReportFields m_fields;
};
