#include "daemon/WKXMLParser.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <vector>

#include "common/Mutex.h"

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

// The idle parsers of the process. Never destroyed, like the parsers in it: a
// worker may finish its request while the process exits.
struct IdleParsers {
    // Room for all of them from the start: returning a parser never allocates.
    IdleParsers() { parsers.reserve(WKXMLParser::kMaxIdle); }
    Mutex lock;
    std::vector<WKXMLParser*> parsers;
};

IdleParsers& idleParsers() {
    static IdleParsers* idle = new IdleParsers;
    return *idle;
}
}  // namespace

WKXMLParserGuards::WKXMLParserGuards()
    : WKXMLParserGuards(std::make_unique<NoExternalEntities>()) {}

WKXMLParserGuards::WKXMLParserGuards(std::unique_ptr<EntityResolver> ownResolver)
    : resolver(std::move(ownResolver)), security(std::make_unique<SecurityManager>()) {
    security->setEntityExpansionLimit(WKXMLParser::kEntityExpansionLimit);
}

WKXMLParser::WKXMLParser(std::unique_ptr<EntityResolver> resolver)
    : WKXMLParserGuards(std::move(resolver)) {
    configure(true);
}

WKXMLParser::WKXMLParser() {
    configure(false);
}

void WKXMLParser::configure(bool loadExternalDTD) {
    setValidationScheme(XercesDOMParser::Val_Never);
    setDoNamespaces(false);
    setDoSchema(false);
    setLoadExternalDTD(loadExternalDTD);
    setDisableDefaultEntityResolution(true);
    setEntityResolver(resolver.get());
    setSecurityManager(security.get());
}

WKXMLParser::Lease::Lease() {
    IdleParsers& idle = idleParsers();
    {
        MutexGuard guard(idle.lock);
        if (!idle.parsers.empty()) {
            m_parser.reset(idle.parsers.back());
            idle.parsers.pop_back();
        }
    }
    if (!m_parser) {
        m_parser = std::make_unique<WKXMLParser>();
    }
}

WKXMLParser::Lease::~Lease() {
    try {
        // What one request parsed never reaches the next.
        m_parser->resetDocumentPool();
    } catch (...) {
        return;
    }
    IdleParsers& idle = idleParsers();
    MutexGuard guard(idle.lock);
    if (idle.parsers.size() < kMaxIdle) {
        idle.parsers.push_back(m_parser.release());
    }
}
