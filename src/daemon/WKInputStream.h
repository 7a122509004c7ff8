#pragma once

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <string>

#include "common/Referable.h"

// The body of one request as the XML parser's input source: exactly the
// announced number of bytes, deciphered first when channel encryption is on.
class WKInputStream final : public xercesc::InputSource, public Referable {
  public:
    WKInputStream(int socket, int contentLength);
    ~WKInputStream() override = default;

    xercesc::BinInputStream* makeStream() const override;

    int getContentLength() const { return m_contentLength; }

  private:
    int m_socket;
    int m_contentLength;
};

// One parse's byte stream over the connection.
class WKBinInputStream final : public xercesc::BinInputStream {
  public:
    WKBinInputStream(int socket, int contentLength);
    ~WKBinInputStream() override = default;

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* buffer, XMLSize_t maxToRead) override;
    const XMLCh* getContentType() const override { return nullptr; }

    std::string readNextBlock();

    // How long one read of the body may wait for the client, in seconds. A client
    // that announces more than it sends must not hold a service thread forever.
    static constexpr int kReadTimeoutSeconds = 60;

  private:
    // Waits until the socket is readable; false after the time-out or on error.
    bool waitReadable() const;

    int m_fd;
    int m_length;
    std::string m_deciphered;
    XMLSize_t m_position = 0;
};
