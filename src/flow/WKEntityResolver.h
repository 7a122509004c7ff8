#pragma once

#include <xercesc/sax/EntityResolver.hpp>

// Resolves the document type of flow definition documents. A system id that
// names "TaskweaveDef30.dtd" reads the installation's own file; every other
// external entity or document type reads as empty input, so a document can
// never make the daemon open a file or address of its choosing.
class WKEntityResolver final : public xercesc::EntityResolver {
  public:
    static constexpr const char* kDtdName = "TaskweaveDef30.dtd";

    WKEntityResolver() = default;
    ~WKEntityResolver() override = default;

    xercesc::InputSource* resolveEntity(const XMLCh* const publicId,
                                        const XMLCh* const systemId) override;
};
