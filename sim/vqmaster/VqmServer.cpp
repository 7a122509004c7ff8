#include "vqmaster/VqmServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/rsvRequests.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "vyr/SimLog.h"

namespace {

// Bounds of what a peer may make the stand-in read or wait for.
constexpr uint32_t kBodyMax = 1 << 20;
constexpr int kReadWaitMs = 5000;

bool readFull(int fd, char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, kReadWaitMs) <= 0) {
            return false;
        }
        ssize_t got = read(fd, data + done, n - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool writeFull(int fd, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

VqmServer::VqmServer(Options options) : m_options(std::move(options)) {}

VqmServer::~VqmServer() {
    stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    for (int fd : m_listen) {
        close(fd);
    }
    for (int fd : m_wake) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool VqmServer::bindAll(std::string* error) {
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    int port = m_options.port;
    for (const std::string& text : m_options.addresses) {
        struct sockaddr_in sin {};
        sin.sin_family = AF_INET;
        if (inet_pton(AF_INET, text.c_str(), &sin.sin_addr) != 1 ||
            sin.sin_addr.s_addr == htonl(INADDR_ANY)) {
            *error = "not a bindable address: " + text;
            return false;
        }
        sin.sin_port = htons(static_cast<uint16_t>(port));
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) < 0 ||
            listen(fd, 64) < 0) {
            *error = "bind " + text + ":" + std::to_string(port) + ": " + strerror(errno);
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        if (port == 0) {
            socklen_t length = sizeof sin;
            getsockname(fd, reinterpret_cast<struct sockaddr*>(&sin), &length);
            port = ntohs(sin.sin_port);
        }
        m_listen.push_back(fd);
    }
    m_port = port;
    return true;
}

bool VqmServer::start(std::string* error) {
    if (!bindAll(error)) {
        return false;
    }
    m_thread = std::thread([this] { loop(); });
    return true;
}

bool VqmServer::serve(std::string* error) {
    if (!bindAll(error)) {
        return false;
    }
    loop();
    return true;
}

void VqmServer::stop() {
    m_stop.store(true);
    if (m_wake[1] >= 0) {
        char byte = 1;
        ssize_t rc = write(m_wake[1], &byte, 1);
        (void)rc;
    }
}

void VqmServer::handshakeSteps(std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handshake = std::move(steps);
}

void VqmServer::requestSteps(int requestCode, std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripted[requestCode] = std::move(steps);
}

std::vector<VqmServer::Seen> VqmServer::kept() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}

std::vector<VqmServer::Seen> VqmServer::seen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

int VqmServer::count(int code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Seen& s : m_seen) {
        n += s.code == code ? 1 : 0;
    }
    return n;
}

int VqmServer::openConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

VqmServer::Step VqmServer::nextStep(int code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Step>& steps = code == 1024 ? m_handshake : m_scripted[code];
    if (steps.empty()) {
        Step normal;
        normal.code = code == 1024 ? 1023 : 0;
        return normal;
    }
    Step step = steps.front();
    steps.erase(steps.begin());
    return step;
}

void VqmServer::loop() {
    while (!m_stop.load()) {
        std::vector<struct pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        for (int fd : m_listen) {
            fds.push_back({fd, POLLIN, 0});
        }
        std::vector<int> streams;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            streams = m_streams;
        }
        for (int fd : streams) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        size_t at = 1;
        for (size_t i = 0; i < m_listen.size(); ++i, ++at) {
            if (fds[at].revents != 0) {
                int fd = accept4(m_listen[i], nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    m_accepted.fetch_add(1);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_streams.push_back(fd);
                }
            }
        }
        for (; at < fds.size(); ++at) {
            if (fds[at].revents != 0 && !handle(fds[at].fd)) {
                close(fds[at].fd);
                std::lock_guard<std::mutex> lock(m_mutex);
                for (size_t i = 0; i < m_streams.size(); ++i) {
                    if (m_streams[i] == fds[at].fd) {
                        m_streams.erase(m_streams.begin() + static_cast<long>(i));
                        break;
                    }
                }
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_streams) {
        close(fd);
    }
    m_streams.clear();
}

bool VqmServer::handle(int fd) {
    int headerSize = vyrHeaderSize_();
    char header[24];
    if (!readFull(fd, header, static_cast<size_t>(headerSize))) {
        return false;
    }
    VYRHeader req{};
    XDR xdrs;
    xdrmem_create(&xdrs, header, static_cast<u_int>(headerSize), XDR_DECODE);
    bool decoded = xdr_VYRHeader(&xdrs, &req) != 0;
    xdr_destroy(&xdrs);
    if (!decoded || req.length > kBodyMax) {
        return false;
    }
    std::string body(req.length, '\0');
    if (req.length > 0 && !readFull(fd, body.data(), req.length)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({req.opcode, req.length, body, req.reserved0});
    }
    Step step = nextStep(req.opcode);
    if (step.kind == Step::Close) {
        return false;
    }
    if (step.kind == Step::Silence) {
        return true;
    }
    if (step.delayMs > 0) {
        poll(nullptr, 0, step.delayMs);
    }
    VYRHeader reply{};
    reply.opcode = static_cast<int16_t>(step.code);
    reply.refcode = req.refcode;
    char encoded[24];
    bool ok = true;
    size_t length = 0;
    std::string payload(step.body, 'b');
    const bool answered = step.code == 0 && step.body == 0 && step.claimedLength < 0;
    if (req.opcode == 7 && answered) {
        reply.opcode = static_cast<int16_t>(answerGroups(req, body, &payload));
    } else if (req.opcode == 1 && answered) {
        reply.opcode = static_cast<int16_t>(answerSubmit(req, body, &payload));
    } else if (req.opcode == 134 && answered) {
        reply.opcode = static_cast<int16_t>(answerPack(req, body, &payload));
    } else if ((req.opcode == 45 || req.opcode == 46 || req.opcode == 125) && answered) {
        reply.opcode = static_cast<int16_t>(answerReservation(req, body, &payload));
    }
    reply.length = step.claimedLength >= 0 ? static_cast<uint32_t>(step.claimedLength)
                                           : static_cast<uint32_t>(payload.size());
    xdrmem_create(&xdrs, encoded, sizeof encoded, XDR_ENCODE);
    ok = xdr_VYRHeader(&xdrs, &reply) != 0;
    length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // One write: a reply cut in two would wait on the peer's delayed ACK.
    std::string message(encoded, length);
    message += payload;
    return ok && writeFull(fd, message.data(), message.size());
}

void VqmServer::setGroups(std::vector<Group> groups) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups = std::move(groups);
}

VqmServer::GroupAsk VqmServer::lastGroupAsk() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_groupAsk;
}

bool VqmServer::readGroups(const std::string& path, std::vector<Group>* groups,
                           std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Empty fields count, the last one too.
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        fields.push_back(line.substr(start));
        char* end = nullptr;
        long options = fields.size() == 4 ? strtol(fields[1].c_str(), &end, 0) : 0;
        if (fields.size() != 4 || fields[0].empty() || end == fields[1].c_str() || *end != '\0') {
            *error = path + ":" + std::to_string(number) + ": not name|options|members|admins";
            return false;
        }
        groups->push_back({fields[0], static_cast<int>(options), fields[2], fields[3]});
    }
    return true;
}

int VqmServer::answerGroups(const VYRHeader& req, const std::string& body, std::string* out) {
    std::string copy = body;
    XDR xdrs;
    xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    VYRHeader hdr = req;
    vyrAuth auth{};
    infoReq asked{};
    bool ok = xdr_vyrAuth(&xdrs, &auth, &hdr) && xdr_infoReq(&xdrs, &asked, &hdr);
    xdr_destroy(&xdrs);
    free(auth.data);
    if (!ok) {
        freeInfoReq(&asked);
        return 61;
    }
    GroupAsk ask;
    ask.options = asked.options;
    ask.resReq = asked.resReq != nullptr ? asked.resReq : "";
    ask.user = auth.vyrUserName;
    for (int i = 0; i < asked.numNames; ++i) {
        ask.names.emplace_back(asked.names[i] != nullptr ? asked.names[i] : "");
    }
    freeInfoReq(&asked);
    std::vector<Group> groups;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_groupAsk = ask;
        groups = m_groups;
    }
    std::vector<const Group*> chosen;
    bool missing = false;
    if (ask.names.empty()) {
        for (const Group& g : groups) {
            chosen.push_back(&g);
        }
    } else {
        for (const std::string& name : ask.names) {
            const Group* found = nullptr;
            for (const Group& g : groups) {
                found = g.name == name ? &g : found;
            }
            if (found != nullptr) {
                chosen.push_back(found);
            } else {
                missing = true;
            }
        }
    }
    std::vector<groupInfoEnt> entries(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        entries[i].group = const_cast<char*>(chosen[i]->name.c_str());
        entries[i].memberList = const_cast<char*>(chosen[i]->members.c_str());
        entries[i].adminList = const_cast<char*>(chosen[i]->admins.c_str());
        entries[i].options = chosen[i]->options & ~GRP_OPT_INTEGER_B;
    }
    groupInfoReply reply{static_cast<int>(entries.size()), entries.data()};
    std::string buffer(kBodyMax, '\0');
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    hdr.version = 34;
    ok = xdr_groupInfoReply(&xdrs, &reply, &hdr) != 0;
    size_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!ok) {
        return 61;
    }
    buffer.resize(length);
    *out = buffer;
    return missing ? 28 : 0;
}

int64_t VqmServer::nextJobId() {
    if (m_options.state) {
        vysim::StateLock lock(*m_options.state);
        return lock.held() ? vysim::nextJobId(*m_options.state) : -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_lastJobId;
}

bool VqmServer::decodeKept(const VYRHeader& req, const std::string& body, vyXdrFunc_ coder,
                           void* record, std::string* user) {
    std::string copy = body;
    XDR xdrs;
    xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    VYRHeader hdr = req;
    vyrAuth auth{};
    bool ok = xdr_vyrAuth(&xdrs, &auth, &hdr) && coder(&xdrs, record, &hdr);
    xdr_destroy(&xdrs);
    free(auth.data);
    if (user != nullptr) {
        *user = auth.vyrUserName;
    }
    if (!ok) {
        hdr = req;
        xdrFreeByFunc(coder, record, &hdr);
        return false;
    }
    std::string again(kBodyMax, '\0');
    hdr = req;
    xdrmem_create(&xdrs, again.data(), static_cast<u_int>(again.size()), XDR_ENCODE);
    ok = coder(&xdrs, record, &hdr) != 0;
    again.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.push_back({req.opcode, static_cast<uint32_t>(again.size()), again, req.reserved0});
    return true;
}

namespace {

// Encodes a reply body at this server's version; false when it does not fit.
bool encodeReply(const VYRHeader& req, vyXdrFunc_ coder, void* record, std::string* out) {
    std::string buffer(kBodyMax, '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = req;
    hdr.version = 34;
    bool ok = coder(&xdrs, record, &hdr) != 0;
    buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    *out = ok ? buffer : std::string();
    return ok;
}

template <typename T, int (*Coder)(XDR*, T*, VYRHeader*)>
int codeAs(XDR* xdrs, void* record, VYRHeader* hdr) {
    return Coder(xdrs, static_cast<T*>(record), hdr);
}

int codeText(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_string(xdrs, static_cast<char**>(record), 512);
}

}  // namespace

int VqmServer::answerSubmit(const VYRHeader& req, const std::string& body, std::string* out) {
    submitReq asked{};
    std::string user;
    if (!decodeKept(req, body, codeAs<submitReq, xdr_submitReq>, &asked, &user)) {
        return 61;
    }
    std::string queue = asked.queue != nullptr && asked.queue[0] != '\0' ? asked.queue : "normal";
    std::string name = asked.jobName != nullptr ? asked.jobName : "";
    std::optional<SubmitAnswer> scripted = noteSubmit(user, asked);
    freeSubmitReq_(&asked);
    if (scripted) {
        int64_t id = scripted->jobId >= 0 ? scripted->jobId : nextJobId();
        std::string answered = scripted->queue.empty() ? queue : scripted->queue;
        submitVqmReply reply{id, answered.data(), scripted->index, scripted->text.data()};
        bool ok = encodeReply(req, codeAs<submitVqmReply, xdr_submitVqmReply>, &reply, out);
        return ok ? scripted->code : 61;
    }
    int64_t id = nextJobId();
    if (id < 0) {
        return 61;
    }
    submitVqmReply reply{id, queue.data(), 0, name.data()};
    return encodeReply(req, codeAs<submitVqmReply, xdr_submitVqmReply>, &reply, out) ? 0 : 61;
}

void VqmServer::submitAnswers(std::vector<SubmitAnswer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_submitAnswers = std::move(answers);
}

std::vector<VqmServer::SubmitSeen> VqmServer::submitsSeen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_submitsSeen;
}

std::optional<VqmServer::SubmitAnswer> VqmServer::noteSubmit(const std::string& user,
                                                             const submitReq& asked) {
    auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    SubmitSeen seen;
    seen.user = user;
    seen.jobName = text(asked.jobName);
    seen.queue = text(asked.queue);
    seen.flowId = text(asked.reservedText2);
    seen.cwd = text(asked.cwd);
    seen.projectName = text(asked.projectName);
    seen.command = text(asked.command);
    seen.extsched = text(asked.extsched);
    if (asked.opaque != nullptr && asked.opaqueLen > 0) {
        seen.jobFile.assign(asked.opaque,
                            strnlen(asked.opaque, static_cast<size_t>(asked.opaqueLen)));
    }
    seen.niosPort = asked.reserved2;
    if (asked.opaque2 != nullptr && asked.opaqueLen2 > 0) {
        seen.ticket.assign(asked.opaque2, static_cast<size_t>(asked.opaqueLen2));
    }
    for (int i = 0; asked.submitExt != nullptr && i < asked.submitExt->numPairs; ++i) {
        seen.pairs.emplace_back(static_cast<int>(asked.submitExt->ids[i]),
                                text(asked.submitExt->values[i]));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_submitsSeen.push_back(std::move(seen));
    if (m_submitAnswers.empty()) {
        return std::nullopt;
    }
    SubmitAnswer next = m_submitAnswers.front();
    m_submitAnswers.erase(m_submitAnswers.begin());
    return next;
}

int VqmServer::answerPack(const VYRHeader& req, const std::string& body, std::string* out) {
    packSubmitReq pack{};
    if (!decodeKept(req, body, codeAs<packSubmitReq, xdr_packSubmitReq>, &pack)) {
        return 61;
    }
    // Each reply owns its texts; the pack's free pass releases them.
    std::vector<submitVqmReply> replies(static_cast<size_t>(pack.count));
    std::vector<int> codes(static_cast<size_t>(pack.count), 0);
    for (int i = 0; i < pack.count; ++i) {
        const submitReq* one = pack.reqs[i];
        int64_t id = nextJobId();
        codes[i] = id < 0 ? 61 : 0;
        replies[i].jobId = id < 0 ? 0 : id;
        replies[i].queue =
            strdup(one->queue != nullptr && one->queue[0] != '\0' ? one->queue : "normal");
        replies[i].replyIndex = i;
        replies[i].jobName = strdup(one->jobName != nullptr ? one->jobName : "");
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<packSubmitReq, xdr_packSubmitReq>, &pack, &hdr);
    packSubmitVqmReply answer{static_cast<int>(replies.size()), replies.data(), codes.data()};
    bool ok = encodeReply(req, codeAs<packSubmitVqmReply, xdr_packSubmitVqmReply>, &answer, out);
    for (submitVqmReply& r : replies) {
        free(r.queue);
        free(r.jobName);
    }
    return ok ? 0 : 61;
}

int VqmServer::answerReservation(const VYRHeader& req, const std::string& body, std::string* out) {
    if (req.opcode == 46) {
        rmRsvRequest rm{};
        bool ok = decodeKept(req, body, codeAs<rmRsvRequest, xdr_rmRsvRequest>, &rm);
        VYRHeader hdr = req;
        if (ok) {
            xdrFreeByFunc(codeAs<rmRsvRequest, xdr_rmRsvRequest>, &rm, &hdr);
        }
        return ok ? 0 : 61;
    }
    if (req.opcode == 125) {
        modRsvRequest mod{};
        bool ok = decodeKept(req, body, codeAs<modRsvRequest, xdr_modRsvRequest>, &mod);
        VYRHeader hdr = req;
        if (ok) {
            xdrFreeByFunc(codeAs<modRsvRequest, xdr_modRsvRequest>, &mod, &hdr);
        }
        return ok ? 0 : 61;
    }
    addRsvRequest add{};
    if (!decodeKept(req, body, codeAs<addRsvRequest, xdr_addRsvRequest>, &add)) {
        return 61;
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<addRsvRequest, xdr_addRsvRequest>, &add, &hdr);
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = ++m_lastRsv;
    }
    std::string id = "rsv#" + std::to_string(number);
    char* text = id.data();
    return encodeReply(req, codeText, &text, out) ? 0 : 61;
}
