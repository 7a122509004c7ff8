#include "resd/ResServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/res/resRecords.h"

namespace {

bool readAll(int fd, char* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, buffer + done, n - done);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0) {
            if (put < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

std::string headerBytes(int opcode, int serial, const std::string& body) {
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(opcode);
    hdr.refcode = static_cast<uint16_t>(serial);
    hdr.length = static_cast<uint32_t>(body.size());
    char buffer[64];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    xdr_VYRHeader(&xdrs, &hdr);
    std::string out(buffer, xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out + body;
}

// Decodes the body with the coder of its request code; the text of a path or
// of the first argument is kept for the test to look at.
bool decodeBody(int opcode, VYRHeader* hdr, char* body, size_t length,
                ResServer::Request* request) {
    std::string* text = &request->text;
    XDR xdrs;
    xdrmem_create(&xdrs, body, static_cast<u_int>(length), XDR_DECODE);
    bool ok = false;
    switch (opcode) {
        case 1: {
            vyrAuth auth{};
            resConnect connect{};
            ok = xdr_vyrAuth(&xdrs, &auth, hdr) && xdr_resConnect(&xdrs, &connect, hdr);
            if (ok) {
                request->extLength = connect.eexec.len;
                request->options = connect.options;
            }
            freeResConnect_(&connect);
            break;
        }
        case 3:
        case 104: {
            auto* cmd = new resCmdBill{};
            ok = xdr_resCmdBill(&xdrs, cmd, hdr);
            if (ok && cmd->argv != nullptr && cmd->argv[0] != nullptr) {
                *text = cmd->argv[0];
            }
            freeResCmdBill_(cmd);
            delete cmd;
            break;
        }
        case 4:
        case 14: {
            char** env = nullptr;
            ok = xdr_resSetenv(&xdrs, &env);
            if (ok && env != nullptr && env[0] != nullptr) {
                *text = env[0];
            }
            freeTextVector_(&env);
            break;
        }
        case 6: {
            resRKill kill{};
            ok = xdr_resRKill(&xdrs, &kill);
            break;
        }
        case 8: {
            char path[RES_PATH_MAX];
            ok = xdr_resChdir(&xdrs, path, hdr);
            if (ok) {
                *text = path;
            }
            break;
        }
        case 9: {
            resGetpid req{};
            ok = xdr_resGetpid(&xdrs, &req, hdr);
            break;
        }
        case 10: {
            resGetRusage req{};
            ok = xdr_resGetRusage(&xdrs, &req);
            break;
        }
        case 106: {
            char* path = nullptr;
            ok = xdr_rcreatedir(&xdrs, &path, hdr);
            if (ok) {
                *text = path;
            }
            free(path);
            break;
        }
        default:
            ok = length == 0;
            break;
    }
    xdr_destroy(&xdrs);
    return ok;
}

}  // namespace

ResServer::~ResServer() {
    stop();
}

bool ResServer::start(const std::string& address, int port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        *error = "not an IPv4 address: " + address;
        return false;
    }
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 16) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = std::string("cannot listen: ") + strerror(errno);
        return false;
    }
    socklen_t length = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void ResServer::stop() {
    if (m_thread.joinable()) {
        char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void ResServer::script(int opcode, const Answer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script[opcode].push_back(answer);
}

std::vector<ResServer::Request> ResServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool ResServer::waitRequests(size_t count, int seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (requests().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ResServer::Answer ResServer::answerFor(int opcode, bool* scripted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_script.find(opcode);
    *scripted = found != m_script.end() && !found->second.empty();
    if (!*scripted) {
        Answer answer;
        answer.silent =
            opcode == 14 || opcode == 15 || opcode == 3 || opcode == 104 || opcode == 11;
        return answer;
    }
    Answer answer = found->second.front();
    found->second.pop_front();
    return answer;
}

void ResServer::run() {
    std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    std::map<int, int> order;  // descriptor -> connection number
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                order[fd] = ++m_connections;
                fds.push_back({fd, POLLIN, 0});
            }
        }
        for (size_t i = 2; i < fds.size();) {
            if (fds[i].revents != 0 && !serveOne(fds[i].fd, order[fds[i].fd])) {
                close(fds[i].fd);
                order.erase(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
        close(fds[i].fd);
    }
}

bool ResServer::serveOne(int fd, int connection) {
    int size = vyrHeaderSize_();
    char head[64];
    if (!readAll(fd, head, static_cast<size_t>(size))) {
        return false;
    }
    VYRHeader hdr{};
    XDR xdrs;
    xdrmem_create(&xdrs, head, static_cast<u_int>(size), XDR_DECODE);
    bool ok = xdr_VYRHeader(&xdrs, &hdr);
    xdr_destroy(&xdrs);
    if (!ok || hdr.length > (1U << 20)) {
        return false;
    }
    std::vector<char> body(hdr.length + 1);
    if (hdr.length > 0 && !readAll(fd, body.data(), hdr.length)) {
        return false;
    }
    Request request;
    request.opcode = hdr.opcode;
    request.serial = hdr.refcode;
    request.version = hdr.version;
    request.length = static_cast<int>(hdr.length);
    request.connection = connection;
    request.decoded = decodeBody(hdr.opcode, &hdr, body.data(), hdr.length, &request);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    bool scripted = false;
    Answer answer = answerFor(hdr.opcode, &scripted);
    if (answer.drop) {
        return false;
    }
    if (answer.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    }
    std::string out;
    for (int i = 0; i < answer.taskMessages; ++i) {
        out += headerBytes(11, 7, "task message " + std::to_string(i));
    }
    if (!answer.silent) {
        std::string reply = headerBytes(answer.code, hdr.refcode, answer.body);
        if (answer.holdForNext) {
            m_held[connection] += reply;
        } else {
            out += m_held[connection] + reply;
            m_held[connection].clear();
        }
    }
    return out.empty() || writeAll(fd, out);
}
