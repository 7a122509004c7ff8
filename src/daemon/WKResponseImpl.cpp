#include "daemon/WKResponseImpl.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/logMessage.h"

namespace {

constexpr size_t kMaxDrained = 64 * 1024;
// How long a close waits for its answer to leave when input is left unread.
constexpr auto kAnswerLeaves = std::chrono::seconds(2);

// Input left unread makes the close reset the connection, and a reset drops
// whatever of the answer has not left yet: the answer goes first, and the
// close waits (briefly) until the peer has it all.
void letTheAnswerLeave(int socket) {
    int pending = 0;
    if (ioctl(socket, FIONREAD, &pending) != 0 || pending <= 0) {
        return;
    }
    (void)shutdown(socket, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + kAnswerLeaves;
    int unsent = 0;
    while (ioctl(socket, TIOCOUTQ, &unsent) == 0 && unsent > 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

WKResponseImpl::WKResponseImpl(int socket)
    : m_socket(socket), m_stream(std::make_unique<WKSocketOutputStream>(socket)) {}

WKResponseImpl::~WKResponseImpl() {
    logMessage("WKResponse", 8, "WKResponseImpl::~WKResponseImpl() Start.");
    m_stream->flush();
    m_stream.reset();
    // Only input that has already arrived is read; there is no wait, and no
    // more than a header's worth: a caller refused before its body was read
    // may have sent mebibytes of it, which are no one's to read.
    for (size_t drained = 0; drained < kMaxDrained;) {
        int pending = 0;
        if (ioctl(m_socket, FIONREAD, &pending) != 0 || pending <= 0) {
            break;
        }
        char buffer[1025];
        ssize_t n = read(m_socket, buffer, 1024);
        if (n <= 0) {
            break;
        }
        drained += static_cast<size_t>(n);
        buffer[n] = '\0';
        logMessage("WKResponse", 9, "WKResponseImpl::~WKResponseImpl(): Read %d bytes: <%s>",
                   static_cast<int>(n), buffer);
    }
    letTheAnswerLeave(m_socket);
    close(m_socket);
    logMessage("WKResponse", 8, "WKResponseImpl::~WKResponseImpl() Finished.");
}
