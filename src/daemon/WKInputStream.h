#pragma once

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <string>

#include "common/Referable.h"

// The body of one request as the XML parser's input source: exactly the
// announced number of bytes, deciphered first when channel encryption is on.
class WKInputStream final : public xercesc::InputSource, public Referable {
  public:
    // bodyStart: the body's bytes that arrived with the header, delivered before
    // anything is read from the socket. mayWait false: the client's time is up,
    // and the socket is not waited for beyond those bytes.
    WKInputStream(int socket, int contentLength, std::string bodyStart = std::string(),
                  bool mayWait = true);
    ~WKInputStream() override = default;

    // The first stream takes the body's start; a body can be read once.
    xercesc::BinInputStream* makeStream() const override;

    int getContentLength() const { return m_contentLength; }

  private:
    int m_socket;
    int m_contentLength;
    mutable std::string m_bodyStart;
    bool m_mayWait;
};

// One parse's byte stream over the connection.
class WKBinInputStream final : public xercesc::BinInputStream {
  public:
    WKBinInputStream(int socket, int contentLength, std::string bodyStart = std::string(),
                     bool mayWait = true);
    ~WKBinInputStream() override = default;

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* buffer, XMLSize_t maxToRead) override;
    const XMLCh* getContentType() const override { return nullptr; }

    std::string readNextBlock();

    // How long one read of the body may wait for the client, in seconds. A client
    // that announces more than it sends must not hold a service thread forever.
    // QN_REQUEST_BODY_TIMEOUT, or the default when it is missing, not a number or
    // not above 0.
    static int readTimeoutSetting();

  private:
    // Waits until the socket is readable; false after the time-out or on error.
    bool waitReadable() const;
    // One read from the socket of at most the count, waiting when nothing has
    // arrived; 0 at the end of the body (end of file, failure, time-out).
    size_t readSocket(char* buffer, size_t count);

    int m_fd;
    int m_length;
    int m_readTimeoutSeconds;
    std::string m_deciphered;
    XMLSize_t m_position = 0;
    std::string m_start;
    size_t m_startUsed = 0;
    bool m_mayWait;
};
