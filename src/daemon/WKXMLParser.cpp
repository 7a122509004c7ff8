#include "daemon/WKXMLParser.h"

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace xercesc;

namespace {
// Answers every external entity or DTD with an empty document.
class NoExternalEntities final : public EntityResolver {
  public:
    InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
        static const XMLByte kNothing[] = {0};
        return new MemBufInputSource(kNothing, 0, "none");
    }
};
}  // namespace

WKXMLParserGuards::WKXMLParserGuards()
    : resolver(std::make_unique<NoExternalEntities>()),
      security(std::make_unique<SecurityManager>()) {
    security->setEntityExpansionLimit(WKXMLParser::kEntityExpansionLimit);
}

WKXMLParser::WKXMLParser() {
    setValidationScheme(XercesDOMParser::Val_Never);
    setDoNamespaces(false);
    setDoSchema(false);
    setLoadExternalDTD(false);
    setDisableDefaultEntityResolution(true);
    setEntityResolver(resolver.get());
    setSecurityManager(security.get());
}
