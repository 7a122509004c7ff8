/*
 * Sends one answer over a connected socket and puts the status line before the body, even when
 * nothing is ever written. A written text either goes straight out or, while encryption or
 * QN_SEND_ONCE holds the body back, gathers in a buffer that the destructor sends. Both ways end
 * in one loop that copes with partial sends and a full socket. After a failed send during writing
 * the stream counts as unusable, and later sends return 0 at once. Status and reason have to be
 * set before the first write, because the header is built then.
 */
#include "daemon/WKSocketOutputStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/WKException.h"
#include "common/WKSettings.h"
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
    bool once = false;
    if (WKSettings::QN_SEND_ONCE.read(once)) {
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
        case 413:
            return "REQUEST TOO LARGE";
        case 503:
            return "SERVICE UNAVAILABLE";
        default:
            // The preset 407 lands here, like every code without a text of its own.
            return "EXCEPTION";
    }
}

std::string WKSocketOutputStream::headerText() const {
    // The version text is the same on every answer: it is formatted once.
    static const std::string version = [] {
        char text[64];
        snprintf(text, sizeof text, "\nQN-ServerIntVersion: %.3f\n\n", 10.201);
        return std::string(text);
    }();
    std::string header = "HTTP/1.0 " + std::to_string(m_status) + " " + getStatusText() + version;
    if (!m_reason.empty()) {
        // The header ends in two line ends, the second being the empty line that closes it.
        // Inserting before that last character puts the field after the version line and keeps the
        // empty line at the end.
        header.insert(header.size() - 1, "QN-Refusal: " + m_reason + "\n");
    }
    return header;
}

void WKSocketOutputStream::setReason(const std::string& reason) {
    // A header line holds no line end or other control character.
    m_reason.clear();
    // A reason "a\r\nb" becomes "a  b", so it cannot begin a header line of its own. Without the
    // cast, bytes from 0x80 up would be negative where char is signed, and would be blanked too.
    for (char c : reason) {
        m_reason += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
}

void WKSocketOutputStream::sendHeader() {
    sendText(headerText());
}

void WKSocketOutputStream::sendText(const std::string& text) {
    if (send_fix(m_socket, text.data(), text.size()) == 0) {
        logMessage(kSource, 9, "Did NOT send anything");
        m_usable = false;
    }
}

WKOutputStream& WKSocketOutputStream::write(const std::string& text) {
    bool held = WKCrypto::isChannelEncryptionOn() || m_sendOnce;
    if (!m_headerSent) {
        // Set before the send, so that a failure here does not make the destructor send a second
        // header.
        m_headerSent = true;
        if (!held) {
            // The status line and the first text leave in one send, so a small
            // answer reaches the client in one segment; they are handed over
            // side by side rather than joined, which would copy a large answer
            // once more.
            const std::string header = headerText();
            const iovec pieces[] = {{const_cast<char*>(header.data()), header.size()},
                                    {const_cast<char*>(text.data()), text.size()}};
            if (sendPieces(m_socket, pieces, 2) == 0) {
                logMessage(kSource, 9, "Did NOT send anything");
                m_usable = false;
            }
            return *this;
        }
        // With a held body the header still leaves now, unenciphered; the body follows from the
        // destructor.
        sendHeader();
    }
    if (held) {
        m_buffer += text;
    } else if (!text.empty()) {
        // An empty text must not get here: send_fix returns 0 for it as for a failure, and the
        // stream would be marked unusable.
        sendText(text);
    }
    return *this;
}

size_t WKSocketOutputStream::send_fix(int fd, const char* bytes, size_t length) {
    const iovec piece{const_cast<char*>(bytes), length};
    return sendPieces(fd, &piece, 1);
}

// The result is the full length or 0, and 0 may also mean that a part has already left. The method
// does not clear m_usable itself; sendText and write do that.
size_t WKSocketOutputStream::sendPieces(int fd, const iovec* pieces, size_t count) {
    static const char* const kFn = "WKSocketOutputStream::send_fix";
    if (!m_usable) {
        return 0;
    }
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length += pieces[i].iov_len;
    }
    // What is left to send: the first piece not yet sent whole, and how much
    // of it went out already.
    size_t piece = 0;
    size_t offset = 0;
    size_t done = 0;
    while (done < length) {
        iovec left[2];
        size_t used = 0;
        for (size_t i = piece; i < count && used < 2; ++i) {
            const size_t skip = i == piece ? offset : 0;
            left[used++] = {static_cast<char*>(pieces[i].iov_base) + skip,
                            pieces[i].iov_len - skip};
        }
        msghdr message{};
        message.msg_iov = left;
        message.msg_iovlen = used;
        // MSG_NOSIGNAL: a client that went away must not end the daemon with
        // SIGPIPE. The socket is asked first and waited for only when it is full.
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            offset += static_cast<size_t>(n);
            // Steps over the pieces that are now out. With pieces of 50 and 100 bytes and a first
            // send of 70, offset 70 passes the first piece and becomes 20, so the next round
            // offers the second piece from byte 20, 80 bytes long.
            while (piece < count && offset >= pieces[piece].iov_len) {
                offset -= pieces[piece].iov_len;
                ++piece;
            }
            continue;
        }
        int sendError = errno;
        if (sendError == EAGAIN || sendError == EWOULDBLOCK) {
            if (!waitWritable(fd)) {
                return 0;
            }
            continue;
        }
        // Building the message may touch errno (the catalogue opens its files
        // on first use); the send's own error decides and is logged.
        WKI18NMsg msg(26015, 3);
        msg << 241;
        std::string text = msg.getText();
        errno = sendError;
        logMessage(kSource, 3, "%s: %s: %m", kFn, text.c_str());
        // An interrupted send took no bytes, so the loop offers the same rest again; any other
        // error ends the answer.
        if (sendError != EINTR) {
            return 0;
        }
    }
    return length;
}

bool WKSocketOutputStream::waitWritable(int fd) {
    static const char* const kFn = "WKSocketOutputStream::send_fix";
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        // The limit holds for this one wait, not for the whole answer: it starts afresh whenever
        // the socket fills up again or a signal interrupts the poll.
        int rc = poll(&p, 1, kSendTimeoutSeconds * 1000);
        if (rc < 0) {
            if (errno == EINTR) {
                logCatalogue(26098, strerror(errno), true, kFn);
                continue;
            }
            logCatalogue(26099, strerror(errno), true, kFn);
            return false;
        }
        if (rc == 0) {
            logCatalogue(26100, std::string(), false, kFn);
            return false;
        }
        // poll also returns for an error or a hang-up alone, and then no room will come.
        if ((p.revents & POLLOUT) == 0) {
            logCatalogue(26101, std::string(), false, kFn);
            return false;
        }
        return true;
    }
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
        // The whole body is enciphered as one text, which is why no write could send its part
        // earlier. An empty body is enciphered and sent as well.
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
