#include "daemon/WKResponseImpl.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "common/logMessage.h"

WKResponseImpl::WKResponseImpl(int socket)
    : m_socket(socket), m_stream(std::make_unique<WKSocketOutputStream>(socket)) {}

WKResponseImpl::~WKResponseImpl() {
    logMessage("WKResponse", 8, "WKResponseImpl::~WKResponseImpl() Start.");
    m_stream->flush();
    m_stream.reset();
    // Only input that has already arrived is read; there is no wait.
    for (;;) {
        int pending = 0;
        if (ioctl(m_socket, FIONREAD, &pending) != 0 || pending <= 0) {
            break;
        }
        char buffer[1025];
        ssize_t n = read(m_socket, buffer, 1024);
        if (n <= 0) {
            break;
        }
        buffer[n] = '\0';
        logMessage("WKResponse", 9, "WKResponseImpl::~WKResponseImpl(): Read %d bytes: <%s>",
                   static_cast<int>(n), buffer);
    }
    close(m_socket);
    logMessage("WKResponse", 8, "WKResponseImpl::~WKResponseImpl() Finished.");
}
