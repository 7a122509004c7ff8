#include "support/RequestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "support/Poll.h"

RawResponse parseResponse(std::string raw) {
    RawResponse r;
    size_t eol = raw.find('\n');
    r.statusLine = raw.substr(0, eol);
    if (r.statusLine.compare(0, 9, "HTTP/1.0 ") == 0) {
        r.status = atoi(r.statusLine.c_str() + 9);
    }
    size_t end = raw.find("\n\n");
    if (eol != std::string::npos && end != std::string::npos && end >= eol) {
        r.headers = raw.substr(eol + 1, end - eol);
        r.body = raw.substr(end + 2);
    }
    // A large answer is copied once, into the body, not once more.
    r.raw = std::move(raw);
    return r;
}

ClientConnection::ClientConnection(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return;
    }
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return;
    }
    m_fd = s;
}

ClientConnection::~ClientConnection() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

ClientConnection::ClientConnection(ClientConnection&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

ClientConnection& ClientConnection::operator=(ClientConnection&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool ClientConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return m_fd >= 0;
}

bool ClientConnection::quiet() const {
    pollfd p{m_fd, POLLIN, 0};
    return m_fd >= 0 && poll(&p, 1, 0) == 0;
}

bool ClientConnection::readAll(std::string& into, int timeoutSeconds) {
    // Each piece is received straight into the text, not copied there from
    // a buffer of our own.
    constexpr size_t kPiece = 65536;
    into.clear();
    size_t used = 0;
    bool closed = false;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds * deadlineScale());
    while (m_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            break;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        into.resize(used + kPiece);
        ssize_t n = recv(m_fd, &into[used], kPiece, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        used += static_cast<size_t>(n);
    }
    into.resize(used);
    return closed;
}

RawResponse ClientConnection::answer(int timeoutSeconds) {
    std::string raw;
    const bool closed = readAll(raw, timeoutSeconds);
    RawResponse r = parseResponse(std::move(raw));
    r.connected = m_fd >= 0;
    r.closedByServer = closed;
    return r;
}

RawResponse sendRaw(int port, const std::string& bytes, int timeoutSeconds) {
    ClientConnection connection(port);
    if (!connection.connected()) {
        return RawResponse();
    }
    connection.send(bytes);
    return connection.answer(timeoutSeconds);
}

std::string buildRequest(const std::string& service, const std::string& body,
                         const std::map<std::string, std::string>& fields,
                         const std::string& user) {
    std::string header = "POST /" + service + " HTTP/1.0\n";
    header += "Content-Length: " + std::to_string(body.size()) + "\n";
    header += "QN-ClientIntVersion: 10.201\n";
    if (!user.empty()) {
        header += "QN-UserName: " + user + "\n";
    }
    for (const auto& f : fields) {
        header += f.first + ": " + f.second + "\n";
    }
    return header + "\n" + body;
}

RawResponse sendRequest(int port, const std::string& service, const std::string& body,
                        const std::map<std::string, std::string>& fields, const std::string& user) {
    return sendRaw(port, buildRequest(service, body, fields, user));
}

std::string elementText(const std::string& xml, const std::string& name) {
    std::string open = "<" + name + ">";
    size_t a = xml.find(open);
    size_t b = a == std::string::npos ? a : xml.find("</" + name + ">", a);
    if (b == std::string::npos) {
        return "<missing>";
    }
    return xml.substr(a + open.size(), b - a - open.size());
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}
