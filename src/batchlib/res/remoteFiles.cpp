#include "batchlib/res/remoteFiles.h"

#include <errno.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/comm/sockets.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resLimits.h"
#include "batchlib/res/resProtocol.h"
#include "batchlib/res/resRecords.h"
#include "batchlib/res/taskControl.h"

namespace {

enum {
    RF_OPEN = 0,
    RF_READ = 1,
    RF_WRITE = 2,
    RF_CLOSE = 3,
    RF_STAT = 4,
    RF_GETMNTHOST = 5,
    RF_LSEEK = 6,
    RF_FSTAT = 7,
    RF_UNLINK = 8,
    RF_TERMINATE = 9,
};

constexpr int kSlotStep = 256;
constexpr int kPathLimit = 4096;
constexpr int kSmallReply = 24;
constexpr int kBodyReply = 16384;

struct rfHost {
    char* hostname;
    int sock;
    time_t lastUsed;
    int nopen;
    rfHost* next;
};

struct rfSlot {
    rfHost* host;
    int serverFd;
};

struct RfState {
    rfHost* hosts = nullptr;
    int nHosts = 0;
    int maxHosts = 5;
    int taskOptions = 0;
    rfSlot* table = nullptr;
    int tableSize = 0;
    char mntHost[64] = {};
    char unlinkReply[64] = {};
};

RfState& rf() {
    static RfState s;
    return s;
}

int codePath(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_stringLen2(xdrs, static_cast<stringLen*>(body), hdr);
}
int codeOpen(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_ropenReq(xdrs, static_cast<ropenReq*>(body), hdr);
}
int codeRdwr(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_rrdwrReq(xdrs, static_cast<rrdwrReq*>(body));
}
int codeSeek(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_rlseekReq(xdrs, static_cast<rlseekReq*>(body));
}
int codeInt(XDR* xdrs, void* body, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(body));
}
int codeStat(XDR* xdrs, void* body, VYRHeader* hdr) {
    return xdr_stat(xdrs, static_cast<struct stat*>(body), hdr);
}

// A server's answer code: a negative one is its error, in the portable
// numbering. The code, or -1 with errno and vyerrno 69.
int judge(const VYRHeader& hdr) {
    int code = hdr.opcode;
    if (code < 0) {
        errno = portableToErrno_(-code);
        vyerrno = 69;
        return -1;
    }
    return code;
}

// One request and its reply header (and body, when a coder is given).
int exchange(int sock, int code, void* body, int size, vyXdrFunc_ coder, VYRHeader* hdr,
             void* replyBody, vyXdrFunc_ replyCoder) {
    char* buffer =
        static_cast<char*>(malloc(static_cast<size_t>(size > kBodyReply ? size : kBodyReply)));
    if (buffer == nullptr) {
        vyerrno = 23;
        return -1;
    }
    int rc = writeRequest_(sock, code, 0, body, buffer, size, coder, b_write_fix, nullptr);
    if (rc == 0 && code != RF_TERMINATE) {
        int replySize = replyCoder != nullptr ? kBodyReply : kSmallReply;
        rc = readReply_(sock, buffer, replySize, hdr, replyBody, replyCoder, b_read_fix);
    }
    free(buffer);
    return rc < 0 ? -1 : 0;
}

int rfDisconnectEntry(rfHost* entry) {
    RfState& s = rf();
    for (rfHost** link = &s.hosts; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    VYRHeader hdr{};
    (void)exchange(entry->sock, RF_TERMINATE, nullptr, vyrHeaderSize_(), nullptr, &hdr, nullptr,
                   nullptr);
    close(entry->sock);
    for (int i = 0; i < s.tableSize; ++i) {
        if (s.table[i].host == entry) {
            s.table[i].host = nullptr;
        }
    }
    free(entry->hostname);
    free(entry);
    --s.nHosts;
    return 0;
}

int rfDisconnect_(const char* host) {
    char official[1025];
    if (host == nullptr || ns_getHostNameByName_(host, official, sizeof official) == nullptr) {
        vyerrno = 46;
        return -1;
    }
    for (rfHost* e = rf().hosts; e != nullptr; e = e->next) {
        if (hostNamePrefixEq_(e->hostname, official)) {
            return rfDisconnectEntry(e);
        }
    }
    vyerrno = 46;
    return -1;
}

int rfConnectServer_(int tid) {
    const char* text = genParams_[GP_VYR_RES_TIMEOUT].paramValue;
    int seconds = text != nullptr ? atoi(text) : 0;
    if (seconds <= 0) {
        seconds = 120;
    }
    taskEntry* task = taskTableFind_(tid);
    if (task == nullptr) {
        return -1;
    }
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getpeername(task->sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        vyerrno = 7;
        return -1;
    }
    int sock = CreateSockDefault_(addr.ss_family, SOCK_STREAM);
    if (sock < 0) {
        return -1;
    }
    if (addrSetPort_(reinterpret_cast<sockaddr*>(&addr), static_cast<unsigned>(task->msgPort)) !=
            0 ||
        connectTimed_(sock, reinterpret_cast<sockaddr*>(&addr), length, seconds) != 0) {
        close(sock);
        vyerrno = 70;
        return -1;
    }
    return sock;
}

bool ensureTable() {
    RfState& s = rf();
    if (s.table != nullptr) {
        return true;
    }
    s.table = static_cast<rfSlot*>(calloc(kSlotStep, sizeof(rfSlot)));
    if (s.table == nullptr) {
        vyerrno = 23;
        return false;
    }
    s.tableSize = kSlotStep;
    return true;
}

// The oldest idle connection but the newest one; null when none is idle.
rfHost* idleVictim() {
    rfHost* victim = nullptr;
    rfHost* first = rf().hosts;
    for (rfHost* e = first != nullptr ? first->next : nullptr; e != nullptr; e = e->next) {
        if (e->nopen == 0 && (victim == nullptr || e->lastUsed < victim->lastUsed)) {
            victim = e;
        }
    }
    return victim;
}

rfHost* rfServerFor_(const char* host) {
    RfState& s = rf();
    if (!ensureTable()) {
        return nullptr;
    }
    char official[1025];
    if (host == nullptr || ns_getHostNameByName_(host, official, sizeof official) == nullptr) {
        vyerrno = 46;
        return nullptr;
    }
    for (rfHost* e = s.hosts; e != nullptr; e = e->next) {
        if (hostNamePrefixEq_(e->hostname, official)) {
            e->lastUsed = time(nullptr);
            return e;
        }
    }
    // The ticket is put into the environment only for the start that sends
    // it, and taken out again right after.
    const char* forward = vyrbaseParams_[VB_VYQ_KRB_TGT_FWD].paramValue;
    bool ticket = forward != nullptr && strcasecmp(forward, "Y") == 0;
    if (ticket) {
        (void)base_setTGTdataenv();
    }
    char name[] = "_rf_Server_";
    char* argv[] = {name, nullptr};
    int tid = vy_startRemoteTaskEnv(host, argv, s.taskOptions | REXF_SYNCNIOS);
    if (ticket) {
        // The ticket went with the start; it stays in no environment here.
        unsetenv("VYR_ENCODED_TGT_DATA");
    }
    if (tid < 0) {
        return nullptr;
    }
    int sock = rfConnectServer_(tid);
    if (sock < 0) {
        return nullptr;
    }
    char* copy = strdup(official);
    if (copy == nullptr) {
        close(sock);
        vyerrno = 23;
        return nullptr;
    }
    if (s.nHosts >= s.maxHosts) {
        rfHost* victim = idleVictim();
        if (victim != nullptr && rfDisconnectEntry(victim) != 0) {
            close(sock);
            free(copy);
            return nullptr;
        }
    }
    auto* entry = static_cast<rfHost*>(calloc(1, sizeof(rfHost)));
    if (entry == nullptr) {
        free(copy);
        close(sock);
        vyerrno = 23;
        return nullptr;
    }
    entry->hostname = copy;
    entry->sock = sock;
    entry->lastUsed = time(nullptr);
    entry->next = s.hosts;
    s.hosts = entry;
    ++s.nHosts;
    return entry;
}

rfSlot* slotOf(int fd) {
    RfState& s = rf();
    if (fd < 0 || fd >= s.tableSize || s.table[fd].host == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    return &s.table[fd];
}

int pathRequest(const char* host, int code, const char* path, void* replyBody,
                vyXdrFunc_ replyCoder) {
    rfHost* entry = rfServerFor_(host);
    if (entry == nullptr) {
        return -1;
    }
    stringLen text{const_cast<char*>(path != nullptr ? path : ""), kPathLimit};
    VYRHeader hdr{};
    if (exchange(entry->sock, code, &text, 4120, codePath, &hdr, replyBody, replyCoder) < 0) {
        return -1;
    }
    return judge(hdr) < 0 ? -1 : 0;
}

}  // namespace

int vy_ropen(const char* host, const char* path, int flags, int mode) {
    RfState& s = rf();
    rfHost* entry = rfServerFor_(host);
    if (entry == nullptr) {
        return -1;
    }
    int fd = 0;
    while (fd < s.tableSize && s.table[fd].host != nullptr) {
        ++fd;
    }
    if (fd == s.tableSize) {
        auto* grown = static_cast<rfSlot*>(
            realloc(s.table, sizeof(rfSlot) * static_cast<size_t>(s.tableSize + kSlotStep)));
        if (grown == nullptr) {
            vyerrno = 23;
            return -1;
        }
        memset(grown + s.tableSize, 0, sizeof(rfSlot) * kSlotStep);
        s.table = grown;
        s.tableSize += kSlotStep;
    }
    ropenReq req{const_cast<char*>(path != nullptr ? path : ""), flags, mode};
    VYRHeader hdr{};
    if (exchange(entry->sock, RF_OPEN, &req, 4136, codeOpen, &hdr, nullptr, nullptr) < 0) {
        return -1;
    }
    int serverFd = judge(hdr);
    if (serverFd < 0) {
        return -1;
    }
    s.table[fd].host = entry;
    s.table[fd].serverFd = serverFd;
    ++entry->nopen;
    return fd;
}

int vy_rclose(int fd) {
    rfSlot* slot = slotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    rfHost* entry = slot->host;
    int serverFd = slot->serverFd;
    VYRHeader hdr{};
    if (exchange(entry->sock, RF_CLOSE, &serverFd, 28, codeInt, &hdr, nullptr, nullptr) < 0) {
        return -1;
    }
    slot->host = nullptr;
    if (--entry->nopen == 0 && rf().nHosts > rf().maxHosts) {
        (void)rfDisconnectEntry(entry);
    }
    return judge(hdr) < 0 ? -1 : 0;
}

int vy_rread(int fd, char* buffer, int count) {
    rfSlot* slot = slotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    rrdwrReq req{slot->serverFd, count};
    VYRHeader hdr{};
    if (exchange(slot->host->sock, RF_READ, &req, 32, codeRdwr, &hdr, nullptr, nullptr) < 0 ||
        judge(hdr) < 0) {
        return -1;
    }
    int length = static_cast<int>(hdr.length);
    if (hdr.length > static_cast<uint32_t>(count < 0 ? 0 : count)) {
        // More than asked cannot go into the caller's buffer, and the bytes
        // left unread would put the connection out of step: it is closed.
        (void)rfDisconnectEntry(slot->host);
        vyerrno = 2;
        return -1;
    }
    if (length > 0 && b_read_fix(slot->host->sock, buffer, length) != length) {
        vyerrno = 2;
        return -1;
    }
    return length;
}

int vy_rwrite(int fd, const char* buffer, int count) {
    rfSlot* slot = slotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        vyerrno = 3;
        return -1;
    }
    int sock = slot->host->sock;
    rrdwrReq req{slot->serverFd, count};
    char head[32];
    if (writeRequest_(sock, RF_WRITE, 0, &req, head, sizeof head, codeRdwr, b_write_fix, nullptr) <
        0) {
        return -1;
    }
    if (count > 0 && b_write_fix(sock, const_cast<char*>(buffer), count) != count) {
        vyerrno = 2;
        return -1;
    }
    char reply[kSmallReply];
    VYRHeader hdr{};
    if (readReply_(sock, reply, sizeof reply, &hdr, nullptr, nullptr, b_read_fix) < 0 ||
        judge(hdr) < 0) {
        return -1;
    }
    return static_cast<int>(hdr.length);
}

int vy_rlseek(int fd, int offset, int whence) {
    rfSlot* slot = slotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    rlseekReq req{slot->serverFd, whence, offset};
    VYRHeader hdr{};
    if (exchange(slot->host->sock, RF_LSEEK, &req, 36, codeSeek, &hdr, nullptr, nullptr) < 0 ||
        judge(hdr) < 0) {
        return -1;
    }
    return static_cast<int>(static_cast<uint32_t>(hdr.length));
}

int vy_rfstat(int fd, struct stat* st) {
    rfSlot* slot = slotOf(fd);
    if (slot == nullptr) {
        return -1;
    }
    int serverFd = slot->serverFd;
    VYRHeader hdr{};
    if (exchange(slot->host->sock, RF_FSTAT, &serverFd, 28, codeInt, &hdr, st, codeStat) < 0) {
        return -1;
    }
    return judge(hdr) < 0 ? -1 : 0;
}

int vy_rstat(const char* host, const char* path, struct stat* st) {
    return pathRequest(host, RF_STAT, path, st, codeStat);
}

int vy_runlink(const char* host, const char* path) {
    stringLen reply{rf().unlinkReply, sizeof rf().unlinkReply};
    return pathRequest(host, RF_UNLINK, path, &reply, codePath);
}

char* vy_rgetmnthost(const char* host, const char* path) {
    stringLen reply{rf().mntHost, sizeof rf().mntHost};
    return pathRequest(host, RF_GETMNTHOST, path, &reply, codePath) < 0 ? nullptr : rf().mntHost;
}

int vy_rfileConfig(int command, int value) {
    if (command == 0 && value > 0) {
        rf().maxHosts = value;
        return 0;
    }
    if (command == 2) {
        rf().taskOptions = value;
        return 0;
    }
    vyerrno = 3;
    return -1;
}

int vy_rfileDisconnect(const char* host) {
    return rfDisconnect_(host);
}

int rfConnectionCount_(void) {
    return rf().nHosts;
}

int rfTableSize_(void) {
    return rf().tableSize;
}

void resetRemoteFiles_(void) {
    RfState& s = rf();
    while (s.hosts != nullptr) {
        rfHost* next = s.hosts->next;
        close(s.hosts->sock);
        free(s.hosts->hostname);
        free(s.hosts);
        s.hosts = next;
    }
    free(s.table);
    s = RfState{};
}
