#include "lim/LimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/limRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

namespace {

// Bounds of what a peer may make the stand-in read.
constexpr int kDatagramMax = 65536;
constexpr uint32_t kStreamBodyMax = 1 << 20;
constexpr int kStreamWaitMs = 5000;
constexpr int kReplyMax = 1 << 20;

long long realtimeNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Request codes with a reply but no body, and what they answer.
const std::map<int, int> kPlainAnswers = {
    {3, 1},   // job transfer noted
    {10, 1},  // a touch of the daemon
    {11, 1},  // resource requirement accepted
};
// Reply codes of the queries.
constexpr int kOk = 1;
constexpr int kBadHost = 5;
constexpr int kBadModel = 6;
// The load indices the stand-in reports.
const char* const kIndexNames[] = {"r15s", "ut"};
constexpr int kIndexCount = 2;

// Texts as the coders want them: arrays of char* into owned strings.
class TextArray {
  public:
    explicit TextArray(const std::vector<std::string>& texts) : m_texts(texts) {
        for (std::string& text : m_texts) {
            m_pointers.push_back(text.data());
        }
        m_pointers.push_back(nullptr);
    }
    char** data() { return m_pointers.data(); }
    int size() const { return static_cast<int>(m_texts.size()); }

  private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

int indexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The bits of the names among the table, in words of 32.
std::vector<int> bitsOf(const std::vector<std::string>& table,
                        const std::vector<std::string>& names) {
    std::vector<int> words(table.size() / 32 + 1, 0);
    for (const std::string& name : names) {
        int at = indexOf(table, name);
        if (at >= 0) {
            words[static_cast<size_t>(at / 32)] |= static_cast<int>(1u << (at % 32));
        }
    }
    return words;
}

int codeHostReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_limHostInfoReply(xdrs, static_cast<limHostInfoReply*>(record), hdr);
}
int codeClusterReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_clusterInfoReply(xdrs, static_cast<clusterInfoReply*>(record), hdr);
}
int codeClusterReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_clusterInfoReq(xdrs, static_cast<clusterInfoReq*>(record), hdr);
}
int codeClusterNames(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_clusterList(xdrs, static_cast<clusterList*>(record), hdr);
}
int codeLoad(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_loadReply(xdrs, static_cast<loadReply*>(record), hdr);
}
int codeInfo(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_vyInfo(xdrs, static_cast<vyInfo*>(record), hdr);
}
int codeResourceReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_resourceInfoReq(xdrs, static_cast<resourceInfoReq*>(record), hdr);
}
int codeResourceReply(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_resourceInfoReply(xdrs, static_cast<resourceInfoReply*>(record), hdr);
}
int codeBind(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_cpuBindInfoList(xdrs, static_cast<cpuBindInfoList*>(record));
}
int codeGpus(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_hostGpuInfoReply(xdrs, static_cast<hostGpuInfoReply*>(record), hdr);
}
int codeTree(XDR* xdrs, void* record, VYRHeader*) {
    return xtree_xdr(xdrs, static_cast<xtreeNode*>(record));
}
int codeFloatValue(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_float(xdrs, static_cast<float*>(record));
}
// Unknown requests: a protocol error.
constexpr int kUnknownRequest = 7;

int codeText40(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_string(xdrs, static_cast<char**>(record), 40);
}

int codeText(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_var_string(xdrs, static_cast<char**>(record));
}

int codeMasterInfo(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_masterInfo(xdrs, static_cast<masterInfo*>(record), hdr);
}

int codeConfFile(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_vyrConfFile(xdrs, static_cast<vyrConfFile*>(record), hdr);
}

// The whole message: header with the code and refcode, then the body.
bool encode(int code, uint16_t refcode, void* body, vyXdrFunc_ coder, std::string* out) {
    std::string buffer(static_cast<size_t>(kReplyMax), '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(code);
    hdr.refcode = refcode;
    bool ok = xdr_encodeUXTMsg_(&xdrs, body, &hdr, coder, 0, nullptr) != 0;
    if (ok) {
        buffer.resize(xdr_getpos(&xdrs));
        *out = buffer;
    }
    xdr_destroy(&xdrs);
    return ok;
}

bool fillMasterInfo(masterInfo* info, const std::string& name, const std::string& address,
                    int tcpPort) {
    memset(info, 0, sizeof *info);
    snprintf(info->hostName, sizeof info->hostName, "%s", name.c_str());
    struct in_addr in {};
    if (inet_pton(AF_INET, address.c_str(), &in) != 1) {
        return false;
    }
    memcpy(info->addr, &in, 4);
    uint16_t port = htons(static_cast<uint16_t>(tcpPort));
    memcpy(info->portno, &port, 2);
    return true;
}

std::string localName() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

bool readFull(int fd, char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, kStreamWaitMs) <= 0) {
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

bool writeFull(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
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

LimServer::LimServer(Options options) : m_options(std::move(options)) {
    if (m_options.masterName.empty()) {
        m_options.masterName = localName();
    }
    // Made before any thread can call stop(), which writes to it.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        m_wakeError = errno;
    }
}

LimServer::~LimServer() {
    stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    for (int fd : m_udp) {
        close(fd);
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

bool LimServer::bindAll(std::string* error) {
    if (m_wake[0] < 0) {
        *error = "pipe: " + std::string(strerror(m_wakeError));
        return false;
    }
    // With port 0 the first UDP socket picks the number; the others take it,
    // and a clash on them starts over with a new one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = m_options.port;
        bool ok = true;
        std::vector<int> udp;
        std::vector<int> listening;
        for (const std::string& text : m_options.addresses) {
            struct sockaddr_in sin {};
            sin.sin_family = AF_INET;
            if (inet_pton(AF_INET, text.c_str(), &sin.sin_addr) != 1 ||
                sin.sin_addr.s_addr == htonl(INADDR_ANY)) {
                *error = "not a bindable address: " + text;
                return false;
            }
            for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
                sin.sin_port = htons(static_cast<uint16_t>(port));
                int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
                int on = 1;
                if (type == SOCK_STREAM) {
                    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                } else {
                    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
                }
                if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) < 0 ||
                    (type == SOCK_STREAM && listen(fd, 64) < 0)) {
                    *error = "bind " + text + ":" + std::to_string(port) + ": " + strerror(errno);
                    if (fd >= 0) {
                        close(fd);
                    }
                    ok = false;
                    break;
                }
                (type == SOCK_DGRAM ? udp : listening).push_back(fd);
                if (port == 0) {
                    socklen_t length = sizeof sin;
                    getsockname(fd, reinterpret_cast<struct sockaddr*>(&sin), &length);
                    port = ntohs(sin.sin_port);
                }
            }
            if (!ok) {
                break;
            }
        }
        if (ok) {
            m_udp = udp;
            m_listen = listening;
            m_port = port;
            return true;
        }
        for (int fd : udp) {
            close(fd);
        }
        for (int fd : listening) {
            close(fd);
        }
        if (m_options.port != 0) {
            return false;
        }
    }
    return false;
}

bool LimServer::start(std::string* error) {
    if (!bindAll(error)) {
        return false;
    }
    m_thread = std::thread([this] { loop(); });
    return true;
}

bool LimServer::serve(std::string* error) {
    if (!bindAll(error)) {
        return false;
    }
    loop();
    return true;
}

void LimServer::stop() {
    m_stop.store(true);
    if (m_wake[1] >= 0) {
        char byte = 1;
        ssize_t rc = write(m_wake[1], &byte, 1);
        (void)rc;
    }
}

void LimServer::replyCodes(int requestCode, std::vector<int> codes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripted[requestCode] = std::move(codes);
}

void LimServer::redirectTo(const std::string& name, const std::string& address, int tcpPort) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_redirectName = name;
    m_redirectAddress = address;
    m_redirectPort = tcpPort;
}

std::vector<LimServer::Seen> LimServer::seen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

int LimServer::count(int requestCode) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Seen& s : m_seen) {
        n += s.code == requestCode ? 1 : 0;
    }
    return n;
}

int LimServer::nextCode(int requestCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_scripted.find(requestCode);
    if (found == m_scripted.end() || found->second.empty()) {
        return 0;
    }
    int code = found->second.front();
    found->second.erase(found->second.begin());
    return code;
}

void LimServer::loop() {
    std::vector<int> streams;
    while (!m_stop.load()) {
        std::vector<struct pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        for (int fd : m_udp) {
            fds.push_back({fd, POLLIN, 0});
        }
        for (int fd : m_listen) {
            fds.push_back({fd, POLLIN, 0});
        }
        for (int fd : streams) {
            fds.push_back({fd, POLLIN, 0});
        }
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        size_t at = 1;
        for (size_t i = 0; i < m_udp.size(); ++i, ++at) {
            if (fds[at].revents != 0) {
                handleDatagram(m_udp[i]);
            }
        }
        for (size_t i = 0; i < m_listen.size(); ++i, ++at) {
            if (fds[at].revents != 0) {
                int fd = accept4(m_listen[i], nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    streams.push_back(fd);
                }
            }
        }
        std::vector<int> ready;
        for (; at < fds.size(); ++at) {
            if (fds[at].revents != 0) {
                ready.push_back(fds[at].fd);
            }
        }
        for (int fd : ready) {
            handleStream(fd, streams);
        }
    }
    for (int fd : streams) {
        close(fd);
    }
}

void LimServer::handleDatagram(int fd) {
    char buffer[kDatagramMax];
    struct sockaddr_in from {};
    struct iovec iov = {buffer, sizeof buffer};
    char control[CMSG_SPACE(sizeof(struct timespec))];
    struct msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &message, 0);
    if (n <= 0) {
        return;
    }
    socklen_t length = message.msg_namelen;
    // The kernel's time of arrival: the order of datagrams that several
    // stand-ins received does not depend on when their threads ran.
    long long stamp = realtimeNs();
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            struct timespec ts {};
            memcpy(&ts, CMSG_DATA(c), sizeof ts);
            stamp = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
        }
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    std::string reply;
    std::string stale;
    if (!answer(buffer, static_cast<int>(n), false, text, stamp, &reply, &stale)) {
        return;
    }
    if (!stale.empty()) {
        sendto(fd, stale.data(), stale.size(), 0, reinterpret_cast<struct sockaddr*>(&from),
               length);
    }
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<struct sockaddr*>(&from), length);
}

void LimServer::handleStream(int fd, std::vector<int>& streams) {
    auto drop = [&] {
        close(fd);
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] == fd) {
                streams.erase(streams.begin() + static_cast<long>(i));
                break;
            }
        }
    };
    std::string message(16, '\0');
    if (!readFull(fd, message.data(), 16)) {
        drop();
        return;
    }
    uint32_t bodyLength = 0;
    memcpy(&bodyLength, message.data() + 8, 4);
    bodyLength = ntohl(bodyLength);
    if (bodyLength > kStreamBodyMax) {
        drop();
        return;
    }
    message.resize(16 + bodyLength);
    if (bodyLength > 0 && !readFull(fd, message.data() + 16, bodyLength)) {
        drop();
        return;
    }
    struct sockaddr_in peer {};
    socklen_t length = sizeof peer;
    getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &length);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string reply;
    std::string stale;
    if (!answer(message.data(), static_cast<int>(message.size()), true, text, realtimeNs(), &reply,
                &stale)) {
        return;
    }
    if (!writeFull(fd, reply)) {
        drop();
    }
}

LimServer::Decision LimServer::lastDecision() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastDecision;
}

void LimServer::setTables(Tables tables) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.tables = std::move(tables);
}

int LimServer::answerQuery(int code, uint16_t refcode, XDR* request, VYRHeader* hdr,
                           std::string* out) {
    Tables tables;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tables = m_options.tables;
    }
    if (tables.hosts.empty()) {
        Host master;
        master.name = m_options.masterName;
        master.type = tables.types.empty() ? "" : tables.types[0];
        master.model = tables.models.empty() ? "" : tables.models[0].first;
        tables.hosts.push_back(master);
    }
    std::vector<std::string> modelNames;
    std::vector<float> factors;
    for (const auto& model : tables.models) {
        modelNames.push_back(model.first);
        factors.push_back(model.second);
    }
    TextArray resNames(tables.resources);
    TextArray typeNames(tables.types);
    TextArray models(modelNames);
    hostInfoTables nameTables{};
    nameTables.nRes = resNames.size();
    nameTables.resNames = resNames.data();
    nameTables.nTypes = typeNames.size();
    nameTables.hostTypes = typeNames.data();
    nameTables.nModels = models.size();
    nameTables.hostModels = models.data();
    nameTables.cpuFactors = factors.data();

    // The hosts a decision request names (after the asking host), or all.
    std::vector<const Host*> chosen;
    auto choose = [&](XDR* xdrs) -> int {
        decisionReq asked{};
        if (!xdr_decisionReq(xdrs, &asked, hdr)) {
            return 0;
        }
        Decision seen;
        seen.ofWhat = asked.ofWhat;
        seen.options = asked.options;
        seen.numHosts = asked.numHosts;
        seen.resReq = asked.resReq != nullptr ? asked.resReq : "";
        for (int i = 0; i < asked.numPrefs; ++i) {
            seen.names.emplace_back(asked.preferredHosts[i] != nullptr ? asked.preferredHosts[i]
                                                                       : "");
        }
        freeDecisionReq_(&asked);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastDecision = seen;
        }
        if (seen.ofWhat != 1 || m_answerEveryHost.load()) {
            for (const Host& host : tables.hosts) {
                chosen.push_back(&host);
            }
            return kOk;
        }
        for (size_t i = 1; i < seen.names.size(); ++i) {
            const Host* found = nullptr;
            for (const Host& host : tables.hosts) {
                found = host.name == seen.names[i] ? &host : found;
            }
            if (found == nullptr) {
                return kBadHost;
            }
            chosen.push_back(found);
        }
        return kOk;
    };
    auto reply = [&](int replyCode, void* body, vyXdrFunc_ coder) {
        return encode(replyCode, refcode, body, coder, out) ? 1 : 0;
    };

    switch (code) {
        case 2: {
            int rc = choose(request);
            if (rc != kOk) {
                return reply(rc == 0 ? kUnknownRequest : rc, nullptr, nullptr);
            }
            std::vector<std::string> indexTexts(kIndexNames, kIndexNames + kIndexCount);
            TextArray indices(indexTexts);
            std::vector<hostLoad> loads(chosen.size());
            std::vector<std::vector<int>> status(chosen.size());
            std::vector<std::vector<float>> values(chosen.size());
            for (size_t i = 0; i < chosen.size(); ++i) {
                snprintf(loads[i].hostName, sizeof loads[i].hostName, "%s",
                         chosen[i]->name.c_str());
                status[i].assign(static_cast<size_t>(loadStatusWords_(kIndexCount)), 0);
                values[i].assign(kIndexCount, 0.0f);
                loads[i].status = status[i].data();
                loads[i].li = values[i].data();
            }
            loadReply body{};
            body.nEntry = static_cast<int>(loads.size());
            body.nIndex = kIndexCount;
            body.indicies = indices.data();
            body.loadMatrix = loads.data();
            body.flags = tables.shared.empty() ? 0 : 1;
            return reply(kOk, &body, codeLoad);
        }
        case 6: {
            int rc = choose(request);
            if (rc != kOk) {
                return reply(rc == 0 ? kUnknownRequest : rc, nullptr, nullptr);
            }
            size_t n = chosen.size();
            std::vector<shortHInfo> entries(n);
            std::vector<std::vector<int>> bits(n);
            std::vector<std::vector<int>> extra(n);
            std::vector<std::vector<float>> thresholds(n);
            std::string noWindow = "-";
            for (size_t i = 0; i < n; ++i) {
                shortHInfo& entry = entries[i];
                const Host& host = *chosen[i];
                snprintf(entry.hostName, sizeof entry.hostName, "%s", host.name.c_str());
                int type = indexOf(tables.types, host.type);
                int model = indexOf(modelNames, host.model);
                entry.hTypeIndx = type >= 0 ? type : LIM_MAX_TYPES;
                entry.hModelIndx = model >= 0 ? model : LIM_MAX_MODELS;
                entry.windows = noWindow.data();
                thresholds[i].assign(kIndexCount, 1e30f);
                entry.busyThreshold = thresholds[i].data();
                entry.flags = host.server ? 1 : 0;
                bits[i] = bitsOf(tables.resources, host.resources);
                extra[i].assign(bits[i].size(), 0);
                entry.nRes = static_cast<int>(bits[i].size());
                entry.resBitMaps = bits[i].data();
                entry.resBitMaps2 = extra[i].data();
                entry.ints14 = extra[i].data();
                entry.addr.ss_family = AF_UNSPEC;
            }
            limHostInfoReply body{};
            body.nHost = static_cast<int>(n);
            body.nIndex = kIndexCount;
            body.tables = nameTables;
            body.hostMatrix = entries.data();
            return reply(kOk, &body, codeHostReply);
        }
        case 7: {
            char* model = nullptr;
            if (!xdr_string(request, &model, 40)) {
                return reply(kUnknownRequest, nullptr, nullptr);
            }
            int at = indexOf(modelNames, model);
            free(model);
            if (at < 0) {
                return reply(kBadModel, nullptr, nullptr);
            }
            float factor = factors[static_cast<size_t>(at)];
            return reply(kOk, &factor, codeFloatValue);
        }
        case 8: {
            auto info = std::make_unique<vyInfo>();
            std::vector<resItem> items(tables.resources.size());
            for (size_t i = 0; i < items.size(); ++i) {
                snprintf(items[i].name, sizeof items[i].name, "%s", tables.resources[i].c_str());
                items[i].valueType = RES_BOOLEAN;
                items[i].orderType = RES_NA;
            }
            info->nRes = static_cast<int>(items.size());
            info->resTable = items.data();
            info->nTypes = static_cast<int>(std::min<size_t>(tables.types.size(), MAX_HOST_TYPES));
            for (int i = 0; i < info->nTypes; ++i) {
                snprintf(info->hostTypes[i], MAX_NAME_LEN, "%s",
                         tables.types[static_cast<size_t>(i)].c_str());
            }
            info->nModels = static_cast<int>(std::min<size_t>(modelNames.size(), MAX_HOST_MODELS));
            for (int i = 0; i < info->nModels; ++i) {
                snprintf(info->hostModels[i], MAX_NAME_LEN, "%s",
                         modelNames[static_cast<size_t>(i)].c_str());
                info->cpuFactor[i] = factors[static_cast<size_t>(i)];
                info->modelRefs[i] = 1;
            }
            return reply(kOk, info.get(), codeInfo);
        }
        case 9: {
            clusterInfoReq asked{};
            if (!xdr_clusterInfoReq(request, &asked, hdr)) {
                return reply(kUnknownRequest, nullptr, nullptr);
            }
            std::string remote;
            for (int i = 0; i < asked.numClusters && asked.clusters != nullptr; ++i) {
                for (const std::string& name : tables.remoteClusters) {
                    if (asked.clusters[i] != nullptr && name == asked.clusters[i]) {
                        remote = name;
                    }
                }
            }
            xdrFreeByFunc(codeClusterReq, &asked, hdr);
            std::vector<clusterAdmin> admins;
            for (const Admin& admin : tables.admins) {
                admins.push_back({const_cast<char*>(admin.name.c_str()), admin.id});
            }
            std::vector<std::string> allResources = tables.resources;
            std::vector<int> resBits = bitsOf(tables.resources, allResources);
            std::vector<int> typeBits = bitsOf(tables.types, tables.types);
            std::vector<int> modelBits = bitsOf(modelNames, modelNames);
            shortCInfo entry{};
            snprintf(entry.clName, sizeof entry.clName, "%s",
                     remote.empty() ? m_options.clusterName.c_str() : remote.c_str());
            if (!remote.empty()) {
                entry.values[0] = 1;  // up
            }
            snprintf(entry.masterName, sizeof entry.masterName, "%s", m_options.masterName.c_str());
            snprintf(entry.managerName, sizeof entry.managerName, "%s", tables.manager.c_str());
            entry.values[CLUSTER_EX_HOSTS] = static_cast<int>(tables.hosts.size());
            entry.nAdmins = static_cast<int>(admins.size());
            entry.admins = admins.data();
            entry.nRes = static_cast<int>(tables.resources.size());
            entry.resBitMaps = resBits.data();
            entry.nTypes = static_cast<int>(tables.types.size());
            entry.hostTypeBitMaps = typeBits.data();
            entry.nModels = static_cast<int>(modelNames.size());
            entry.hostModelBitMaps = modelBits.data();
            clusterInfoReply body{};
            body.nClus = 1;
            body.tables = nameTables;
            body.clusterMatrix = &entry;
            return reply(kOk, &body, codeClusterReply);
        }
        case 12: {
            std::vector<std::string> names{m_options.clusterName};
            names.insert(names.end(), tables.remoteClusters.begin(), tables.remoteClusters.end());
            TextArray texts(names);
            clusterList body{};
            body.numClusters = texts.size();
            body.clusters = texts.data();
            return reply(kOk, &body, codeClusterNames);
        }
        case 14: {
            resourceInfoReq asked{};
            if (!xdr_resourceInfoReq(request, &asked, hdr)) {
                return reply(kUnknownRequest, nullptr, nullptr);
            }
            std::vector<std::string> wanted;
            for (int i = 0; i < asked.numResourceNames; ++i) {
                if (asked.resourceNames[i] != nullptr && asked.resourceNames[i][0] != '\0') {
                    wanted.emplace_back(asked.resourceNames[i]);
                }
            }
            xdrFreeByFunc(codeResourceReq, &asked, hdr);
            std::vector<const Tables::Shared*> served;
            for (const Tables::Shared& shared : tables.shared) {
                if (wanted.empty() || indexOf(wanted, shared.name) >= 0) {
                    served.push_back(&shared);
                }
            }
            std::vector<std::unique_ptr<TextArray>> hostLists;
            std::vector<resourceInstance> instances(served.size());
            std::vector<resourceEntry> entries(served.size());
            for (size_t i = 0; i < served.size(); ++i) {
                hostLists.push_back(std::make_unique<TextArray>(served[i]->hosts));
                instances[i].value = const_cast<char*>(served[i]->value.c_str());
                instances[i].nHosts = hostLists.back()->size();
                instances[i].hostList = hostLists.back()->data();
                entries[i].resourceName = const_cast<char*>(served[i]->name.c_str());
                entries[i].nInstances = 1;
                entries[i].instances = &instances[i];
            }
            resourceInfoReply body{};
            body.numResources = static_cast<int>(entries.size());
            body.resources = entries.data();
            return reply(kOk, &body, codeResourceReply);
        }
        case 41: {
            if (tables.topologyPUs <= 0) {
                return reply(48, nullptr, nullptr);
            }
            xtreeNode tree;
            hostTopologyInit(&tree);
            tree.kind = XTREE_HOST;
            xtreeSetAttr_(&tree, XATTR_NAME, XVALUE_STRING, m_options.masterName.c_str());
            for (int i = 0; i < tables.topologyPUs; ++i) {
                xtreeNode* unit = nullptr;
                if (xtreeAddChild_(&tree, &unit) == 0) {
                    unit->kind = XTREE_PU;
                    unit->index = i;
                }
            }
            int rc = reply(kOk, &tree, codeTree);
            xtreeNodeFini_(&tree);
            return rc;
        }
        case 42: {
            std::vector<cpuBindInfo> entries;
            std::vector<std::vector<int>> cpus;
            for (const CpuBind& bind : tables.cpuBind) {
                cpus.push_back(bind.cpus);
            }
            for (size_t i = 0; i < tables.cpuBind.size(); ++i) {
                entries.push_back({tables.cpuBind[i].daemon, tables.cpuBind[i].tag,
                                   static_cast<int>(cpus[i].size()), cpus[i].data()});
            }
            cpuBindInfoList body{};
            body.numEntries = static_cast<int>(entries.size());
            body.entries = entries.data();
            return reply(kOk, &body, codeBind);
        }
        case 210: {
            int rc = choose(request);
            if (rc != kOk) {
                return reply(rc == 0 ? kUnknownRequest : rc, nullptr, nullptr);
            }
            size_t n = chosen.size();
            std::vector<hostGpuInfo> infos(n);
            std::vector<hostGpuInfo*> pointers(n);
            std::vector<std::vector<gpuDevice>> devices(n);
            std::vector<std::vector<gpuState>> states(n);
            for (size_t i = 0; i < n; ++i) {
                hostGpuInfo& info = infos[i];
                snprintf(info.hostName, sizeof info.hostName, "%s", chosen[i]->name.c_str());
                int gpus = chosen[i]->gpus;
                if (gpus > 0) {
                    snprintf(info.secondName, sizeof info.secondName, "%s",
                             chosen[i]->name.c_str());
                    devices[i].resize(static_cast<size_t>(gpus));
                    states[i].resize(static_cast<size_t>(gpus));
                    for (int g = 0; g < gpus; ++g) {
                        devices[i][static_cast<size_t>(g)].id = g;
                        snprintf(devices[i][static_cast<size_t>(g)].model, GPU_TEXT_SLOT,
                                 "StandInGPU");
                        states[i][static_cast<size_t>(g)].id = g;
                    }
                    info.numGpus = gpus;
                    info.devices = devices[i].data();
                    info.states = states[i].data();
                }
                pointers[i] = &info;
            }
            hostGpuInfoReply body{};
            body.numHosts = static_cast<int>(n);
            body.hosts = pointers.data();
            return reply(kOk, &body, codeGpus);
        }
        default:
            return -1;
    }
}

bool LimServer::answer(const char* data, int n, bool tcp, const std::string& from, long long stamp,
                       std::string* out, std::string* stale) {
    // Decoded only within the bytes received.
    std::string copy(data, static_cast<size_t>(n));
    XDR xdrs;
    xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(n), XDR_DECODE);
    VYRHeader req{};
    if (!xdr_UXTHeader(&xdrs, &req)) {
        xdr_destroy(&xdrs);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({req.opcode, tcp, (req.reserved1 & 1) != 0, from, stamp});
    }
    if (m_silent.load()) {
        xdr_destroy(&xdrs);
        return false;
    }
    int code = nextCode(req.opcode);
    if (code == 0 && tcp && m_alwaysRedirectTcp.load()) {
        code = 2;
    }
    bool ok = true;
    if (code == 2) {
        masterInfo info{};
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_redirectName.empty()) {
            ok = fillMasterInfo(&info, m_redirectName, m_redirectAddress, m_redirectPort);
        } else {
            ok = fillMasterInfo(&info, m_options.masterName, m_options.masterAddress, m_port);
        }
        ok = ok && encode(2, req.refcode, &info, codeMasterInfo, out);
    } else if (code != 0) {
        ok = encode(code, req.refcode, nullptr, nullptr, out);
    } else {
        switch (req.opcode) {
            case 5: {
                masterInfo info{};
                ok = fillMasterInfo(&info, m_options.masterName, m_options.masterAddress, m_port) &&
                     encode(1, req.refcode, &info, codeMasterInfo, out);
                break;
            }
            case 4: {
                char* name = m_options.clusterName.data();
                ok = encode(1, req.refcode, &name, codeText40, out);
                break;
            }
            case 18: {
                char* mode = m_options.isvMode.data();
                ok = encode(1, req.refcode, &mode, codeText, out);
                break;
            }
            case 2:
            case 6:
            case 41:
            case 7:
            case 8:
            case 9:
            case 12:
            case 14:
            case 42:
            case 210:
                ok = answerQuery(req.opcode, req.refcode, &xdrs, &req, out) == 1;
                break;
            case 19: {
                vyrConfFile asked{};
                if (!xdr_vyrConfFile(&xdrs, &asked, &req)) {
                    ok = encode(kUnknownRequest, req.refcode, nullptr, nullptr, out);
                    break;
                }
                xdrFreeByFunc(codeConfFile, &asked, &req);
                vyrConfFile served{};
                snprintf(served.confFileName, sizeof served.confFileName, "%s", asked.confFileName);
                served.len = static_cast<int>(m_options.confFileText.size());
                served.confFileBuf = m_options.confFileText.data();
                served.numTexts = -1;
                ok = encode(1, req.refcode, &served, codeConfFile, out);
                break;
            }
            default: {
                auto plain = kPlainAnswers.find(req.opcode);
                int reply = plain != kPlainAnswers.end() ? plain->second : kUnknownRequest;
                ok = encode(reply, req.refcode, nullptr, nullptr, out);
                break;
            }
        }
    }
    xdr_destroy(&xdrs);
    if (ok && !tcp && m_staleFirst.load()) {
        ok = encode(1, static_cast<uint16_t>(req.refcode - 1), nullptr, nullptr, stale);
    }
    return ok;
}
