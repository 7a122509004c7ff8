#include "resd/ResServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/res/resLimits.h"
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

std::string headerBytes(int opcode, int serial, const std::string& body, uint32_t reserved = 0) {
    VYRHeader hdr{};
    hdr.reserved1 = reserved;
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
            if (ok) {
                memcpy(request->niosPort, cmd->niosPort, 2);
                request->taskId = cmd->rpid;
                request->options = cmd->options;
                request->cwd = cmd->cwd;
                for (char** arg = cmd->argv; arg != nullptr && *arg != nullptr; ++arg) {
                    request->args.emplace_back(*arg);
                }
                request->limits = VY_RLIMIT_COUNT;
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
            for (char** e = ok ? env : nullptr; e != nullptr && *e != nullptr; ++e) {
                request->env.emplace_back(*e);
            }
            freeTextVector_(&env);
            break;
        }
        case 6: {
            resRKill kill{};
            ok = xdr_resRKill(&xdrs, &kill);
            request->killId = kill.rid;
            request->killKind = kill.whatid;
            request->signal = kill.signal;
            break;
        }
        case 5:
        case 15: {
            resStty tty{};
            ok = xdr_resStty(&xdrs, &tty);
            request->ttyLocalFlags = tty.termattr.c_lflag;
            request->ttyEof = tty.termattr.c_cc[VEOF];
            break;
        }
        case 11: {
            request->data.assign(body, length);
            request->reserved = static_cast<int>(hdr->reserved1);
            ok = true;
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
    for (std::thread& t : m_fileServers) {
        t.join();
    }
    m_fileServers.clear();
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
        answer.silent = opcode == 14 || opcode == 15 || opcode == 3 || opcode == 104;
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
        reap();
        if (poll(fds.data(), fds.size(), 100) < 0) {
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
    // Tasks still running end with the server.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int pid : m_live) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    m_live.clear();
}

void ResServer::reap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_live.begin(); it != m_live.end();) {
        it = waitpid(*it, nullptr, WNOHANG) == *it ? m_live.erase(it) : std::next(it);
    }
}

int ResServer::taskPid(int taskId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_pids.find(taskId);
    return found != m_pids.end() ? found->second : 0;
}

int ResServer::execute(int connection, const Request& request) {
    if (request.args.empty()) {
        return 0;
    }
    if (request.args[0] == "_rf_Server_") {
        return startFileServer();
    }
    std::vector<std::string> env;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        env = m_env[connection];
    }
    std::vector<char*> argv;
    for (const std::string& arg : request.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) {
            _exit(127);
        }
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
        }
        if (env.empty()) {
            execvp(argv[0], argv.data());
        } else {
            execvpe(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    if (pid < 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pids[request.taskId] = pid;
    m_live.insert(pid);
    // A task's message port; any number but 0 does.
    return 20000 + request.taskId;
}

std::string ResServer::replyBody(int opcode, const Request& request) {
    char buffer[4096];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    bool ok = false;
    if (opcode == 9) {
        int pid = taskPid(request.taskId);
        resGetpid reply{request.taskId, pid};
        ok = xdr_resGetpid(&xdrs, &reply, nullptr);
    } else if (opcode == 10) {
        // Usage of a task: a fixed, recognisable record.
        jRusage usage{};
        usage.mem = 1234;
        usage.swap = 5678;
        usage.utime = 3;
        usage.stime = 4;
        VYRHeader hdr{};
        hdr.version = VYR_XDR_VERSION;
        KVPairList extension{};
        ok = xdr_jRusage2(&xdrs, &usage, &hdr) && xdr_KVPair(&xdrs, &extension, &hdr);
    }
    std::string out = ok ? std::string(buffer, xdr_getpos(&xdrs)) : std::string();
    xdr_destroy(&xdrs);
    return out;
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
    if (hdr.opcode == 4 || hdr.opcode == 14) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_env[connection] = request.env;
    }
    if (hdr.opcode == 9) {
        resGetpid asked{};
        XDR in;
        xdrmem_create(&in, body.data(), hdr.length, XDR_DECODE);
        if (xdr_resGetpid(&in, &asked, &hdr)) {
            request.taskId = asked.rpid;
        }
        xdr_destroy(&in);
    }
    if (hdr.opcode == 6 && request.killId > 0) {
        int pid = taskPid(request.killId);
        if (pid > 0) {
            kill(pid, sigIndexToNum_(request.signal));
        }
    }
    bool scripted = false;
    Answer answer = answerFor(hdr.opcode, &scripted);
    if ((hdr.opcode == 3 || hdr.opcode == 104) && request.decoded) {
        int port = execute(connection, request);
        if (!scripted && (request.options & 0x4) != 0) {
            answer.silent = false;
            answer.code = port;
        }
    }
    if (answer.code == 0 && answer.body.empty()) {
        answer.body = replyBody(hdr.opcode, request);
    }
    if (answer.drop) {
        return false;
    }
    if (answer.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    }
    std::string out;
    for (int i = 0; i < answer.taskMessages; ++i) {
        out += headerBytes(11, answer.messageTask, "task message " + std::to_string(i));
    }
    if (answer.endMessages) {
        out += headerBytes(11, answer.messageTask, "", 0xFFFFFFFFU);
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

namespace {

int codePath(XDR* xdrs, char* path, VYRHeader* hdr) {
    stringLen text{path, 4097};
    return xdr_stringLen2(xdrs, &text, hdr);
}

// A reply whose code is the result or the portable error, with a length
// word and an optional body.
std::string fileReply(int result, int serial, const std::string& body = {}, int length = -1) {
    int code = result < 0 ? -errnoToPortable_(errno) : result;
    std::string out = headerBytes(code, serial, body);
    if (length >= 0) {
        // The length word carries a number, not the body's size.
        VYRHeader hdr{};
        hdr.opcode = static_cast<int16_t>(code);
        hdr.refcode = static_cast<uint16_t>(serial);
        hdr.length = static_cast<uint32_t>(length);
        char buffer[64];
        XDR xdrs;
        xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
        xdr_VYRHeader(&xdrs, &hdr);
        out.assign(buffer, xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);
    }
    return out;
}

std::string statBody(const struct stat& st) {
    char buffer[256];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    struct stat copy = st;
    xdr_stat(&xdrs, &copy, nullptr);
    std::string out(buffer, xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

std::string textBody(const char* text) {
    char buffer[256];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    stringLen value{const_cast<char*>(text), 64};
    VYRHeader hdr{};
    hdr.version = VYR_XDR_VERSION;
    xdr_stringLen2(&xdrs, &value, &hdr);
    std::string out(buffer, xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

// Serves one request: false at the end request or a broken connection.
bool serveFileRequest(int fd, std::vector<int>* files, std::atomic<int>* count) {
    int size = vyrHeaderSize_();
    char head[64];
    if (!readAll(fd, head, static_cast<size_t>(size))) {
        return false;
    }
    VYRHeader hdr{};
    XDR in;
    xdrmem_create(&in, head, static_cast<u_int>(size), XDR_DECODE);
    bool ok = xdr_VYRHeader(&in, &hdr);
    xdr_destroy(&in);
    count->fetch_add(1);
    if (!ok || hdr.length > (1U << 16) || hdr.opcode == 9) {
        return false;
    }
    std::vector<char> body(hdr.length + 1);
    if (hdr.length > 0 && !readAll(fd, body.data(), hdr.length)) {
        return false;
    }
    xdrmem_create(&in, body.data(), hdr.length, XDR_DECODE);
    std::string out;
    int serial = hdr.refcode;
    switch (hdr.opcode) {
        case 0: {
            ropenReq req{};
            if (xdr_ropenReq(&in, &req, &hdr)) {
                int opened = open(req.fn, req.flags | O_CLOEXEC, req.mode);
                if (opened >= 0) {
                    files->push_back(opened);
                }
                out = fileReply(opened, serial);
            }
            freeRopenReq_(&req);
            break;
        }
        case 1: {
            rrdwrReq req{};
            if (xdr_rrdwrReq(&in, &req) && req.len >= 0 &&
                std::find(files->begin(), files->end(), req.fd) != files->end()) {
                std::string data(static_cast<size_t>(req.len), '\0');
                ssize_t got = read(req.fd, data.data(), data.size());
                if (got < 0) {
                    out = fileReply(-1, serial);
                } else {
                    data.resize(static_cast<size_t>(got));
                    out = fileReply(0, serial, data);
                }
            }
            break;
        }
        case 2: {
            rrdwrReq req{};
            if (!xdr_rrdwrReq(&in, &req) || req.len < 0) {
                xdr_destroy(&in);
                return false;
            }
            std::string data(static_cast<size_t>(req.len), '\0');
            if (!readAll(fd, data.data(), data.size())) {
                xdr_destroy(&in);
                return false;
            }
            bool known = std::find(files->begin(), files->end(), req.fd) != files->end();
            errno = EBADF;
            ssize_t put = known ? write(req.fd, data.data(), data.size()) : -1;
            out = put < 0 ? fileReply(-1, serial) : fileReply(0, serial, {}, static_cast<int>(put));
            break;
        }
        case 3:
        case 7: {
            int which = -1;
            if (xdr_int(&in, &which)) {
                // Only descriptors this server opened are touched: it shares
                // the process with its test.
                auto mine = std::find(files->begin(), files->end(), which);
                if (mine == files->end()) {
                    errno = EBADF;
                    out = fileReply(-1, serial);
                } else if (hdr.opcode == 3) {
                    files->erase(mine);
                    out = fileReply(close(which), serial);
                } else {
                    struct stat st {};
                    out = fstat(which, &st) == 0 ? fileReply(0, serial, statBody(st))
                                                 : fileReply(-1, serial);
                }
            }
            break;
        }
        case 4:
        case 5:
        case 8: {
            char path[4097] = {};
            if (codePath(&in, path, &hdr)) {
                struct stat st {};
                if (hdr.opcode == 4) {
                    out = stat(path, &st) == 0 ? fileReply(0, serial, statBody(st))
                                               : fileReply(-1, serial);
                } else if (hdr.opcode == 5) {
                    out = fileReply(0, serial, textBody("hosta"));
                } else {
                    out = fileReply(unlink(path), serial);
                }
            }
            break;
        }
        case 6: {
            rlseekReq req{};
            if (xdr_rlseekReq(&in, &req)) {
                errno = EBADF;
                bool known = std::find(files->begin(), files->end(), req.fd) != files->end();
                off_t at = !known ? -1 : lseek(req.fd, req.offset, req.whence);
                out =
                    at < 0 ? fileReply(-1, serial) : fileReply(0, serial, {}, static_cast<int>(at));
            }
            break;
        }
        default:
            break;
    }
    xdr_destroy(&in);
    return !out.empty() && writeAll(fd, out);
}

}  // namespace

int ResServer::startFileServer() {
    int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd, 1) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (listenFd >= 0) {
            close(listenFd);
        }
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileServers.emplace_back([this, listenFd] { serveFiles(listenFd); });
    return ntohs(addr.sin_port);
}

void ResServer::serveFiles(int listenFd) {
    pollfd wait[2] = {{m_wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
    int conn = -1;
    while (conn < 0) {
        if (poll(wait, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (wait[0].revents != 0) {
            break;
        }
        if (wait[1].revents != 0) {
            conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    close(listenFd);
    std::vector<int> files;
    wait[1].fd = conn;
    while (conn >= 0) {
        if (poll(wait, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (wait[0].revents != 0 ||
            (wait[1].revents != 0 && !serveFileRequest(conn, &files, &m_fileRequests))) {
            break;
        }
    }
    if (conn >= 0) {
        close(conn);
    }
    for (int fd : files) {
        close(fd);
    }
}
