#pragma once

#include <sys/uio.h>

#include <atomic>
#include <string>

#include "daemon/WKOutputStream.h"

// The answer on a connection: the status line goes out lazily at the first write
// (or at the end); the body is sent at once, or held and sent in one piece under
// QN_SEND_ONCE, or enciphered as one channel text under QN_ENCRYPTION.
class WKSocketOutputStream final : public WKOutputStream {
  public:
    explicit WKSocketOutputStream(int socket);
    ~WKSocketOutputStream() override;
    WKSocketOutputStream(const WKSocketOutputStream&) = delete;
    WKSocketOutputStream& operator=(const WKSocketOutputStream&) = delete;

    WKOutputStream& write(const std::string& text) override;
    void setMode(int mode) override { m_mode = static_cast<char>(mode); }

    void setStatus(int status) { m_status = status; }
    // Why a request was refused without an answer: sent as the header field
    // "QN-Refusal", one line, so that a client can say more than the status.
    void setReason(const std::string& reason);
    int getStatus() const { return m_status; }
    std::string getStatusText() const;
    // The status line, the version line and the empty line.
    std::string headerText() const;
    void sendHeader();
    // The length when every byte went out, else 0.
    size_t send_fix(int fd, const char* bytes, size_t length);
    // The same for pieces that leave one after the other, as one text would.
    size_t sendPieces(int fd, const iovec* pieces, size_t count);

    // How long one send may wait for the socket to become writable.
    static constexpr int kSendTimeoutSeconds = 10;

  private:
    // Waits until the socket takes bytes again; false after the time-out or on error.
    static bool waitWritable(int fd);
    // One send of the text; a failure leaves the stream unusable.
    void sendText(const std::string& text);

    int m_socket;
    bool m_headerSent = false;
    char m_mode = 1;
    // A response whose status nobody set (a failure the connection task does not
    // map) answers 407, the status of a request that ended in an exception.
    int m_status = 407;
    std::string m_reason;
    std::string m_buffer;
    bool m_sendOnce = false;
    bool m_usable = true;
};
