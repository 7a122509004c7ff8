#include "daemon/WKRequestReader.h"

#include <sys/socket.h>

#include <cerrno>

#include "common/WKUtils.h"
#include "daemon/WKRequestImpl.h"

namespace {
// One read takes at most this much; a header fits many times over.
constexpr size_t kChunk = 16384;
}  // namespace

WKRequestReader::WKRequestReader(int socket) : m_socket(socket) {}

WKRequestReader::WKRequestReader(int socket, const struct sockaddr_storage& peer)
    : m_socket(socket), m_hasPeer(true), m_peer(peer) {}

bool WKRequestReader::readAvailable(size_t bodyLimit) {
    bool any = false;
    size_t bodyRead = 0;
    for (;;) {
        char buffer[kChunk];
        size_t want = sizeof buffer;
        if (m_state == State::Header) {
            // Nothing of a body beyond the announced length is read, nor beyond
            // the room the listener has for it.
            size_t left = mayReadBody() ? bodyToCome() : 0;
            const size_t allowed = bodyLimit - bodyRead;
            left = allowed < left ? allowed : left;
            if (left == 0) {
                return any;
            }
            want = left < want ? left : want;
        }
        ssize_t n = recv(m_socket, buffer, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return any;
        }
        if (n <= 0) {
            // End of file or a failed read: before the header's end it ends the
            // request; after it, only the body stops here.
            if (m_state == State::Reading) {
                m_state = n == 0 ? State::Closed : State::ReadFailed;
            } else {
                m_bodyCut = true;
            }
            return true;
        }
        any = true;
        if (m_state == State::Header) {
            bodyRead += static_cast<size_t>(n);
        }
        received(buffer, static_cast<size_t>(n));
        // A part of a buffer means the socket is empty now; a whole one may have
        // left more behind, which a body still being gathered wants at once.
        if (m_state != State::Header || static_cast<size_t>(n) < want || isGathered()) {
            return true;
        }
    }
}

void WKRequestReader::received(const char* bytes, size_t count) {
    if (m_state == State::Header && m_bytes.capacity() < m_bytes.size() + count) {
        // The buffer grows as the body comes, never beyond the announced
        // length: a body announced large and sent slowly (or never) costs
        // only what has come. It grows fourfold, so the buffers it leaves
        // behind while it grows come to a third of the body.
        const long length = announcedLength();
        const size_t whole = m_headerEnd + 1 + (length > 0 ? static_cast<size_t>(length) : 0);
        size_t grown = 4 * m_bytes.capacity();
        grown = grown < whole ? grown : whole;
        m_bytes.reserve(grown > m_bytes.size() + count ? grown : m_bytes.size() + count);
    }
    m_bytes.append(bytes, count);
    if (m_state != State::Reading) {
        return;
    }
    // The header's text may hold at most the bound; its empty line's second line
    // feed may be the byte after it.
    const size_t limit = WKRequestImpl::kMaxHeaderLength + 1;
    size_t end = m_bytes.size() < limit ? m_bytes.size() : limit;
    size_t from = m_scanned > 0 ? m_scanned - 1 : 0;
    for (size_t i = from; i + 1 < end; ++i) {
        if (m_bytes[i] == '\n' && m_bytes[i + 1] == '\n') {
            m_state = State::Header;
            m_headerEnd = i + 1;
            return;
        }
    }
    m_scanned = end;
    if (m_bytes.size() >= limit) {
        m_state = State::TooLong;
    }
}

void WKRequestReader::readHeader(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    while (m_state == State::Reading) {
        // The first read tries without a wait: a request has usually arrived whole.
        if (readAvailable()) {
            continue;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int ready = WKUtils::waitReadable(m_socket, left > 0 ? static_cast<int>(left) : 0);
        if (ready == 0) {
            timeOut();
        } else if (ready < 0) {
            m_state = State::WaitFailed;
        }
    }
}

void WKRequestReader::timeOut() {
    if (m_state == State::Reading) {
        bool atLineEnd = !m_bytes.empty() && m_bytes.back() == '\n';
        m_state = atLineEnd ? State::TimedOutAtLineEnd : State::TimedOut;
    } else if (m_state == State::Header) {
        m_bodyCut = true;
    }
}

bool WKRequestReader::isGathered() {
    if (m_state == State::Reading) {
        return false;
    }
    // A body refused is answered at once, unread.
    if (m_noRoom != NoRoom::None) {
        return true;
    }
    if (m_state != State::Header || m_bodyCut) {
        return true;
    }
    // A length that cannot be read (or is beyond what any request may carry)
    // is the header's fault, answered at once.
    long length = announcedLength();
    if (length < 0) {
        return true;
    }
    return bodyBytes() >= static_cast<size_t>(length);
}

bool WKRequestReader::needsAdmission() {
    if (m_state != State::Header || m_bodyCut || m_admitted || m_noRoom != NoRoom::None) {
        return false;
    }
    const long length = announcedLength();
    return length > static_cast<long>(kUnknownCallerBody) && bodyToCome() > 0;
}

bool WKRequestReader::mayReadBody() {
    return m_admitted || announcedLength() <= static_cast<long>(kUnknownCallerBody);
}

size_t WKRequestReader::bodyToCome() {
    const long length = announcedLength();
    if (m_state != State::Header || length < 0) {
        return 0;
    }
    const size_t arrived = bodyBytes();
    return arrived < static_cast<size_t>(length) ? static_cast<size_t>(length) - arrived : 0;
}

size_t WKRequestReader::releaseRoom() {
    const size_t room = m_room;
    m_room = 0;
    return room;
}

size_t WKRequestReader::releaseTurn() {
    const size_t turn = m_turn;
    m_turn = 0;
    return turn;
}

long WKRequestReader::announcedLength() {
    if (!m_lengthKnown && m_state == State::Header) {
        m_lengthKnown = true;
        int rc = 0;
        std::string header = WKRequestImpl::plainHeader(getHeaderText(), rc);
        WKRequestImpl::getHeaderField(header, "Content-Length", m_lengthText);
        int length = 0;
        m_length = WKRequestImpl::parseContentLength(m_lengthText, length) ? length : -1;
    }
    return m_length;
}

bool WKRequestReader::lengthBeyondLimit() {
    return announcedLength() < 0 && WKRequestImpl::isLengthBeyondLimit(m_lengthText);
}

std::string WKRequestReader::announcedText() const {
    return m_lengthText;
}

std::string WKRequestReader::getHeaderText() const {
    if (m_state == State::Header) {
        return m_bytes.substr(0, m_headerEnd);
    }
    return m_bytes;
}

std::string WKRequestReader::takeBodyStart() {
    if (m_state != State::Header) {
        return std::string();
    }
    // The body keeps the buffer it arrived in: a body of many mebibytes is
    // not copied, and not held twice while its request is served.
    std::string body;
    body.swap(m_bytes);
    m_bytes.assign(body, 0, m_headerEnd + 1);
    body.erase(0, m_headerEnd + 1);
    return body;
}
