#pragma once

#include <memory>
#include <string>

#include "common/Referable.h"
#include "daemon/WKSocketOutputStream.h"

// The answer object of one connection. Releasing it sends what is pending,
// reads away input the client sent beyond its request and closes the socket.
class WKResponseImpl : public Referable {
  public:
    explicit WKResponseImpl(int socket);
    virtual ~WKResponseImpl();
    WKResponseImpl(const WKResponseImpl&) = delete;
    WKResponseImpl& operator=(const WKResponseImpl&) = delete;

    WKSocketOutputStream* getOutputStream() { return m_stream.get(); }
    void setStatus(int status) { m_stream->setStatus(status); }
    void setReason(const std::string& reason) { m_stream->setReason(reason); }

  private:
    int m_socket;
    std::unique_ptr<WKSocketOutputStream> m_stream;
};
