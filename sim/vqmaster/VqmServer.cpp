#include "vqmaster/VqmServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/rsv/rsvInfo.h"
#include "batchlib/rsv/rsvPolicyCoders.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/xdr/clusterInfo.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/groupWrappers.h"
#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/jobByIdReq.h"
#include "batchlib/xdr/jobInfoHead.h"
#include "batchlib/xdr/jobInfoQuery.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/liveConfReq.h"
#include "batchlib/xdr/parameterInfo.h"
#include "batchlib/xdr/pendingSummary.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/runJob.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "common/WKSocketPeer.h"
#include "vyr/Control.h"
#include "vyr/ControlRequest.h"
#include "vyr/Depend.h"
#include "vyr/JobTable.h"
#include "vyr/Runner.h"
#include "vyr/SimLog.h"

namespace {

// Bounds of what a peer may make the stand-in read or wait for.
constexpr uint32_t kBodyMax = 1 << 20;
constexpr int kReadWaitMs = 5000;

// The room to encode one message in: as large as the largest message, but
// left unwritten, so that only the bytes a coder writes are touched. A master
// that forks its job runners shares its pages with them, and each page it
// writes afterwards is copied (a zeroed megabyte a reply cost more than the
// whole job's start).
class EncodeBuffer {
  public:
    EncodeBuffer() : m_data(new char[kBodyMax]) {}
    char* data() { return m_data.get(); }
    size_t size() const { return m_length; }
    void resize(size_t length) { m_length = std::min<size_t>(length, kBodyMax); }
    operator std::string() const { return std::string(m_data.get(), m_length); }

  private:
    std::unique_ptr<char[]> m_data;
    size_t m_length = kBodyMax;
};

bool readFull(int fd, char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, kReadWaitMs);
        if (ready < 0 && errno == EINTR) {
            // A runner that ended (SIGCHLD) is no reason to drop the caller.
            continue;
        }
        if (ready <= 0) {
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

VqmServer::VqmServer(Options options) : m_options(std::move(options)) {
    // Made before any thread can call stop(), which writes to it.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        m_wakeError = errno;
    }
}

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
    if (m_wake[0] < 0) {
        *error = std::string("pipe: ") + strerror(m_wakeError);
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
        std::vector<Stream> streams;
        if (!m_options.concurrent) {
            std::lock_guard<std::mutex> lock(m_mutex);
            streams = m_streams;
        }
        for (const Stream& stream : streams) {
            fds.push_back({stream.fd, POLLIN, 0});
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
                    take(fd);
                }
            }
        }
        for (size_t i = 0; at < fds.size(); ++at, ++i) {
            if (fds[at].revents != 0 && !handle(streams[i])) {
                forgetStream(fds[at].fd);
            }
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_options.concurrent) {
        // Each connection's thread closes its own: woken from its reads, it
        // ends once its request is answered.
        for (const Stream& stream : m_streams) {
            shutdown(stream.fd, SHUT_RDWR);
        }
        m_idle.wait(lock, [this] { return m_active == 0; });
    }
    for (const Stream& stream : m_streams) {
        close(stream.fd);
    }
    m_streams.clear();
}

void VqmServer::take(int fd) {
    // A master that starts or controls jobs acts for the connection's owner,
    // asked as the connection is taken, before anything of it is read: a
    // caller that sent its request and closed at once leaves a socket no
    // process holds, which is no one, and is refused here.
    const bool asksWho = m_options.runJobs || m_options.state.has_value();
    const Stream stream{fd, asksWho ? peerUid(fd) : -1};
    if (asksWho && stream.peer < 0) {
        fprintf(stderr, "vqmaster: a connection whose owner cannot be told refused\n");
        close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.push_back(stream);
    if (m_options.concurrent) {
        ++m_active;
        std::thread([this, stream] { serveConnection(stream); }).detach();
    }
}

void VqmServer::forgetStream(int fd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].fd == fd) {
            m_streams.erase(m_streams.begin() + static_cast<long>(i));
            break;
        }
    }
    close(fd);
}

void VqmServer::serveConnection(Stream stream) {
    const int fd = stream.fd;
    while (!m_stop.load()) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0 || (fds[0].revents != 0 && !handle(stream))) {
            break;
        }
    }
    forgetStream(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active;
    m_idle.notify_all();
}

bool VqmServer::handle(const Stream& stream) {
    const int fd = stream.fd;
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
    const long peer = stream.peer;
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
    // Messages that follow the reply on the same connection (job records).
    std::string trailing;
    StartLater later;
    if (req.opcode == 5 && answered) {
        reply.opcode = static_cast<int16_t>(answerHosts(req, body, &payload, &reply.reserved0));
    } else if (req.opcode == 7 && answered) {
        reply.opcode = static_cast<int16_t>(answerGroups(req, body, &payload));
    } else if (req.opcode == 20 &&
               (answered || (step.code == 16 && step.body == 0 && step.claimedLength < 0))) {
        // An unknown user still gets the parameters, with its code.
        const int code = answerParameters(req, body, &payload);
        reply.opcode = static_cast<int16_t>(code != 0 ? code : step.code);
    } else if (req.opcode == 135 && answered) {
        reply.opcode = static_cast<int16_t>(answerPools(req, body, &payload, &reply.reserved0));
    } else if (req.opcode == 24 && answered) {
        reply.opcode = static_cast<int16_t>(answerClusters(req, body, &payload));
    } else if (req.opcode == 48 && answered) {
        reply.opcode = static_cast<int16_t>(answerPolicies(req, body, &payload));
    } else if (req.opcode == 1 && answered) {
        reply.opcode = static_cast<int16_t>(answerSubmit(req, body, &payload, peer, &later));
    } else if (req.opcode == 134 && answered) {
        reply.opcode = static_cast<int16_t>(answerPack(req, body, &payload, peer));
    } else if ((req.opcode == 45 || req.opcode == 46 || req.opcode == 47 || req.opcode == 125) &&
               answered) {
        reply.opcode = static_cast<int16_t>(answerReservation(req, body, &payload));
    } else if (req.opcode == 37 && answered) {
        reply.opcode = static_cast<int16_t>(answerRunJob(req, body));
    } else if (req.opcode == 80 && answered) {
        reply.opcode = static_cast<int16_t>(answerExtsched(req, body, &payload));
    } else if ((req.opcode == 2 || req.opcode == 91) && answered) {
        reply.opcode = static_cast<int16_t>(answerJobQuery(req, body, &payload, &trailing));
    } else if ((req.opcode == 136 || req.opcode == 137) && answered) {
        reply.opcode = static_cast<int16_t>(answerLiveConf(req, body, &payload));
    } else if (req.opcode == 161 && (answered || (step.code == 463 && step.body == 0))) {
        const int code = answerJobParams(req, body, &payload);
        reply.opcode = static_cast<int16_t>(code != 0 ? code : step.code);
    } else if (req.opcode == 226 && answered) {
        reply.opcode = static_cast<int16_t>(answerPendingSummary(req, body, &payload));
    } else if (req.opcode == vysim::kControlOpcode && answered) {
        reply.opcode = static_cast<int16_t>(answerControl(req, body, &payload, peer));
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
    message += trailing;
    ok = ok && writeFull(fd, message.data(), message.size());
    // A job taken in runs whether or not its caller is still there to read
    // its id: its JOB_NEW is written.
    if (later.taken.lock) {
        vysim::startRunners(*m_options.state, later.taken, *m_options.launcher);
    }
    return ok;
}

void VqmServer::setParameters(Parameters parameters) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parameters = std::move(parameters);
}

void VqmServer::setGroups(std::vector<Group> groups) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups = std::move(groups);
}

VqmServer::GroupAsk VqmServer::lastGroupAsk() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_groupAsk;
}

namespace {

// The lines of a "|"-separated table file (empty lines and "#" comments
// passed over), each cut into its fields, empty ones and the last one
// counting; false with the file or the line that is wrong.
bool readBarLines(const std::string& path, size_t fieldCount, const char* layout,
                  std::vector<std::vector<std::string>>* lines, std::string* error) {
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
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        fields.push_back(line.substr(start));
        if (fields.size() != fieldCount || fields[0].empty()) {
            *error = path + ":" + std::to_string(number) + ": not " + layout;
            return false;
        }
        lines->push_back(std::move(fields));
    }
    return true;
}

}  // namespace

bool VqmServer::readGroups(const std::string& path, std::vector<Group>* groups,
                           std::string* error) {
    std::vector<std::vector<std::string>> lines;
    const char* layout = "name|options|members|admins";
    if (!readBarLines(path, 4, layout, &lines, error)) {
        return false;
    }
    for (const auto& fields : lines) {
        char* end = nullptr;
        long options = strtol(fields[1].c_str(), &end, 0);
        if (end == fields[1].c_str() || *end != '\0') {
            *error = path + ": " + fields[0] + ": not " + layout;
            return false;
        }
        groups->push_back({fields[0], static_cast<int>(options), fields[2], fields[3]});
    }
    return true;
}

bool VqmServer::readPolicies(const std::string& path, std::vector<Policy>* policies,
                             std::string* error) {
    std::vector<std::vector<std::string>> lines;
    if (!readBarLines(path, 4, "name|text|text|text", &lines, error)) {
        return false;
    }
    for (const auto& fields : lines) {
        policies->push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return true;
}

namespace {

// The caller's record and the information request of a group or host query,
// as the request names them; false when either does not decode.
bool decodeAsk(const VYRHeader& req, const std::string& body, VqmServer::GroupAsk* ask) {
    std::string copy = body;
    XDR xdrs;
    xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    VYRHeader hdr = req;
    vyrAuth auth{};
    infoReq asked{};
    bool ok = xdr_vyrAuth(&xdrs, &auth, &hdr) && xdr_infoReq(&xdrs, &asked, &hdr);
    xdr_destroy(&xdrs);
    free(auth.data);
    if (ok) {
        ask->options = asked.options;
        ask->resReq = asked.resReq != nullptr ? asked.resReq : "";
        ask->user = auth.vyrUserName;
        for (int i = 0; i < asked.numNames; ++i) {
            ask->names.emplace_back(asked.names[i] != nullptr ? asked.names[i] : "");
        }
    }
    freeInfoReq(&asked);
    return ok;
}

}  // namespace

int VqmServer::answerGroups(const VYRHeader& req, const std::string& body, std::string* out) {
    GroupAsk ask;
    if (!decodeAsk(req, body, &ask)) {
        return 61;
    }
    XDR xdrs;
    VYRHeader hdr = req;
    bool ok = true;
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
    EncodeBuffer buffer;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    hdr.version = 34;
    if ((ask.options & 0x1000) != 0) {
        // The compute-unit form: the text, then the groups.
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            text = m_groupText;
        }
        groupInfoTextReply withText{&reply, text.data()};
        ok = xdr_groupInfoReplyText(&xdrs, &withText, &hdr) != 0;
    } else {
        ok = xdr_groupInfoReply(&xdrs, &reply, &hdr) != 0;
    }
    size_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!ok) {
        return 61;
    }
    buffer.resize(length);
    *out = buffer;
    return missing ? 28 : 0;
}

void VqmServer::setGroupText(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groupText = std::move(text);
}

void VqmServer::setHosts(std::vector<Host> hosts) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hosts = std::move(hosts);
}

VqmServer::GroupAsk VqmServer::lastHostAsk() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hostAsk;
}

bool VqmServer::readHosts(const std::string& path, std::vector<Host>* hosts, std::string* error) {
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
        Host host;
        char name[128] = {};
        if (sscanf(line.c_str(), "%127[^|]|%i|%d|%d", name, &host.status, &host.maxJobs,
                   &host.numJobs) != 4) {
            *error = path + ":" + std::to_string(number) + ": not name|status|maxJobs|numJobs";
            return false;
        }
        host.name = name;
        hosts->push_back(host);
    }
    return true;
}

int VqmServer::answerHosts(const VYRHeader& req, const std::string& body, std::string* out,
                           uint16_t* flags) {
    GroupAsk ask;
    if (!decodeAsk(req, body, &ask)) {
        return 61;
    }
    XDR xdrs;
    VYRHeader hdr = req;
    bool ok = true;
    std::vector<Host> known;
    std::vector<Group> groups;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hostAsk = ask;
        known = m_hosts;
        groups = m_groups;
    }
    std::vector<const Host*> chosen;
    int code = 0;
    int rejected = 0;
    for (size_t i = 0; i < ask.names.size() && code == 0; ++i) {
        const Host* found = nullptr;
        for (const Host& h : known) {
            found = h.name == ask.names[i] ? &h : found;
        }
        if (found != nullptr) {
            chosen.push_back(found);
            continue;
        }
        bool group = false;
        for (const Group& g : groups) {
            group = group || g.name == ask.names[i];
        }
        code = group ? 251 : 23;
        rejected = static_cast<int>(i);
    }
    if (ask.names.empty()) {
        for (const Host& h : known) {
            chosen.push_back(&h);
        }
    }
    // Two load indices; every host's own storage lives until the reply is
    // encoded.
    constexpr int kIndices = 2;
    size_t n = code == 0 ? chosen.size() : 0;
    std::vector<batchHostInfoEnt> entries(n);
    std::vector<std::string> texts(2 * n);
    std::vector<float> floats(4 * kIndices * n, 0.5f);
    std::vector<int> words(2 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        batchHostInfoEnt& e = entries[i];
        texts[2 * i] = chosen[i]->name;
        texts[2 * i].resize(BHOST_NAME_SLOT, '\0');
        texts[2 * i + 1].assign(BHOST_TEXT_SLOT, '\0');
        e.host = texts[2 * i].data();
        e.hostText = texts[2 * i + 1].data();
        e.bitSetA = &words[2 * i];
        e.bitSetB = &words[2 * i + 1];
        e.indexC = &floats[(4 * i) * kIndices];
        e.indexD = &floats[(4 * i + 1) * kIndices];
        e.indexE = &floats[(4 * i + 2) * kIndices];
        e.indexF = &floats[(4 * i + 3) * kIndices];
        e.integers1to6[0] = chosen[i]->status;
        e.integers1to6[1] = chosen[i]->maxJobs;
        e.integers1to6[2] = chosen[i]->numJobs;
        e.integers14to18[0] = chosen[i]->numJobs;
    }
    hostInfoReply hostsReply{code == 0 ? 0 : rejected, static_cast<int>(n),
                             code == 0 ? kIndices : 0, 0, entries.data()};
    std::vector<groupInfoEnt> hostGroups;
    for (const Group& g : groups) {
        if ((g.options & 2) != 0) {
            groupInfoEnt e{};
            e.group = const_cast<char*>(g.name.c_str());
            e.memberList = const_cast<char*>(g.members.c_str());
            e.adminList = const_cast<char*>(g.admins.c_str());
            e.options = g.options & ~GRP_OPT_INTEGER_B;
            hostGroups.push_back(e);
        }
    }
    groupInfoReply groupsReply{static_cast<int>(hostGroups.size()), hostGroups.data()};
    EncodeBuffer buffer;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    hdr.version = 34;
    hdr.reserved0 = 0;
    if ((ask.options & 0x08) != 0) {
        hostInfoAndGroupReply both{&hostsReply, &groupsReply};
        ok = xdr_hostInfoAndGroupReply(&xdrs, &both, &hdr) != 0;
    } else {
        ok = xdr_hostInfoReply(&xdrs, &hostsReply, &hdr) != 0;
    }
    size_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!ok) {
        return 61;
    }
    buffer.resize(length);
    *out = buffer;
    *flags = hdr.reserved0;
    return code;
}

void VqmServer::setPolicies(std::vector<Policy> policies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_policies = std::move(policies);
}

void VqmServer::scriptPolicyReply(int code, int index, std::vector<Policy> entries) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_policyScript = PolicyScript{code, index, std::move(entries)};
}

VqmServer::PolicyAsk VqmServer::lastPolicyAsk() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policyAsk;
}

int64_t VqmServer::nextJobId() {
    if (m_options.state) {
        vysim::StateLock lock(*m_options.state);
        return lock.held() ? vysim::nextJobId(*m_options.state) : -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_lastJobId;
}

namespace {

std::string textOf(const char* value) {
    return value != nullptr ? value : "";
}

// The job's script as the client sent it: the text up to its terminator.
std::string jobFileText(const submitReq& asked) {
    if (asked.opaque == nullptr || asked.opaqueLen <= 0) {
        return "";
    }
    return std::string(asked.opaque, strnlen(asked.opaque, static_cast<size_t>(asked.opaqueLen)));
}

}  // namespace

long VqmServer::peerUid(int fd) {
    return WKSocketPeer::uidOf(fd);
}

int64_t VqmServer::takeJob(const std::string& user, const submitReq& asked, long peer, int* code,
                           StartLater* later) {
    // 17: the user may not run jobs here; 18: no such queue.
    *code = 61;
    std::unique_lock<std::mutex> jobs(m_jobMutex);
    if (!m_options.state || m_options.launcher == nullptr) {
        return -1;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (user.empty() || getpwnam_r(user.c_str(), &pw, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        *code = 17;
        return -1;
    }
    // A master that is not root runs its own user's jobs and nobody else's.
    bool asRoot = geteuid() == 0;
    if (!asRoot && found->pw_uid != geteuid()) {
        *code = 17;
        return -1;
    }
    // The request names its user without proof: the connection's owner must
    // be that user (or root), or a job would run as whoever a caller names.
    if (peer < 0 || (peer != 0 && static_cast<uid_t>(peer) != found->pw_uid)) {
        fprintf(stderr, "vqmaster: a job for %s refused: the connection is not that user's\n",
                user.c_str());
        *code = 17;
        return -1;
    }
    vysim::JobEntry base;
    base.uid = found->pw_uid;
    base.user = found->pw_name;
    base.name = textOf(asked.jobName);
    base.queue = asked.queue != nullptr && asked.queue[0] != '\0' ? asked.queue : "normal";
    if (base.queue != "normal") {
        *code = 18;
        return -1;
    }
    std::vector<int> indexes;
    std::string error;
    if (!vysim::parseElements(base.name, indexes, error)) {
        *code = 134;
        return -1;
    }
    if (indexes.empty()) {
        indexes.push_back(0);
    }
    vysim::SubmitInfo info;
    info.command = textOf(asked.command);
    info.cwd = textOf(asked.cwd);
    // The client sends a folder below the user's home relative to it, as the
    // batch system does; the runner starts elsewhere, so it gets the whole path.
    if (!info.cwd.empty() && info.cwd[0] != '/') {
        std::string home = textOf(asked.homeDir);
        if (home.empty()) {
            home = found->pw_dir != nullptr ? found->pw_dir : "";
        }
        info.cwd = home + "/" + info.cwd;
    }
    info.inFile = textOf(asked.inFile);
    info.outFile = textOf(asked.outFile);
    info.errFile = textOf(asked.errFile);
    info.resReq = textOf(asked.resReq);
    info.projectName = textOf(asked.projectName);
    info.flowId = textOf(asked.reservedText2);
    info.depend = textOf(asked.dependCond);
    // A condition the runner could not read would keep the job waiting for ever.
    if (!info.depend.empty() && !vysim::checkCondition(info.depend, error)) {
        *code = 6;
        return -1;
    }
    // An array waiting element by element on another ("[*]") needs one of
    // its size: the elements could not be paired.
    if (!info.depend.empty() && indexes.front() != 0 &&
        !vysim::elementPairsFit(info.depend, vysim::allEntries(*m_options.state), indexes.size(),
                                error)) {
        fprintf(stderr, "vqmaster: job of %s refused: %s\n", user.c_str(), error.c_str());
        *code = 189;
        return -1;
    }
    info.mailUser = textOf(asked.mailUser);
    info.loginShell = textOf(asked.loginShell);
    info.userGroup = textOf(asked.userGroup);
    info.app = textOf(asked.app);
    info.sla = textOf(asked.sla);
    info.preExec = textOf(asked.preExecCmd);
    info.fromHost = textOf(asked.fromHost);
    info.named = (asked.options & VYQ_SUB_JOB_NAME) != 0;
    info.chkpntDir = textOf(asked.chkpntDir);
    info.chkpntPeriod = static_cast<long>(asked.chkpntPeriod);
    info.termTime = static_cast<long>(asked.termTime);
    info.hold = (asked.options2 & VYQ_SUB_HOLD) != 0;
    base.submitTime = time(nullptr);
    base.beginTime = static_cast<long>(asked.beginTime);
    base.depend = info.depend;
    base.state = info.hold ? vysim::kPsusp : vysim::kPend;
    base.submit = info;
    const vysim::JobLaunch launch = vysim::launchFor(base, jobFileText(asked));
    int id = -1;
    if (later != nullptr) {
        id = vysim::takeJob(*m_options.state, base, indexes, launch, later->taken, error);
        later->jobs = std::move(jobs);
    } else {
        id = vysim::submitJob(*m_options.state, base, indexes, launch, error, *m_options.launcher);
    }
    if (id < 0) {
        fprintf(stderr, "vqmaster: job of %s not taken: %s\n", user.c_str(), error.c_str());
        return -1;
    }
    return id;
}

bool VqmServer::decodeKept(const VYRHeader& req, const std::string& body, vyXdrFunc_ coder,
                           void* record, std::string* user, bool withCaller) {
    std::string copy = body;
    XDR xdrs;
    xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    VYRHeader hdr = req;
    vyrAuth auth{};
    bool ok = (!withCaller || xdr_vyrAuth(&xdrs, &auth, &hdr)) && coder(&xdrs, record, &hdr);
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
    EncodeBuffer again;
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
    EncodeBuffer buffer;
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

int codeClusterRequest(XDR* xdrs, cInfoReq* req, VYRHeader*) {
    return xdr_cInfoReq(xdrs, req);
}

int codeText(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_string(xdrs, static_cast<char**>(record), 512);
}

}  // namespace

int VqmServer::answerSubmit(const VYRHeader& req, const std::string& body, std::string* out,
                            long peer, StartLater* later) {
    submitReq asked{};
    std::string user;
    if (!decodeKept(req, body, codeAs<submitReq, xdr_submitReq>, &asked, &user)) {
        return 61;
    }
    std::string queue = asked.queue != nullptr && asked.queue[0] != '\0' ? asked.queue : "normal";
    std::string name = asked.jobName != nullptr ? asked.jobName : "";
    std::optional<SubmitAnswer> scripted = noteSubmit(user, asked);
    int code = 61;
    int64_t taken = !scripted && m_options.runJobs ? takeJob(user, asked, peer, &code, later) : 0;
    freeSubmitReq_(&asked);
    if (taken < 0) {
        return code;
    }
    if (scripted) {
        int64_t id = scripted->jobId >= 0 ? scripted->jobId : nextJobId();
        std::string answered = scripted->queue.empty() ? queue : scripted->queue;
        submitVqmReply reply{id, answered.data(), scripted->index, scripted->text.data()};
        bool ok = encodeReply(req, codeAs<submitVqmReply, xdr_submitVqmReply>, &reply, out);
        return ok ? scripted->code : 61;
    }
    int64_t id = m_options.runJobs ? taken : nextJobId();
    if (id < 0) {
        return 61;
    }
    submitVqmReply reply{id, queue.data(), 0, name.data()};
    return encodeReply(req, codeAs<submitVqmReply, xdr_submitVqmReply>, &reply, out) ? 0 : 61;
}

int VqmServer::answerControl(const VYRHeader& req, const std::string& body, std::string* out,
                             long peer) {
    if (!m_options.state) {
        return 61;
    }
    vysim::ControlAsk ask;
    if (!decodeKept(req, body, vysim::xdr_controlAsk, &ask)) {
        return 61;
    }
    const std::string program = ask.program;
    const std::vector<std::string> args(ask.args, ask.args + ask.count);
    VYRHeader hdr = req;
    xdrFreeByFunc(vysim::xdr_controlAsk, &ask, &hdr);
    // The caller record names its user without proof: the command acts as the
    // connection's owner, whose jobs alone it may control (root's on all).
    if (peer < 0 || (program != "vqkill" && program != "vqstop" && program != "vqresume")) {
        return 17;
    }
    std::string said;
    std::string why;
    vysim::ControlAnswer answer;
    answer.status =
        vysim::controlJobs(*m_options.state, program, args, static_cast<uid_t>(peer), said, why);
    answer.out = said.data();
    answer.err = why.data();
    return encodeReply(req, vysim::xdr_controlAnswer, &answer, out) ? 0 : 61;
}

void VqmServer::shortPackAnswer(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shortPack = count;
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
    seen.inFile = text(asked.inFile);
    seen.inFileSpool = text(asked.inFileSpool);
    seen.commandSpool = text(asked.commandSpool);
    seen.requeueText = text(asked.requeueEValues);
    for (int i = 0; asked.requeueValues.values != nullptr && i < asked.requeueValues.numValues;
         ++i) {
        seen.requeueValues.emplace_back(asked.requeueValues.values[i].first,
                                        asked.requeueValues.values[i].exitValue);
    }
    seen.hostFile = text(asked.hostFile);
    for (int i = 0; asked.allocHosts != nullptr && i < asked.allocHosts->numHosts; ++i) {
        seen.allocHosts.emplace_back(text(asked.allocHosts->hostNames[i]),
                                     asked.allocHosts->numSlots[i]);
    }
    seen.numProcessors = asked.numProcessors;
    seen.maxNumProcessors = asked.maxNumProcessors;
    for (int i = 0; asked.dataFiles != nullptr && i < asked.numDataFiles; ++i) {
        seen.dataFiles.emplace_back(text(asked.dataFiles[i].host), text(asked.dataFiles[i].path),
                                    asked.dataFiles[i].size);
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

int VqmServer::answerPack(const VYRHeader& req, const std::string& body, std::string* out,
                          long peer) {
    packSubmitReq pack{};
    std::string user;
    if (!decodeKept(req, body, codeAs<packSubmitReq, xdr_packSubmitReq>, &pack, &user)) {
        return 61;
    }
    // Each reply owns its texts; the pack's free pass releases them. A
    // request takes the next scripted answer as a single submission does.
    std::vector<submitVqmReply> replies(static_cast<size_t>(pack.count));
    std::vector<int> codes(static_cast<size_t>(pack.count), 0);
    for (int i = 0; i < pack.count; ++i) {
        const submitReq* one = pack.reqs[i];
        std::optional<SubmitAnswer> scripted = noteSubmit(user, *one);
        const std::string asked =
            one->queue != nullptr && one->queue[0] != '\0' ? one->queue : "normal";
        if (scripted) {
            int64_t id =
                scripted->jobId >= 0 ? scripted->jobId : (scripted->code == 0 ? nextJobId() : 0);
            codes[i] = scripted->code;
            replies[i].jobId = id < 0 ? 0 : id;
            replies[i].queue =
                strdup(scripted->queue.empty() ? asked.c_str() : scripted->queue.c_str());
            replies[i].replyIndex = scripted->index;
            replies[i].jobName = strdup(scripted->text.c_str());
            continue;
        }
        int code = 61;
        int64_t id = m_options.runJobs ? takeJob(user, *one, peer, &code) : nextJobId();
        codes[i] = id < 0 ? code : 0;
        replies[i].jobId = id < 0 ? 0 : id;
        replies[i].queue = strdup(asked.c_str());
        replies[i].replyIndex = i;
        replies[i].jobName = strdup(one->jobName != nullptr ? one->jobName : "");
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<packSubmitReq, xdr_packSubmitReq>, &pack, &hdr);
    int answered = static_cast<int>(replies.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shortPack >= 0 && m_shortPack < answered) {
            answered = m_shortPack;
        }
        m_shortPack = -1;
    }
    packSubmitVqmReply answer{answered, replies.data(), codes.data()};
    bool ok = encodeReply(req, codeAs<packSubmitVqmReply, xdr_packSubmitVqmReply>, &answer, out);
    for (submitVqmReply& r : replies) {
        free(r.queue);
        free(r.jobName);
    }
    return ok ? 0 : 61;
}

int VqmServer::answerReservation(const VYRHeader& req, const std::string& body, std::string* out) {
    if (req.opcode == 47) {
        return listReservations(req, out);
    }
    if (req.opcode == 46) {
        rmRsvRequest rm{};
        bool ok = decodeKept(req, body, codeAs<rmRsvRequest, xdr_rmRsvRequest>, &rm);
        VYRHeader hdr = req;
        if (ok) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_rsvs.begin(); it != m_rsvs.end(); ++it) {
                if (rm.rsvId != nullptr && it->id == rm.rsvId) {
                    m_rsvs.erase(it);
                    break;
                }
            }
        }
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
    Reservation kept;
    kept.users = add.name != nullptr ? add.name : "";
    kept.window = add.timeWindow != nullptr ? add.timeWindow : "";
    for (int i = 0; i < add.numAskedHosts; ++i) {
        kept.hosts.emplace_back(add.askedHosts[i] != nullptr ? add.askedHosts[i] : "");
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<addRsvRequest, xdr_addRsvRequest>, &add, &hdr);
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = ++m_lastRsv;
        kept.id = "rsv#" + std::to_string(number);
        m_rsvs.push_back(kept);
    }
    std::string id = "rsv#" + std::to_string(number);
    char* text = id.data();
    return encodeReply(req, codeText, &text, out) ? 0 : 61;
}

int VqmServer::answerParameters(const VYRHeader& req, const std::string& body, std::string* out) {
    infoReq asked{};
    if (!decodeKept(req, body, codeAs<infoReq, xdr_infoReq>, &asked)) {
        return 61;
    }
    freeInfoReq(&asked);
    Parameters parameters;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        parameters = m_parameters;
    }
    parameterInfo info{};
    initParameterInfoExt(&info);
    info.defaultQueue = strdup("normal");
    info.maxJobid = 999999;
    info.maxPendSlots = 100000;
    if (parameters.fill) {
        parameters.fill(&info);
    }
    paramList list{};
    if (!buildParameterList(&info, &list)) {
        freeParameterInfo(&info);
        return 55;
    }
    int kept = 0;
    for (int i = 0; i < list.numParams; ++i) {
        paramEntry& entry = list.params[i];
        bool omitted = false;
        for (const std::string& key : parameters.omit) {
            omitted = omitted || key == entry.key;
        }
        if (omitted) {
            free(entry.key);
            free(entry.value);
            continue;
        }
        list.params[kept++] = entry;
    }
    list.numParams = kept;
    EncodeBuffer buffer;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = req;
    hdr.version = 34;
    bool ok = xdr_parameterInfo(&xdrs, &info, &list, &hdr) != 0;
    buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    freeParamList(&list);
    freeParameterInfo(&info);
    *out = buffer;
    return ok ? 0 : 61;
}

void VqmServer::setClusters(Clusters clusters) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clusters = std::move(clusters);
}

int VqmServer::answerClusters(const VYRHeader& req, const std::string& body, std::string* out) {
    cInfoReq asked{};
    if (!decodeKept(req, body, codeAs<cInfoReq, codeClusterRequest>, &asked)) {
        return 61;
    }
    std::vector<std::string> names;
    for (int i = 0; i < asked.numClusters; ++i) {
        names.emplace_back(asked.clusters[i] != nullptr ? asked.clusters[i] : "");
    }
    XDR freeing;
    freeing.x_op = XDR_FREE;
    (void)xdr_cInfoReq(&freeing, &asked);
    Clusters known;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        known = m_clusters;
    }
    std::vector<const Cluster*> chosen;
    for (const Cluster& c : known.clusters) {
        bool named = names.empty();
        for (const std::string& name : names) {
            named = named || name == c.name;
        }
        if (named) {
            chosen.push_back(&c);
        }
    }
    // Views into the chosen clusters: the texts stay theirs.
    std::vector<rmbCluInfoEnt> entries(chosen.size());
    std::vector<std::vector<queuePairEnt>> pairs(chosen.size());
    std::vector<std::vector<rmbCluAppEnt>> apps(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        for (const auto& [local, remote] : chosen[i]->queuePairs) {
            pairs[i].push_back({const_cast<char*>(local.c_str()), const_cast<char*>(remote.c_str()),
                                static_cast<int>(i), 1});
        }
        for (const std::string& app : chosen[i]->applications) {
            apps[i].push_back({const_cast<char*>(app.c_str()), const_cast<char*>(""), 0, nullptr});
        }
        entries[i] = {const_cast<char*>(chosen[i]->name.c_str()), static_cast<int>(pairs[i].size()),
                      pairs[i].data(), static_cast<int>(apps[i].size()), apps[i].data()};
    }
    auto toList = [](const std::vector<std::pair<std::string, int>>& from) {
        std::vector<rmbCluTextNumber> list;
        for (const auto& [name, number] : from) {
            list.push_back({const_cast<char*>(name.c_str()), number});
        }
        return list;
    };
    std::vector<rmbCluTextNumber> first = toList(known.first);
    std::vector<rmbCluTextNumber> second = toList(known.second);
    rmbCluInfoReplyExt reply{};
    reply.base = {static_cast<int>(entries.size()), entries.data()};
    reply.number = known.number;
    reply.numFirst = static_cast<int>(first.size());
    reply.first = first.data();
    reply.numSecond = static_cast<int>(second.size());
    reply.second = second.data();
    return encodeReply(req, codeAs<rmbCluInfoReplyExt, xdr_rmbCluInfoReplyExt>, &reply, out) ? 0
                                                                                             : 61;
}

int VqmServer::listReservations(const VYRHeader& req, std::string* out) {
    std::vector<Reservation> rsvs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rsvs = m_rsvs;
    }
    // Views into the copies: the texts stay theirs.
    std::vector<rsvInfoEnt> entries(rsvs.size());
    std::vector<std::vector<hostRsvInfoEnt>> hosts(rsvs.size());
    paramList none{0, const_cast<char*>(""), nullptr};
    char* noNames[] = {nullptr};
    for (size_t i = 0; i < rsvs.size(); ++i) {
        for (std::string& host : rsvs[i].hosts) {
            hosts[i].push_back({host.data(), 0, 0, 1, 0, 0});
        }
        rsvInfoEnt& e = entries[i];
        e.text1 = rsvs[i].id.data();
        e.text2 = rsvs[i].users.data();
        e.numHosts = static_cast<int>(hosts[i].size());
        e.hosts = hosts[i].data();
        e.text3 = rsvs[i].window.data();
        e.names = noNames;
        e.rsvUnit = const_cast<char*>("Slot");
        e.PKVPs = &none;
    }
    rsvInfoReply reply{static_cast<int>(entries.size()), entries.data()};
    return encodeReply(req, codeAs<rsvInfoReply, xdr_rsvInfoReply>, &reply, out) ? 0 : 61;
}

void VqmServer::setPools(std::vector<Pool> pools) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pools = std::move(pools);
}

int VqmServer::answerPools(const VYRHeader& req, const std::string& body, std::string* out,
                           uint16_t* flags) {
    guaranteedResourcePoolInfoReq asked{};
    if (!decodeKept(req, body,
                    codeAs<guaranteedResourcePoolInfoReq, xdr_guaranteedResourcePoolInfoReq>,
                    &asked)) {
        return 61;
    }
    std::vector<std::string> names;
    for (int i = 0; i < asked.numPools; ++i) {
        names.emplace_back(asked.pools[i] != nullptr ? asked.pools[i] : "");
    }
    XDR freeing;
    freeing.x_op = XDR_FREE;
    VYRHeader at = req;
    (void)xdr_guaranteedResourcePoolInfoReq(&freeing, &asked, &at);
    std::vector<Pool> known;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        known = m_pools;
    }
    std::vector<Pool*> chosen;
    for (Pool& pool : known) {
        bool named = names.empty();
        for (const std::string& name : names) {
            named = named || name == pool.name;
        }
        if (named) {
            chosen.push_back(&pool);
        }
    }
    // Views into the copies: the texts stay theirs.
    std::vector<guaranteedResourcePoolEnt> entries(chosen.size());
    std::vector<std::vector<guarConsumer>> consumers(chosen.size());
    std::vector<std::vector<guarHost>> hosts(chosen.size());
    char* empty = const_cast<char*>("");
    for (size_t i = 0; i < chosen.size(); ++i) {
        for (size_t k = 0; k < chosen[i]->consumers.size(); ++k) {
            consumers[i].push_back(
                {chosen[i]->consumers[k].data(), {1, 2, static_cast<int>(k) + 3, 4, 5}});
        }
        for (std::string& host : chosen[i]->hosts) {
            hosts[i].push_back({host.data(), {1, 0, 0, 0, 0}});
        }
        guaranteedResourcePoolEnt& e = entries[i];
        e.name = chosen[i]->name.data();
        e.text2 = e.text4 = e.text5 = empty;
        e.text3 = const_cast<char*>("slots");
        e.n1 = static_cast<int>(i) + 1;
        e.numConsumers = static_cast<int>(consumers[i].size());
        e.consumers = consumers[i].data();
        e.numHosts = static_cast<int>(hosts[i].size());
        e.hosts = hosts[i].data();
        e.extension.admins = chosen[i]->admins.data();
    }
    guaranteedPoolList list{static_cast<int>(entries.size()), entries.data()};
    EncodeBuffer buffer;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = req;
    hdr.version = 34;
    hdr.reserved0 = 0;
    bool ok = xdr_guaranteedPoolList(&xdrs, &list, &hdr) != 0;
    buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    *out = buffer;
    *flags = hdr.reserved0;
    return ok ? 0 : 61;
}

namespace {

// The jobs of the stand-in batch system's table that the test accepts, read
// under its state lock; none without a table.
template <typename Accept>
std::vector<vysim::JobEntry> tableJobs(const std::optional<vysim::SimConf>& state, Accept accept) {
    std::vector<vysim::JobEntry> jobs;
    if (!state) {
        return jobs;
    }
    vysim::StateLock lock(*state);
    if (!lock.held()) {
        return jobs;
    }
    for (const vysim::JobEntry& entry : vysim::allEntries(*state)) {
        if (accept(entry)) {
            jobs.push_back(entry);
        }
    }
    return jobs;
}

}  // namespace

int VqmServer::answerRunJob(const VYRHeader& req, const std::string& body) {
    runJobReq run{};
    if (!decodeKept(req, body, codeAs<runJobReq, xdr_runJobReq>, &run)) {
        return 61;
    }
    // A job starts on hosts: a request that names none is refused. Only a
    // pending job of the table can be started: 1 no such job, 3 it runs
    // already, 4 it ended.
    int code = run.numHosts > 0 ? 1 : 61;
    const int number = static_cast<int>(static_cast<uint32_t>(run.jobId));
    const int index = static_cast<int>(static_cast<uint64_t>(run.jobId) >> 32);
    for (const vysim::JobEntry& entry : tableJobs(m_options.state, [&](const vysim::JobEntry& job) {
             return job.id == number && job.idx == index;
         })) {
        if (code == 1) {
            code = entry.ended() ? 4 : entry.state == vysim::kPend ? 0 : 3;
        }
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<runJobReq, xdr_runJobReq>, &run, &hdr);
    return code;
}

int VqmServer::answerExtsched(const VYRHeader& req, const std::string& body, std::string* out) {
    // The names come without a caller's record.
    stringList asked{};
    if (!decodeKept(req, body, codeAs<stringList, xdr_stringList>, &asked, nullptr, false)) {
        return 61;
    }
    // One record a job id asked for, in the order asked; other texts select
    // nothing here.
    std::vector<jobExtschInfo> records;
    for (int i = 0; i < asked.num; ++i) {
        char* end = nullptr;
        long long id = strtoll(asked.strings[i], &end, 10);
        if (end != asked.strings[i] && *end == '\0' && id > 0) {
            jobExtschInfo record{};
            record.jobId = id;
            record.time = time(nullptr);
            records.push_back(record);
        }
    }
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<stringList, xdr_stringList>, &asked, &hdr);
    std::vector<jobExtschInfo*> pointers;
    for (jobExtschInfo& record : records) {
        pointers.push_back(&record);
    }
    jobExtschInfoList reply{static_cast<int>(pointers.size()), pointers.data()};
    return encodeReply(req, codeAs<jobExtschInfoList, xdr_jobExtschInfoList>, &reply, out) ? 0 : 61;
}

int VqmServer::answerPolicies(const VYRHeader& req, const std::string& body, std::string* out) {
    infoReq asked{};
    if (!decodeKept(req, body, (codeAs<infoReq, xdr_infoReq>), &asked)) {
        return 61;
    }
    PolicyAsk ask;
    ask.options = asked.options;
    for (int i = 0; i < asked.numNames; ++i) {
        ask.names.emplace_back(asked.names[i] != nullptr ? asked.names[i] : "");
    }
    freeInfoReq(&asked);
    int code = 0;
    int index = 0;
    std::vector<Policy> chosen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_policyAsk = ask;
        if (m_policyScript) {
            code = m_policyScript->code;
            index = m_policyScript->index;
            chosen = m_policyScript->entries;
            m_policyScript.reset();
        } else if ((ask.options & 0x1) != 0 || ask.names.empty()) {
            chosen = m_policies;
        } else {
            for (size_t i = 0; i < ask.names.size() && code == 0; ++i) {
                const Policy* found = nullptr;
                for (const Policy& p : m_policies) {
                    found = p.first == ask.names[i] ? &p : found;
                }
                if (found == nullptr) {
                    code = 208;
                    index = static_cast<int>(i);
                    chosen.clear();
                } else {
                    chosen.push_back(*found);
                }
            }
        }
    }
    std::vector<rsvPolicyInfoEnt> entries(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        entries[i] = {const_cast<char*>(chosen[i].first.c_str()),
                      const_cast<char*>(chosen[i].second.c_str()),
                      const_cast<char*>(chosen[i].third.c_str()),
                      const_cast<char*>(chosen[i].fourth.c_str())};
    }
    rsvPolicyReply reply{index, static_cast<int>(entries.size()), entries.data()};
    if (!encodeReply(req, codeAs<rsvPolicyReply, xdr_rsvPolicyReply>, &reply, out)) {
        return 61;
    }
    return code;
}

namespace {

// A header and its body as one message; the header's last word carries the
// number of messages still to come.
std::string framed(const VYRHeader& req, const std::string& body, uint32_t toCome, int version,
                   uint16_t flags = 0) {
    VYRHeader hdr{};
    hdr.refcode = req.refcode;
    // What the record's coder said travels (a version-34 record's extension).
    hdr.reserved0 = flags;
    hdr.version = static_cast<uint8_t>(version);
    hdr.length = static_cast<uint32_t>(body.size());
    hdr.reserved1 = toCome;
    char encoded[24];
    XDR xdrs;
    xdrmem_create(&xdrs, encoded, sizeof encoded, XDR_ENCODE);
    bool ok = xdr_VYRHeader(&xdrs, &hdr) != 0;
    size_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // The coder always writes this build's version; an older master's is
    // the top byte of the second word.
    encoded[4] = static_cast<char>(version);
    return ok ? std::string(encoded, length) + body : std::string();
}

bool asked(const jobInfoReq& query, const vysim::JobEntry& entry) {
    const int number = static_cast<int>(static_cast<uint32_t>(query.jobId));
    const int index = static_cast<int>(static_cast<uint64_t>(query.jobId) >> 32);
    if (query.jobId != 0 && (entry.id != number || (index != 0 && entry.idx != index))) {
        return false;
    }
    if (query.userName != nullptr && *query.userName != '\0' &&
        strcmp(query.userName, "all") != 0 && entry.user != query.userName) {
        return false;
    }
    // A job array is named without its index list, as its elements are.
    if (query.jobName != nullptr && *query.jobName != '\0' && entry.name != query.jobName &&
        entry.baseName() != query.jobName) {
        return false;
    }
    return query.queue == nullptr || *query.queue == '\0' || entry.queue == query.queue;
}

// One job of the table as the master sends its record.
// The jobs named by "jobIds=(a b ...)" of a field query's text; all when it
// names none.
bool namedIn(const char* text, const vysim::JobEntry& entry) {
    const char* list = text != nullptr ? strstr(text, "jobIds=(") : nullptr;
    if (list == nullptr) {
        return true;
    }
    std::string ids(list + 8, strcspn(list + 8, ")"));
    std::istringstream words(ids);
    for (std::string word; words >> word;) {
        if (atoi(word.c_str()) == entry.id) {
            return true;
        }
    }
    return false;
}

// The submission as the table keeps it, with the option bits of what was
// given.
void fillRequest(const vysim::JobEntry& entry, submitReq* request) {
    const vysim::SubmitInfo& sub = entry.submit;
    auto text = [](const std::string& value, unsigned bit, unsigned* options) {
        if (!value.empty()) {
            *options |= bit;
        }
        return strdup(value.c_str());
    };
    unsigned options = VYQ_SUB_QUEUE;
    request->jobName = text(entry.name, VYQ_SUB_JOB_NAME, &options);
    request->queue = strdup(entry.queue.c_str());
    request->command = strdup(sub.command.c_str());
    request->inFile = text(sub.inFile, VYQ_SUB_IN_FILE, &options);
    request->outFile = text(sub.outFile, VYQ_SUB_OUT_FILE, &options);
    request->errFile = text(sub.errFile, VYQ_SUB_ERR_FILE, &options);
    request->resReq = text(sub.resReq, VYQ_SUB_RES_REQ, &options);
    request->projectName = text(sub.projectName, VYQ_SUB_PROJECT_NAME, &options);
    request->dependCond = text(entry.depend, VYQ_SUB_DEPEND_COND, &options);
    request->mailUser = text(sub.mailUser, VYQ_SUB_MAIL_USER, &options);
    request->loginShell = text(sub.loginShell, VYQ_SUB_LOGIN_SHELL, &options);
    request->userGroup = text(sub.userGroup, VYQ_SUB_USER_GROUP, &options);
    request->preExecCmd = text(sub.preExec, VYQ_SUB_PRE_EXEC, &options);
    request->cwd = strdup(sub.cwd.c_str());
    request->fromHost = strdup(sub.fromHost.c_str());
    unsigned options2 = sub.hold ? static_cast<unsigned>(VYQ_SUB_HOLD) : 0u;
    request->sla = text(sub.sla, VYQ_SUB2_SLA, &options2);
    unsigned options3 = 0;
    request->app = text(sub.app, VYQ_SUB3_APP, &options3);
    if (!sub.askedHost.empty()) {
        options |= VYQ_SUB_HOSTS;
        request->numAskedHosts = 1;
        request->askedHosts = static_cast<char**>(calloc(1, sizeof(char*)));
        if (request->askedHosts != nullptr) {
            request->askedHosts[0] = strdup(sub.askedHost.c_str());
        } else {
            request->numAskedHosts = 0;
        }
    }
    request->beginTime = static_cast<time_t>(entry.beginTime);
    request->termTime = static_cast<time_t>(sub.termTime);
    request->submitTime = static_cast<time_t>(entry.submitTime);
    request->options = options;
    request->options2 = static_cast<int>(options2);
    request->options3 = static_cast<int>(options3);
    for (int& limit : request->rLimits) {
        limit = -1;
    }
}

// One job of the table as the master sends its record: all of it, or the
// fields of the list only.
std::string jobRecord(const VYRHeader& req, const vysim::JobEntry& entry, int version,
                      uint16_t* flags, jobInfoFieldList* fields = nullptr) {
    char user[VY_JOB_TEXT1 + 1] = {};
    strncpy(user, entry.user.c_str(), VY_JOB_TEXT1);
    submitReq request{};
    fillRequest(entry, &request);
    jobInfoReply job{};
    job.jobId = static_cast<int64_t>((static_cast<uint64_t>(entry.idx) << 32) |
                                     static_cast<uint32_t>(entry.id));
    job.i1 = entry.state;
    job.text1 = user;
    job.req = &request;
    job.kind = 1;
    job.t1 = static_cast<time_t>(entry.submitTime);
    // A running job runs on this host.
    char host[256] = {};
    char* hosts[1] = {host};
    if (entry.state == vysim::kRun && gethostname(host, sizeof host - 1) == 0) {
        job.numNames1 = 1;
        job.names1 = hosts;
    }
    // A job record is small: a buffer of the whole reply size for each one
    // would cost more than the record.
    std::string body(1 << 16, '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_ENCODE);
    VYRHeader hdr = req;
    hdr.version = static_cast<uint8_t>(version);
    bool ok = false;
    if (fields != nullptr) {
        jobInfoQueryReply answer{fields, &job};
        ok = xdr_jobInfoQueryReply(&xdrs, &answer, &hdr) != 0;
    } else {
        ok = xdr_jobInfoReply(&xdrs, &job, &hdr) != 0;
    }
    body.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    *flags = hdr.reserved0;
    freeSubmitReq_(&request);
    return ok ? body : std::string();
}

}  // namespace

int VqmServer::answerJobQuery(const VYRHeader& req, const std::string& body, std::string* out,
                              std::string* trailing) {
    VYRHeader hdr = req;
    std::vector<vysim::JobEntry> jobs;
    if (req.opcode == 2) {
        jobInfoReq query{};
        if (!decodeKept(req, body, codeAs<jobInfoReq, xdr_jobInfoReq>, &query)) {
            return 61;
        }
        jobs = tableJobs(m_options.state,
                         [&](const vysim::JobEntry& entry) { return asked(query, entry); });
        xdrFreeByFunc(codeAs<jobInfoReq, xdr_jobInfoReq>, &query, &hdr);
    }
    jobInfoQueryReq fieldQuery{};
    jobInfoFieldList fields{};
    if (req.opcode == 91) {
        if (!decodeKept(req, body, codeAs<jobInfoQueryReq, xdr_jobInfoQueryReq>, &fieldQuery)) {
            return 61;
        }
        fields = {fieldQuery.numFields, fieldQuery.fieldIds};
        jobs = tableJobs(m_options.state, [&](const vysim::JobEntry& entry) {
            return namedIn(fieldQuery.reqText, entry);
        });
    }
    std::vector<int64_t> ids;
    int code = 0;
    for (size_t i = 0; i < jobs.size() && code == 0; ++i) {
        ids.push_back(static_cast<int64_t>((static_cast<uint64_t>(jobs[i].idx) << 32) |
                                           static_cast<uint32_t>(jobs[i].id)));
        uint16_t flags = 0;
        std::string record = jobRecord(req, jobs[i], m_options.jobRecordVersion, &flags,
                                       req.opcode == 91 ? &fields : nullptr);
        if (record.empty()) {
            code = 61;
            break;
        }
        *trailing += framed(req, record, static_cast<uint32_t>(jobs.size() - 1 - i),
                            m_options.jobRecordVersion, flags);
    }
    xdrFreeByFunc(codeAs<jobInfoQueryReq, xdr_jobInfoQueryReq>, &fieldQuery, &hdr);
    if (code != 0) {
        trailing->clear();
        return code;
    }
    if (!jobs.empty()) {
        // The end of the records: a message without a body.
        *trailing += framed(req, std::string(), 0, m_options.jobRecordVersion);
    }
    jobInfoHead head{};
    head.numJobs = static_cast<int>(jobs.size());
    head.jobIds = ids.empty() ? nullptr : ids.data();
    return encodeReply(req, codeAs<jobInfoHead, xdr_jobInfoHead>, &head, out) ? 0 : 61;
}

namespace {

// A selection entry of a slot-count request; empty when absent.
std::string paramValue(const paramList& list, const char* key) {
    for (int i = 0; list.params != nullptr && i < list.numParams; ++i) {
        if (list.params[i].key != nullptr && strcmp(list.params[i].key, key) == 0) {
            return list.params[i].value != nullptr ? list.params[i].value : "";
        }
    }
    return std::string();
}

// Whether the job is selected by the request's user, queue, job name and job
// list ("12,7[3]"); an empty selector takes every job.
bool selectedBy(const paramList& list, const vysim::JobEntry& entry) {
    const std::string user = paramValue(list, "userName");
    const std::string queue = paramValue(list, "queueName");
    const std::string name = paramValue(list, "jobName");
    if ((!user.empty() && user != "all" && user != entry.user) ||
        (!queue.empty() && queue != entry.queue) || (!name.empty() && name != entry.name)) {
        return false;
    }
    const std::string ids = paramValue(list, "jobList");
    if (ids.empty()) {
        return true;
    }
    std::istringstream items(ids);
    for (std::string item; std::getline(items, item, ',');) {
        int number = 0;
        int index = 0;
        const int read = sscanf(item.c_str(), "%d[%d]", &number, &index);
        if (read >= 1 && number == entry.id && (read == 1 ? 0 : index) == entry.idx) {
            return true;
        }
    }
    return false;
}

}  // namespace

int VqmServer::answerJobParams(const VYRHeader& req, const std::string& body, std::string* out) {
    paramList asked{};
    if (!decodeKept(req, body, codeAs<paramList, xdr_paramList>, &asked)) {
        return 61;
    }
    // The slots of the selected jobs by state, one slot a job; the states
    // this batch system never enters count 0.
    std::vector<vysim::JobEntry> jobs = tableJobs(
        m_options.state, [&](const vysim::JobEntry& entry) { return selectedBy(asked, entry); });
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<paramList, xdr_paramList>, &asked, &hdr);
    static const std::pair<const char*, int> kStates[] = {{"Slots of run jobs", vysim::kRun},
                                                          {"Slots of SSUSP jobs", 0},
                                                          {"Slots of USUSP jobs", vysim::kUsusp},
                                                          {"Slots of UNKNOWN jobs", 0},
                                                          {"Slots of PEND jobs", vysim::kPend},
                                                          {"Slots of FWDPEND jobs", 0},
                                                          {"Slots of PROV jobs", 0},
                                                          {"Slots of PSUSP jobs", vysim::kPsusp}};
    std::vector<std::string> counts;
    std::vector<paramEntry> entries;
    counts.reserve(std::size(kStates));
    std::vector<std::string> omitted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        omitted = m_slotOmit;
    }
    for (const auto& [key, state] : kStates) {
        if (std::find(omitted.begin(), omitted.end(), key) != omitted.end()) {
            continue;
        }
        int slots = 0;
        for (const vysim::JobEntry& entry : jobs) {
            slots += state != 0 && entry.state == state ? 1 : 0;
        }
        counts.push_back(std::to_string(slots));
        paramEntry entry{};
        entry.key = const_cast<char*>(key);
        entry.value = counts.back().data();
        entries.push_back(entry);
    }
    paramList answer{};
    answer.numParams = static_cast<int>(entries.size());
    answer.timeStamp = const_cast<char*>("");
    answer.params = entries.data();
    if (!encodeReply(req, codeAs<paramList, xdr_paramList>, &answer, out)) {
        return 61;
    }
    // No job selected: the counts still come, under "no matching job".
    return jobs.empty() ? 463 : 0;
}

void VqmServer::omitSlotEntries(std::vector<std::string> keys) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slotOmit = std::move(keys);
}

int VqmServer::answerPendingSummary(const VYRHeader& req, const std::string& body,
                                    std::string* out) {
    jobInfoReq query{};
    if (!decodeKept(req, body, codeAs<jobInfoReq, xdr_jobInfoReq>, &query)) {
        return 61;
    }
    std::vector<vysim::JobEntry> jobs = tableJobs(
        m_options.state, [&](const vysim::JobEntry& entry) { return asked(query, entry); });
    VYRHeader hdr = req;
    xdrFreeByFunc(codeAs<jobInfoReq, xdr_jobInfoReq>, &query, &hdr);
    // This batch system has one reason for a pending job: it waits for its
    // turn; the jobs selected that pend share it.
    int pending = 0;
    for (const vysim::JobEntry& entry : jobs) {
        pending += entry.state == vysim::kPend ? 1 : 0;
    }
    pendingReasonSummary waiting{const_cast<char*>("New job is waiting for scheduling"), 0, pending,
                                 pending, 0};
    jobPendingSummary summary{};
    if (pending > 0) {
        summary.nMainreasons = 1;
        summary.mainreasons = &waiting;
    }
    auto coder = [](XDR* xdrs, void* record, VYRHeader*) {
        return xdr_jobPendingSummary(xdrs, static_cast<jobPendingSummary*>(record));
    };
    if (!encodeReply(req, coder, &summary, out)) {
        return 61;
    }
    // No job selected: "no matching job", the empty summary still comes.
    return jobs.empty() ? 463 : 0;
}

void VqmServer::liveConfAnswers(std::vector<std::pair<int, std::string>> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_liveConfAnswers = std::move(answers);
}

std::vector<VqmServer::LiveConfSeen> VqmServer::liveConfSeen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_liveConfSeen;
}

int VqmServer::answerLiveConf(const VYRHeader& req, const std::string& body, std::string* out) {
    auto keep = [&](const liveConfRequest& r) {
        m_liveConfSeen.push_back({req.opcode, r.action, r.objectType,
                                  r.objectName != nullptr ? r.objectName : "",
                                  r.settings != nullptr ? r.settings : ""});
    };
    VYRHeader hdr = req;
    if (req.opcode == 136) {
        liveConfRequest one{};
        if (!decodeKept(req, body, codeAs<liveConfRequest, xdr_liveConfRequest>, &one)) {
            return 61;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        keep(one);
        xdrFreeByFunc(codeAs<liveConfRequest, xdr_liveConfRequest>, &one, &hdr);
    } else {
        liveConfPackRequest pack{};
        if (!decodeKept(req, body, codeAs<liveConfPackRequest, xdr_liveConfPackRequest>, &pack)) {
            return 61;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < pack.numRequests; ++i) {
            keep(pack.requests[i]);
        }
        xdrFreeByFunc(codeAs<liveConfPackRequest, xdr_liveConfPackRequest>, &pack, &hdr);
    }
    std::pair<int, std::string> answer{0, ""};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_liveConfAnswers.empty()) {
            answer = m_liveConfAnswers.front();
            m_liveConfAnswers.erase(m_liveConfAnswers.begin());
        }
    }
    const int code = answer.first;
    if (code == 430 || code == 431 || code == 432 || code == 453 ||
        (code == 0 && req.opcode == 137)) {
        char* text = answer.second.data();
        if (!encodeReply(req, codeAs<char*, xdr_nullableString>, &text, out)) {
            return 61;
        }
    }
    return code;
}
