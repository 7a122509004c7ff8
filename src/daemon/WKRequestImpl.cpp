/*
 * Turns the header of an HTTP request into its operation, service code, user, credentials and
 * query parameters, and prepares the stream for its body. One constructor reads the header from
 * the socket itself, the other takes a reader that has already gathered it. Both then go through
 * takeHeader and parseHeader before any call of makeBody, which needs the content length parsed
 * there. A header that cannot be accepted ends in an exception, so no object comes into being for
 * it.
 */
#include "daemon/WKRequestImpl.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"

namespace {

const char* const kSource = "WKRequest";

// Being noreturn, it lets the failing cases in takeHeader stand without a break.
[[noreturn]] void headerError() {
    WKCommonException e(15, 3);
    e.log();
    throw e;
}

// User names travel later in blank-separated lines to the authentication
// programs; a blank or a control character inside one would shift those fields.
bool isAcceptableName(const std::string& text) {
    std::string trimmed(text);
    WKUtils::trimWhitespace(trimmed);
    // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and be
    // refused as control characters. Empty text passes, which is what lets a request come without
    // a domain.
    for (unsigned char c : trimmed) {
        if (c < 0x20 || c == 0x7f || c == ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

WKRequestImpl::WKRequestImpl(int socket) : m_reader(new WKRequestReader(socket)), m_socket(socket) {
    socklen_t len = sizeof m_peer;
    // A failed lookup does not refuse the request; the address is then all zeros rather than
    // undefined.
    if (getpeername(socket, reinterpret_cast<struct sockaddr*>(&m_peer), &len) != 0) {
        memset(&m_peer, 0, sizeof m_peer);
    }
    std::string header = readHTTPHeader(socket);
    parseHeader(header);
    makeBody(false);
}

WKRequestImpl::WKRequestImpl(const Ref<WKRequestReader>& reader)
    : m_reader(reader), m_socket(reader->getSocket()) {
    socklen_t len = sizeof m_peer;
    // The reader's own record of the peer is preferred, and the socket is asked only when it has
    // none.
    if (reader->hasPeer()) {
        m_peer = reader->getPeer();
    } else if (getpeername(m_socket, reinterpret_cast<struct sockaddr*>(&m_peer), &len) != 0) {
        memset(&m_peer, 0, sizeof m_peer);
    }
    logMessage(kSource, 8, "%s: Entered...", "WKRequestImpl::readHTTPHeader");
    std::string header = takeHeader();
    parseHeader(header);
    if (reader->needsAdmission()) {
        // Only the caller is asked about: the body stays with the reader,
        // still to come.
        m_reader = nullptr;
        return;
    }
    makeBody(true);
}

void WKRequestImpl::makeBody(bool gathered) {
    // The listener hands a request on once its body has come whole, or once it
    // has ended short of its announced length (the peer closed, or the time was
    // up). Such a body is refused: its document may parse all the same, and a
    // request cut short must never take effect as if it had been sent. A
    // request read straight from its socket streams its body instead.
    const size_t arrived = m_reader->bodyBytes();
    if (!gathered) {
        m_body = std::make_unique<WKInputStream>(m_socket, m_contentLength,
                                                 m_reader->takeBodyStart(), true);
        // The reader may go only now, after takeBodyStart has handed over the body bytes it
        // already held.
        m_reader = nullptr;
        return;
    }
    // With 100 bytes announced and 60 arrived the request is refused. The cast cannot wrap,
    // because parseContentLength never yields a negative length.
    if (arrived < static_cast<size_t>(m_contentLength)) {
        logMessage(kSource, 3, "%s: the body ended after %zu of its %d bytes", "WKRequestImpl",
                   arrived, m_contentLength);
        headerError();
    }
    m_body = std::make_unique<WKInputStream>(m_socket, m_contentLength, m_reader->takeBodyStart(),
                                             false);
    m_reader = nullptr;
}

std::string WKRequestImpl::getParam(const std::string& name) const {
    auto it = m_params.find(name);
    // An absent parameter and one with an empty value look the same to the caller.
    return it == m_params.end() ? std::string() : it->second;
}

// Accepts digits only, so "-1", "+5" and "5 " all fail, and length is then left as it was. Empty
// text is a success with length 0, which is how a request without the field passes.
bool WKRequestImpl::parseContentLength(const std::string& text, int& length) {
    if (text.empty()) {
        length = 0;
        return true;
    }
    long value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value = value * 10 + (c - '0');
        // Checked after every digit, not once at the end: the value is cut off as soon as it
        // passes the limit, so a long run of digits cannot overflow.
        if (value > kMaxContentLength) {
            return false;
        }
    }
    length = static_cast<int>(value);
    return true;
}

// Tells a number that is too large from text that is no number, as parseContentLength answers
// false for both. Digits alone that failed to parse can only be beyond the limit, whereas "12x"
// gives false here.
bool WKRequestImpl::isLengthBeyondLimit(const std::string& text) {
    int length = 0;
    if (text.empty() || parseContentLength(text, length)) {
        return false;
    }
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string WKRequestImpl::plainHeader(const std::string& text, int& rc, bool* enciphered) {
    rc = 0;
    bool on = WKCrypto::isChannelEncryptionOn();
    if (enciphered != nullptr) {
        *enciphered = on;
    }
    // With channel encryption off the text comes back unchanged and rc is 0.
    if (!on) {
        return text;
    }
    std::string plain;
    rc = WKCrypto::unmarshallChannel(text, plain);
    return plain;
}

int WKRequestImpl::headerSeconds() {
    return WKSettings::QN_REQUEST_HEADER_TIMEOUT.value();
}

int WKRequestImpl::bodySeconds() {
    return WKSettings::QN_REQUEST_BODY_TIMEOUT.value();
}

std::string WKRequestImpl::readHTTPHeader(int socket) {
    logMessage(kSource, 8, "%s: Entered...", "WKRequestImpl::readHTTPHeader");
    // A reader already bound to this socket is used again; one for another socket, or none, is
    // replaced.
    if (m_reader.get() == nullptr || m_reader->getSocket() != socket) {
        m_reader = new WKRequestReader(socket);
    }
    // One budget covers the whole header.
    m_reader->readHeader(std::chrono::steady_clock::now() + std::chrono::seconds(headerSeconds()));
    return takeHeader();
}

// Judges how the reading ended and returns the header in plain text. Both constructors come
// through here, so a header gathered elsewhere is judged by the same rules as one read on the
// spot. Only Header and TimedOut go on to the deciphering; the other states throw.
std::string WKRequestImpl::takeHeader() {
    static const char* const kFn = "WKRequestImpl::readHTTPHeader";
    using State = WKRequestReader::State;
    switch (m_reader->getState()) {
        case State::Header:
            break;
        case State::TimedOut:
            // What arrived is the header; it rarely parses.
            logMessage(kSource, 3, "%s: %d seconds. Connection timed out", kFn, 0);
            break;
        case State::TimedOutAtLineEnd:
            logMessage(kSource, 7, "%s: %d seconds. Connection timed out", kFn, 0);
            headerError();
        // A reader still in the Reading state has no finished header, so it is treated like a
        // failed wait.
        case State::Reading:
        case State::WaitFailed:
            logMessage(kSource, 7, "%s: socket is not ready for reading", kFn);
            headerError();
        case State::Closed:
        case State::ReadFailed:
            logMessage(kSource, 7, "%s: Did NOT read", kFn);
            headerError();
        case State::TooLong:
            logMessage(kSource, 3, "%s: header longer than %d bytes", kFn,
                       static_cast<int>(kMaxHeaderLength));
            headerError();
    }
    int rc = 0;
    bool enciphered = false;
    std::string header = plainHeader(m_reader->getHeaderText(), rc, &enciphered);
    // A deciphering failure is logged but not thrown; the text that came back goes on to
    // parseHeader, which has to accept or refuse it.
    if (rc != 0) {
        logMessage(kSource, 3,
                   "%s: Decrypting Problem Occurred While Parsing Request Header. Error Code <%d>.",
                   kFn, rc);
    } else if (!enciphered) {
        logMessage(kSource, 8, "%s: Finished...", kFn);
    }
    return header;
}

void WKRequestImpl::getHeaderField(const std::string& header, const std::string& name,
                                   std::string& value) {
    // The value is left untouched when the name is not found, so callers pass in an empty string
    // or one holding their default.
    size_t at = header.find(name);
    if (at == std::string::npos) {
        return;
    }
    size_t eol = header.find('\n', at);
    if (eol == std::string::npos) {
        eol = header.size();
    }
    // Taken straight from the header: a request asks for a dozen fields.
    size_t blank = header.find(' ', at);
    // The value starts after the first blank behind the name: "QN-UID: 501" gives "501". A blank
    // past the line's end belongs to a later field and is ignored. Without a blank the name itself
    // is part of the result, so "Content-Length:5" comes back whole and parseContentLength refuses
    // it.
    if (blank == std::string::npos || blank >= eol) {
        value.assign(header, at, eol - at);
    } else {
        value.assign(header, blank + 1, eol - blank - 1);
    }
}

void WKRequestImpl::parseHeader(const std::string& header) {
    static const char* const kFn = "WKRequestImpl::parseHeader";
    logMessage(kSource, 8, "%s: Entered... ", kFn);
    size_t blank = header.find(' ');
    m_operation = blank == std::string::npos ? std::string() : header.substr(0, blank);
    if (m_operation != "POST" && m_operation != "GET") {
        logMessage(kSource, 7, "Op code %s is not either PUT or GET.", m_operation.c_str());
        headerError();
    }
    // blank is a real position here: without one the operation is empty and was refused above.
    size_t p = blank;
    if (p + 1 < header.size() && header[p + 1] == '/') {
        p = p + 1;
    }
    size_t question = header.find('?', p + 1);
    size_t lengthField = header.find("\nContent-Length", p + 1);
    size_t codeEnd;
    // A "?" opens the query only if it comes before a Content-Length line; otherwise the code ends
    // at the next blank or with the header. For "POST /login?a=1 HTTP/1.1" followed by that field,
    // p stands on the slash, codeEnd on the "?", and the service code is "login".
    if (question != std::string::npos && lengthField != std::string::npos &&
        question < lengthField) {
        codeEnd = question;
    } else {
        codeEnd = header.find(' ', p + 1);
        if (codeEnd == std::string::npos) {
            codeEnd = header.size();
        }
    }
    m_serviceCode = header.substr(p + 1, codeEnd - (p + 1));

    std::string version;
    getHeaderField(header, "QN-ClientIntVersion", version);
    // The first three characters of the server's own version, made once.
    static const std::string own = [] {
        char text[32];
        snprintf(text, sizeof text, "%.2f", 10.201);
        return std::string(text, 3);
    }();
    if (version.compare(0, 3, own) > 0) {
        logMessage(kSource, 7, "get an new client version request (%s).", version.c_str());
    } else {
        logMessage(kSource, 7, "get an old client version request (%s).", version.c_str());
    }
    // A request without the version field gives an empty string, which atof turns into 0.
    m_clientVersion = atof(version.c_str());

    std::string length;
    getHeaderField(header, "Content-Length", length);
    if (!parseContentLength(length, m_contentLength)) {
        logMessage(kSource, 3, "%s: invalid Content-Length <%s>", kFn, length.c_str());
        headerError();
    }
    getHeaderField(header, "Content-Owner", m_contentOwner);
    std::string domain;
    getHeaderField(header, "QN-Domain", domain);

    // Only the exact text "TRUE" switches a flag on; an absent field or "true" leaves it off.
    auto flag = [&header](const char* name) {
        std::string value;
        getHeaderField(header, name, value);
        return value == "TRUE";
    };
    m_externalLogin = flag("QN-EXTERNAL-LOGIN");
    m_hnxLogin = flag("QN-HNX-LOGIN");
    m_ssoLogin = flag("QN-SSO-LOGIN");
    m_shutdown = flag("WK_Shutdown");

    std::string user;
    getHeaderField(header, "QN-UserName", user);
    // The content owner stands in for a missing user name, so it must have been read before this
    // point. With neither of them the request is refused.
    if (user.empty()) {
        user = m_contentOwner;
    }
    if (user.empty()) {
        logMessage(kSource, 7, "QN-UserName is empty.");
        headerError();
    }
    // User and domain are each held to the limit, before they are joined, so the full name may be
    // longer than kMaxNameLength. Both checks come before setName, so that no refused name reaches
    // m_user.
    const bool tooLong = user.size() > kMaxNameLength || domain.size() > kMaxNameLength;
    if (tooLong || !isAcceptableName(user) || !isAcceptableName(domain)) {
        if (tooLong) {
            logMessage(kSource, 3,
                       "%s: user name of %zu bytes with a domain of %zu bytes refused: a name "
                       "has at most %zu bytes",
                       kFn, user.size(), domain.size(), kMaxNameLength);
        } else {
            logMessage(kSource, 3, "%s: user name with blanks or control characters refused", kFn);
        }
        WKCommonException e(37, 3);
        e << "QN-UserName";
        throw e;
    }
    std::string fullName = domain.empty() ? user : domain + "\\" + user;
    m_user.setName(fullName, false, m_externalLogin);

    std::string number;
    getHeaderField(header, "QN-UID", number);
    m_uid = atoi(number.c_str());
    // Needed because getHeaderField leaves its output alone when the field is absent: without the
    // clearing, a request with no QN-GID would take its user id as group id.
    number.clear();
    getHeaderField(header, "QN-GID", number);
    m_gid = atoi(number.c_str());

    std::string credentials;
    getHeaderField(header, "QN-Credentials", credentials);
    // Only an external login without single sign-on has its credentials deciphered. If that fails,
    // the error is logged and they are kept as received.
    if (m_externalLogin && !m_ssoLogin) {
        std::string plain;
        int rc = WKCrypto::unmarshallChannel(credentials, plain);
        if (rc != 0) {
            WKI18NMsg msg(26078, 3);
            msg << rc;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        } else {
            credentials = plain;
        }
    }
    m_credentials.setData(credentials);

    // Query pairs are read from the request line only: a "=" inside a later
    // header field (Base64 credentials end in "=") is no query parameter.
    if (codeEnd < header.size() && header[codeEnd] == '?') {
        std::string line = header.substr(0, header.find('\n'));
        // pos stands on the separator before a name. For "?a=1&b=2 HTTP/1.1" the first round
        // stores a as "1" and moves pos to the "&"; the second finds no further separator, ends b
        // at the blank and stops.
        size_t pos = codeEnd;
        for (;;) {
            size_t eq = line.find('=', pos);
            if (eq == std::string::npos) {
                break;
            }
            std::string name = line.substr(pos + 1, eq - pos - 1);
            // A further "?" also separates pairs, and is looked for before "&".
            size_t end = line.find('?', eq);
            bool last = false;
            if (end == std::string::npos) {
                end = line.find('&', eq);
            }
            if (end == std::string::npos) {
                end = line.find(' ', eq);
                // Without this stop the search would go on into the rest of the line after the
                // last value.
                last = true;
            }
            if (end == std::string::npos) {
                end = line.size();
            }
            // Values are stored as they were sent, with no percent decoding; when a name is
            // repeated, the last value stays.
            m_params[name] = line.substr(eq + 1, end - eq - 1);
            pos = end;
            if (last) {
                break;
            }
        }
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}
