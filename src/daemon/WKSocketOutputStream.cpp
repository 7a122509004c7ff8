#include "daemon/WKSocketOutputStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"

namespace {
const char* const kSource = "WKSocketOutputStream";

void logCatalogue(int number, const std::string& parameter, bool withParameter, const char* where) {
    WKI18NMsg msg(number, 3);
    if (withParameter) {
        msg << parameter;
    }
    logMessage(kSource, 3, "%s: %s", where, msg.getText().c_str());
}
}  // namespace

WKSocketOutputStream::WKSocketOutputStream(int socket) : m_socket(socket) {
    m_buffer.reserve(1048576);
    bool once = false;
    if (WKCfgMgr::getCfgMgr()->getBool("QN_SEND_ONCE", once)) {
        m_sendOnce = once;
    }
}

std::string WKSocketOutputStream::getStatusText() const {
    switch (m_status) {
        case 200:
            return "OK";
        case 401:
            return "ACCESS DENIED";
        case 404:
            return "NOT FOUND";
        case 400:
            return "INVALID REQUEST";
        default:
            return "EXCEPTION";
    }
}

void WKSocketOutputStream::sendHeader() {
    char line[256];
    snprintf(line, sizeof line, "HTTP/1.0 %d %s\nQN-ServerIntVersion: %.3f\n", m_status,
             getStatusText().c_str(), 10.201);
    if (send_fix(m_socket, line, strlen(line)) == 0) {
        logMessage(kSource, 9, "Did NOT send anything");
        m_usable = false;
    }
    if (send_fix(m_socket, "\n", 1) == 0) {
        logMessage(kSource, 9, "Did NOT send anything");
        m_usable = false;
    }
}

WKOutputStream& WKSocketOutputStream::write(const std::string& text) {
    if (!m_headerSent) {
        m_headerSent = true;
        sendHeader();
    }
    if (WKCrypto::isChannelEncryptionOn() || m_sendOnce) {
        m_buffer += text;
    } else if (!text.empty() && send_fix(m_socket, text.data(), text.size()) == 0) {
        logMessage(kSource, 9, "Did NOT send anything");
        m_usable = false;
    }
    return *this;
}

size_t WKSocketOutputStream::send_fix(int fd, const char* bytes, size_t length) {
    static const char* const kFn = "WKSocketOutputStream::send_fix";
    if (!m_usable) {
        return 0;
    }
    size_t done = 0;
    while (done < length) {
        pollfd p{fd, POLLOUT, 0};
        int rc = poll(&p, 1, kSendTimeoutSeconds * 1000);
        if (rc < 0) {
            if (errno == EINTR) {
                logCatalogue(26098, strerror(errno), true, kFn);
                continue;
            }
            logCatalogue(26099, strerror(errno), true, kFn);
            return 0;
        }
        if (rc == 0) {
            logCatalogue(26100, std::string(), false, kFn);
            return 0;
        }
        if ((p.revents & POLLOUT) == 0) {
            logCatalogue(26101, std::string(), false, kFn);
            return 0;
        }
        // MSG_NOSIGNAL: a client that went away must not end the daemon with SIGPIPE.
        ssize_t n = send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            // Building the message may touch errno (the catalogue opens its
            // files on first use); the send's own error decides and is logged.
            int sendError = errno;
            WKI18NMsg msg(26015, 3);
            msg << 241;
            std::string text = msg.getText();
            errno = sendError;
            logMessage(kSource, 3, "%s: %s: %m", kFn, text.c_str());
            if (sendError == EINTR) {
                continue;
            }
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return length;
}

WKSocketOutputStream::~WKSocketOutputStream() {
    static const char* const kFn = "WKSocketOutputStream::~WKSocketOutputStream()";
    if (!m_headerSent) {
        m_headerSent = true;
        sendHeader();
    }
    if (WKCrypto::isChannelEncryptionOn()) {
        logMessage(kSource, 10,
                   "WKSocketOutputStream::~WKSocketOuputSteram: sending encrypted text");
        std::string channel;
        int rc = WKCrypto::marshalChannel(m_buffer, channel);
        if (rc != 0) {
            WKI18NMsg msg(26096, 3);
            msg << rc;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        }
        if (send_fix(m_socket, channel.data(), channel.size()) != channel.size()) {
            WKI18NMsg msg(26097, 3);
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        }
    } else if (m_sendOnce && !m_buffer.empty()) {
        if (send_fix(m_socket, m_buffer.data(), m_buffer.size()) != m_buffer.size()) {
            WKI18NMsg msg(26097, 3);
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        }
    }
}
