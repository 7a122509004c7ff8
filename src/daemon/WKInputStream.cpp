#include "daemon/WKInputStream.h"

#include <unistd.h>

#include <cerrno>

#include "common/WKCfgMgr.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"

WKInputStream::WKInputStream(int socket, int contentLength)
    : m_socket(socket), m_contentLength(contentLength) {}

xercesc::BinInputStream* WKInputStream::makeStream() const {
    return new WKBinInputStream(m_socket, m_contentLength);
}

WKBinInputStream::WKBinInputStream(int socket, int contentLength)
    : m_fd(socket), m_length(contentLength) {
    logMessage("WKBinInputStream", 10, "WKBinInputStream::WKBinInputStream: m_fd: %d m_length: %d ",
               m_fd, m_length);
}

bool WKBinInputStream::waitReadable() const {
    int rc = WKUtils::waitReadable(m_fd, kReadTimeoutSeconds * 1000);
    if (rc == 0) {
        logMessage("WKBinInputStream", 3, "%s: no body data for %d seconds",
                   "WKBinInputStream::readBytes", kReadTimeoutSeconds);
    }
    return rc > 0;
}

XMLSize_t WKBinInputStream::readBytes(XMLByte* buffer, XMLSize_t maxToRead) {
    if (m_length <= 0) {
        return 0;
    }
    if (WKCrypto::isChannelEncryptionOn()) {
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
    if (!waitReadable()) {
        m_length = 0;
        return 0;
    }
    size_t want =
        maxToRead < static_cast<XMLSize_t>(m_length) ? maxToRead : static_cast<size_t>(m_length);
    ssize_t n = read(m_fd, buffer, want);
    if (n < 0) {
        logMessage("WKBinInputStream", 10, "%s: error reading", "WKBinInputStream::readBytes");
        m_length = 0;
        return 0;
    }
    if (n == 0) {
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
    std::string cipher;
    cipher.reserve(static_cast<size_t>(m_length));
    char byte = 0;
    for (int i = 0; i < m_length; ++i) {
        if (!waitReadable() || WKUtils::b_read_fix(m_fd, &byte, 1) != 1) {
            return std::string();
        }
        cipher += byte;
    }
    std::string plain;
    if (WKCrypto::unmarshallChannel(cipher, plain) != 0) {
        logMessage("WKBinInputStream", 10,
                   "WKBinInputStream::readNextBlock finished, decryption failed");
        return std::string();
    }
    return plain;
}
