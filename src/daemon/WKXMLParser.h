#pragma once

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstddef>
#include <memory>
#include <string>

// What the parser points at must outlive it, so it sits in a base built before
// the parser and destroyed after it.
struct WKXMLParserGuards {
    WKXMLParserGuards();
    explicit WKXMLParserGuards(std::unique_ptr<xercesc::EntityResolver> ownResolver);
    std::unique_ptr<xercesc::EntityResolver> resolver;
    std::unique_ptr<xercesc::SecurityManager> security;
};

// A DOM parser for documents that come from outside the daemon. A request
// body may carry no document type at all; no DTD or external entity is ever
// loaded, so a body cannot make the daemon read a file or fetch a URL, nor
// declare entities that blow up its time or memory. Elements nest at most
// kMaxDepth deep. A refused document ends the parse with a fatal error whose
// text says why (also kept in refusal()).
class WKXMLParser final : private WKXMLParserGuards, public xercesc::XercesDOMParser {
  public:
    WKXMLParser();
    // For documents whose document type file the daemon supplies itself: a
    // document type that names it is taken, but none with declarations of its
    // own (an internal subset), and the external document type is loaded only
    // through the given resolver, which decides what every external entity or
    // DTD reads as; the library never resolves one on its own.
    explicit WKXMLParser(std::unique_ptr<xercesc::EntityResolver> resolver);
    ~WKXMLParser() override = default;

    // Why the last document was refused; empty when it was not.
    const std::string& refusal() const { return m_refusal; }

    // The XML library calls these while it scans a document.
    void startDocument() override;
    void doctypeDecl(const xercesc::DTDElementDecl& elemDecl, const XMLCh* const publicId,
                     const XMLCh* const systemId, const bool hasIntSubset,
                     const bool hasExtSubset) override;
    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                    const bool isRoot, const XMLCh* const elemPrefix) override;

    // A parser for one document, taken from the idle ones of the process or made
    // afresh: making one costs more than parsing a request. When the lease ends,
    // the documents it parsed are released and the parser becomes idle again.
    // A document of kLargeDocument bytes or more gets a parser of its own,
    // deleted with the lease: a parser's buffers grow to what it parsed, and an
    // idle one would keep a multiple of the largest request for good.
    class Lease final {
      public:
        explicit Lease(size_t documentBytes = 0);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        WKXMLParser& operator*() const { return *m_parser; }
        WKXMLParser* operator->() const { return m_parser.get(); }

      private:
        std::unique_ptr<WKXMLParser> m_parser;
        bool m_own = false;
    };
    static constexpr size_t kLargeDocument = 1024 * 1024;

    static constexpr unsigned kEntityExpansionLimit = 1000;
    // Nothing the daemon reads nests a tenth as deep; the readers of the
    // documents walk them recursively.
    static constexpr unsigned kMaxDepth = 128;
    // Idle parsers kept beyond this many are deleted.
    static constexpr size_t kMaxIdle = 32;

  private:
    void configure(bool loadExternalDTD);
    // Ends the parse with a fatal error of the library carrying the reason.
    [[noreturn]] void refuse(const std::string& reason);

    // Whether a document type without declarations of its own is taken.
    bool m_takesDocumentType = false;
    unsigned m_depth = 0;
    std::string m_refusal;
};
