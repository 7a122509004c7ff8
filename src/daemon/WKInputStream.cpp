/*
 * Feeds a request body to the XML parser through readBytes, taking first the bytes that arrived
 * with the header and then the socket. With channel encryption on, readNextBlock gathers and
 * deciphers the whole body before the first byte is delivered. m_length holds what is still owed,
 * and setting it to 0 ends the stream for good. A time-out, socket error or failed decryption
 * therefore reaches the parser as an ordinary end of input.
 */
#include "daemon/WKInputStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"

WKInputStream::WKInputStream(int socket, int contentLength, std::string bodyStart, bool mayWait)
    : m_socket(socket),
      m_contentLength(contentLength),
      m_bodyStart(std::move(bodyStart)),
      m_mayWait(mayWait) {}

xercesc::BinInputStream* WKInputStream::makeStream() const {
    return new WKBinInputStream(m_socket, m_contentLength, std::move(m_bodyStart), m_mayWait);
}

WKBinInputStream::WKBinInputStream(int socket, int contentLength, std::string bodyStart,
                                   bool mayWait)
    : m_fd(socket),
      m_length(contentLength),
      m_readTimeoutSeconds(readTimeoutSetting()),
      m_start(std::move(bodyStart)),
      m_mayWait(mayWait) {
    logMessage("WKBinInputStream", 10, "WKBinInputStream::WKBinInputStream: m_fd: %d m_length: %d ",
               m_fd, m_length);
}

int WKBinInputStream::readTimeoutSetting() {
    return WKSettings::QN_REQUEST_BODY_TIMEOUT.value();
}

bool WKBinInputStream::waitReadable() const {
    // Without leave to wait, the result is the same 0 as a time-out. The limit covers one silence,
    // not the whole body, as each wait starts afresh.
    int rc = m_mayWait ? WKUtils::waitReadable(m_fd, m_readTimeoutSeconds * 1000) : 0;
    if (rc == 0) {
        logMessage("WKBinInputStream", 3, "%s: no body data for %d seconds",
                   "WKBinInputStream::readBytes", m_readTimeoutSeconds);
    }
    return rc > 0;
}

size_t WKBinInputStream::readSocket(char* buffer, size_t count) {
    for (;;) {
        // What has arrived is taken at once; only an empty socket is waited for.
        ssize_t n = recv(m_fd, buffer, count, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<size_t>(n);
        }
        if (n == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // These two codes mean the socket is merely empty; after a successful wait the loop tries
        // recv again.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            logMessage("WKBinInputStream", 10, "%s: error reading", "WKBinInputStream::readBytes");
            return 0;
        }
        if (!waitReadable()) {
            return 0;
        }
    }
}

XMLSize_t WKBinInputStream::readBytes(XMLByte* buffer, XMLSize_t maxToRead) {
    if (m_length <= 0) {
        return 0;
    }
    if (WKCrypto::isChannelEncryptionOn()) {
        // Filled by the first call; later calls go on from m_position. With 100 cipher bytes
        // holding 80 of text, m_length is 20 once the text is used up, and the next call copies
        // nothing and clears it.
        if (m_deciphered.empty()) {
            m_deciphered = readNextBlock();
        }
        XMLSize_t copied = 0;
        while (copied < maxToRead && m_position < m_deciphered.size()) {
            buffer[copied++] = static_cast<XMLByte>(m_deciphered[m_position++]);
        }
        m_length -= static_cast<int>(copied);
        if (copied == 0) {
            // Nothing more of the plain text: the rest of the count was cipher overhead.
            m_length = 0;
        }
        return copied;
    }
    // The cap keeps bytes beyond the body on the socket. With 1000 owed, 300 in m_start and room
    // for 4096, the first call returns 300 and the next asks the socket for at most 700.
    size_t want =
        maxToRead < static_cast<XMLSize_t>(m_length) ? maxToRead : static_cast<size_t>(m_length);
    size_t n = 0;
    if (m_startUsed < m_start.size()) {
        n = m_start.size() - m_startUsed < want ? m_start.size() - m_startUsed : want;
        memcpy(buffer, m_start.data() + m_startUsed, n);
        m_startUsed += n;
    } else {
        n = readSocket(reinterpret_cast<char*>(buffer), want);
    }
    if (n == 0) {
        // Later calls then return at once instead of waiting for the client again.
        m_length = 0;
        return 0;
    }
    m_length -= static_cast<int>(n);
    m_position += static_cast<XMLSize_t>(n);
    return static_cast<XMLSize_t>(n);
}

std::string WKBinInputStream::readNextBlock() {
    if (m_length <= 0) {
        return std::string();
    }
    const size_t total = static_cast<size_t>(m_length);
    // Bytes beyond the announced length stay unread, as on the socket.
    std::string cipher = m_start.substr(m_startUsed, total);
    m_startUsed += cipher.size();
    while (cipher.size() < total) {
        char chunk[16384];
        size_t want = total - cipher.size() < sizeof chunk ? total - cipher.size() : sizeof chunk;
        size_t n = readSocket(chunk, want);
        // A body cut short is dropped whole, so no partial cipher text is deciphered.
        if (n == 0) {
            return std::string();
        }
        cipher.append(chunk, n);
    }
    std::string plain;
    if (WKCrypto::unmarshallChannel(cipher, plain) != 0) {
        logMessage("WKBinInputStream", 10,
                   "WKBinInputStream::readNextBlock finished, decryption failed");
        return std::string();
    }
    return plain;
}
