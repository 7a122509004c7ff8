#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class XMLTranscoder;
XERCES_CPP_NAMESPACE_END

// The daemon keeps its texts in UTF-8 while the XML library speaks 16-bit
// characters; one UTF-8 transcoder of the library serves the whole process in
// both directions. It lives from init at start-up (after the XML library is
// initialised) to cleanup at shutdown; every conversion outside that span throws.
// The library transcoder is shared by all threads without a lock: each
// conversion uses only its own buffers.
class WKXMLTranscoder final {
  public:
    // Throws WKCommonException 2 when the library offers no UTF-8 transcoder.
    static void init();
    // Throws WKCommonException 2 when init has not run.
    static WKXMLTranscoder* getXMLTranscoder();
    static void cleanup();

    // The 16-bit form of a UTF-8 text, ending with a 0 character; null for null.
    // Malformed UTF-8 raises the XML library's exception.
    [[nodiscard]] std::unique_ptr<XMLCh[]> transcode(const char* text) const;
    // The UTF-8 form of a 16-bit text; empty for null. A character that UTF-8
    // cannot carry raises the XML library's exception.
    static std::string toString(const XMLCh* text);

    ~WKXMLTranscoder();
    WKXMLTranscoder(const WKXMLTranscoder&) = delete;
    WKXMLTranscoder& operator=(const WKXMLTranscoder&) = delete;

  private:
    explicit WKXMLTranscoder(XERCES_CPP_NAMESPACE::XMLTranscoder* transcoder);

    std::unique_ptr<XERCES_CPP_NAMESPACE::XMLTranscoder> m_transcoder;
};
