#include "daemon/WKXMLParser.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>

#include <stdexcept>
#include <vector>

#include "common/Mutex.h"
#include "common/WKXMLText.h"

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
    : WKXMLParserGuards(std::move(resolver)), m_takesDocumentType(true) {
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

void WKXMLParser::refuse(const std::string& reason) {
    m_refusal = reason;
    // A fatal error of the scanner's own kind: it unwinds the scan as any
    // error in the document does, and reaches the error handler with its
    // line and column.
    WKXMLText text(reason);
    getScanner()->emitError(XMLErrs::XMLException_Fatal, text.get());
    // Only reached when the scanner was told to go on after fatal errors.
    throw std::runtime_error(reason);
}

void WKXMLParser::startDocument() {
    m_depth = 0;
    m_refusal.clear();
    XercesDOMParser::startDocument();
}

void WKXMLParser::doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId,
                              const XMLCh* const systemId, const bool hasIntSubset,
                              const bool hasExtSubset) {
    // Declarations from a client could define entities whose expansion costs
    // minutes; a request needs no document type at all.
    if (!m_takesDocumentType) {
        refuse("A document type declaration is not accepted in a request.");
    }
    if (hasIntSubset) {
        refuse(
            "A document type with declarations of its own (an internal subset) is not "
            "accepted.");
    }
    XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
}

void WKXMLParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                               const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                               const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
    // An empty element gets no end call, and nests nothing.
    if (!isEmpty && ++m_depth > kMaxDepth) {
        refuse("The elements are nested deeper than " + std::to_string(kMaxDepth) + " levels.");
    }
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty,
                                  isRoot);
}

void WKXMLParser::endElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                             const bool isRoot, const XMLCh* const elemPrefix) {
    if (m_depth > 0) {
        --m_depth;
    }
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

WKXMLParser::Lease::Lease(size_t documentBytes) : m_own(documentBytes >= kLargeDocument) {
    IdleParsers& idle = idleParsers();
    if (!m_own) {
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
    if (m_own) {
        return;
    }
    try {
        // What one request parsed never reaches the next, nor why it was
        // refused (a body that ends before it starts sets no reason).
        m_parser->resetDocumentPool();
        m_parser->m_refusal.clear();
    } catch (...) {
        return;
    }
    IdleParsers& idle = idleParsers();
    MutexGuard guard(idle.lock);
    if (idle.parsers.size() < kMaxIdle) {
        idle.parsers.push_back(m_parser.release());
    }
}
