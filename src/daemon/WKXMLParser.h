#pragma once

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <memory>

// What the parser points at must outlive it, so it sits in a base built before
// the parser and destroyed after it.
struct WKXMLParserGuards {
    WKXMLParserGuards();
    explicit WKXMLParserGuards(std::unique_ptr<xercesc::EntityResolver> ownResolver);
    std::unique_ptr<xercesc::EntityResolver> resolver;
    std::unique_ptr<xercesc::SecurityManager> security;
};

// A DOM parser for documents that come from outside the daemon: no DTD or
// external entity is ever loaded, and entity expansion is bounded, so a body
// cannot make the daemon read a file, fetch a URL or blow up its memory.
class WKXMLParser final : private WKXMLParserGuards, public xercesc::XercesDOMParser {
  public:
    WKXMLParser();
    // For documents whose document type file the daemon supplies itself: the
    // external document type is loaded, but only through the given resolver,
    // which decides what every external entity or DTD reads as; the library
    // never resolves one on its own.
    explicit WKXMLParser(std::unique_ptr<xercesc::EntityResolver> resolver);
    ~WKXMLParser() override = default;

    // A parser for one document, taken from the idle ones of the process or made
    // afresh: making one costs more than parsing a request. When the lease ends,
    // the documents it parsed are released and the parser becomes idle again.
    class Lease final {
      public:
        Lease();
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        WKXMLParser& operator*() const { return *m_parser; }
        WKXMLParser* operator->() const { return m_parser.get(); }

      private:
        std::unique_ptr<WKXMLParser> m_parser;
    };

    static constexpr unsigned kEntityExpansionLimit = 1000;
    // Idle parsers kept beyond this many are deleted.
    static constexpr size_t kMaxIdle = 32;

  private:
    void configure(bool loadExternalDTD);
};
