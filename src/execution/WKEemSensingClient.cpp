#include "execution/WKEemSensingClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/WKSocketPeer.h"

long WKEemSensingClient::starterAccount() {
    std::ifstream status("/proc/" + std::to_string(getppid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The real, effective, saved and file-system ids.
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream ids(line.substr(4));
            long real = -1;
            long effective = -1;
            return ids >> real >> effective ? effective : -1;
        }
    }
    return -1;
}

WKEemSensingClient::~WKEemSensingClient() {
    (void)end();
}

int WKEemSensingClient::connectToDaemon() {
    if (m_port <= 0) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        (void)close(fd);
        return -1;
    }
    // A daemon that is down leaves its port to whoever takes it next, who
    // would read every job's name, user and files.
    const long holder = WKSocketPeer::holderOf(fd);
    if (!WKSocketPeer::mayReceive(holder, {m_daemonAccount})) {
        const long self = static_cast<long>(geteuid());
        std::string accounts = "root";
        if (self != 0) {
            accounts += ", " + WKSocketPeer::accountName(self);
        }
        if (m_daemonAccount > 0 && m_daemonAccount != self) {
            accounts += ", " + WKSocketPeer::accountName(m_daemonAccount);
        }
        m_refusal = "nothing was sent to 127.0.0.1:" + std::to_string(m_port) + ": " +
                    (holder < 0 ? std::string("who holds the monitors' port cannot be told")
                                : "the monitors' port is held by the account " +
                                      WKSocketPeer::accountName(holder)) +
                    ", and reports go only to the daemon's (" + accounts + ")";
        (void)close(fd);
        return -1;
    }
    m_refusal.clear();
    return fd;
}

bool WKEemSensingClient::send(const std::vector<char>& packet) {
    // The daemon never writes on these connections: one that reads as ready
    // has been closed by a daemon that stopped, and a write on it would seem
    // to work and be lost.
    if (m_fd >= 0) {
        pollfd peer{m_fd, POLLIN | POLLRDHUP, 0};
        if (poll(&peer, 1, 0) != 0) {
            (void)close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0) {
        m_fd = connectToDaemon();
    }
    size_t done = 0;
    while (m_fd >= 0 && done < packet.size()) {
        const ssize_t n = ::send(m_fd, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            (void)close(m_fd);
            m_fd = -1;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return m_fd >= 0 && done == packet.size();
}

bool WKEemSensingClient::end(int seconds) {
    if (m_fd < 0) {
        return true;
    }
    // Closed at once, the socket would be no process's before the daemon
    // took it, and the daemon would refuse what it carries; ended this way
    // it stays this monitor's until the daemon has read it.
    // The daemon's close reads as the end of the stream; a daemon that
    // closed with what was sent unread resets the connection instead.
    bool closed = false;
    bool waiting = shutdown(m_fd, SHUT_WR) == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waiting) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd peer{m_fd, POLLIN, 0};
        const int ready = left > 0 ? poll(&peer, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char ignored[256];
        const ssize_t n = read(m_fd, ignored, sizeof ignored);
        closed = n == 0;
        waiting = n > 0 || (n < 0 && errno == EINTR);
    }
    (void)close(m_fd);
    m_fd = -1;
    return closed;
}
