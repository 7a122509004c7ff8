#include "batchlib/res/remoteTasks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/res/lockedQueue.h"
#include "batchlib/res/niosControl.h"
#include "batchlib/res/resLimits.h"
#include "batchlib/res/resProtocol.h"
#include "batchlib/res/resRecords.h"
#include "batchlib/res/taskControl.h"

extern char** environ;

namespace {

constexpr int kChains = 23;
constexpr int kCwdMax = 4095;

struct TaskState {
    int taskCounter = 0;
    taskEntry* chains[kChains] = {};
    std::string remoteCwd;
    bool exitRegistered = false;
};

TaskState& tasks() {
    static TaskState s;
    return s;
}

int chainOf(int tid) {
    int at = tid % kChains;
    return at < 0 ? at + kChains : at;
}

void exitHook() {
    (void)vy_donerex();
}

// Closes the socket and forgets the host's connection, keeping vyerrno.
void dropSock(int sock) {
    int saved = vyerrno;
    char host[1024];
    bool known = getSockHost_(sock, host) == 0;
    close(sock);
    if (known) {
        dropResConn_(host);
    }
    vyerrno = saved;
}

int resTimeoutSeconds() {
    const char* text = genParams_[GP_VYR_RES_TIMEOUT].paramValue;
    long seconds = text != nullptr ? strtol(text, nullptr, 10) : 0;
    return seconds > 0 && seconds < 86400 ? static_cast<int>(seconds) : 120;
}

int codeCmd(XDR* xdrs, void* cmd, VYRHeader* hdr) {
    return xdr_resCmdBill(xdrs, static_cast<resCmdBill*>(cmd), hdr);
}

// Copies the argument vector's pointers for the record (the record's
// coder frees nothing it was given).
int startTask(const char* host, char** argv, int options, char** envp, int code) {
    TaskState& s = tasks();
    int socks[2] = {-1, -1};
    int sock = getConnSocks_(host, socks) && socks[0] >= 0 ? socks[0] : vy_openResConn(host);
    if (sock < 0) {
        return -1;
    }
    if (!resConnAcked_(sock)) {
        resMarkAcked_(sock);
        if (waitReadable_(sock, resTimeoutSeconds()) < 0 || ackReturnCode_(sock) < 0) {
            dropSock(sock);
            return -1;
        }
    }
    const char* serverDir = genParams_[GP_VYR_SERVERDIR].paramValue;
    struct stat st {};
    if (serverDir == nullptr || stat((std::string(serverDir) + "/nios").c_str(), &st) != 0) {
        vyerrno = 13;
        dropSock(sock);
        return -1;
    }
    bool negate = (options & REXF_NEGATE_TID) != 0 && !niosRunning_();
    options &= ~REXF_NEGATE_TID;
    if ((options & REXF_TTYASYNC_NIOS) != 0) {
        options |= REXF_USEPTY;
    }
    if (!isatty(0) && !isatty(1)) {
        options &= ~REXF_USEPTY;
    } else if ((options & REXF_USEPTY) != 0) {
        int rc = (options & REXF_TTY_NOACK) != 0 ? sendTtyModeAsync_(host) : sendTtyModeSync_(host);
        if (rc < 0) {
            return -1;
        }
    }
    const char* stderrMode = getenv("VYR_INTERACTIVE_STDERR");
    if (stderrMode != nullptr && strcasecmp(stderrMode, "y") == 0) {
        options |= REXF_STDERR;
    }
    if (!niosRunning_() && niosStart_(options) < 0) {
        return -1;
    }
    if (envp != nullptr && sendTaskEnv_(host, envp) < 0) {
        return -1;
    }
    resCmdBill* cmd = static_cast<resCmdBill*>(calloc(1, sizeof(resCmdBill)));
    if (cmd == nullptr) {
        vyerrno = 23;
        return -1;
    }
    if (!s.remoteCwd.empty()) {
        snprintf(cmd->cwd, sizeof cmd->cwd, "%s", s.remoteCwd.c_str());
    } else if (mygetwd_(cmd->cwd) == nullptr) {
        free(cmd);
        vyerrno = 41;
        dropSock(sock);
        return -1;
    }
    int tid = ++s.taskCounter;
    memcpy(cmd->niosPort, niosPort_(), sizeof cmd->niosPort);
    cmd->rpid = tid;
    cmd->priority = 0;
    cmd->options = options;
    cmd->argv = argv;
    int rc = sendTaskCmd_(sock, code, cmd);
    free(cmd);
    if (rc < 0) {
        dropSock(sock);
        return -1;
    }
    int port = 0;
    if ((options & REXF_SYNCNIOS) != 0) {
        VYRHeader hdr{};
        if (expectReturnCode_(sock, resCurrentSerial_(), &hdr) < 0) {
            dropSock(sock);
            return -1;
        }
        // The reply code is the task's port: 16 bits, ephemeral ports included.
        port = static_cast<uint16_t>(hdr.opcode);
        if (port == 0) {
            vyerrno = 2;
            dropSock(sock);
            return -1;
        }
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        vyerrno = 7;
        dropSock(sock);
        return -1;
    }
    int announce[4] = {0, 8, negate ? -tid : tid, 0};
    if (peer.ss_family == AF_INET) {
        memcpy(&announce[3], &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, 4);
    }
    if (b_write_fix(cli_nios_fd[0], reinterpret_cast<char*>(announce), sizeof announce) !=
        static_cast<int>(sizeof announce)) {
        vyerrno = 2;
        dropSock(sock);
        return -1;
    }
    if (taskTableAdd_(tid, sock, htons(static_cast<uint16_t>(port)), host,
                      (options & REXF_TASKPORT) != 0) < 0) {
        vyerrno = 23;
        dropSock(sock);
        return -1;
    }
    return tid;
}

}  // namespace

int startRemoteTask_(const char* host, char** argv, int options, char** envp, int code) {
    TaskState& s = tasks();
    if (!s.exitRegistered) {
        s.exitRegistered = true;
        atexit(exitHook);
    }
    if (host == nullptr || argv == nullptr || argv[0] == nullptr) {
        vyerrno = 3;
        return -1;
    }
    sigset_t all;
    sigset_t old;
    // The mask is blocked around the whole start and restored on every path.
    int socks[2] = {-1, -1};
    if (!(getConnSocks_(host, socks) && socks[0] >= 0) && vy_openResConn(host) < 0) {
        return -1;
    }
    if (blockAllSigs_(&all, &old) < 0) {
        return -1;
    }
    int tid = startTask(host, argv, options, envp, code);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return tid;
}

int vy_startRemoteTask(const char* host, char** argv, int options, char** envp) {
    return startRemoteTask_(host, argv, options, envp, RES_EXECUTE);
}

int vy_startRemoteTaskAlt(const char* host, char** argv, int options, char** envp) {
    return startRemoteTask_(host, argv, options, envp, RES_EXECUTE2);
}

int vy_startRemoteTaskEnv(const char* host, char** argv, int options) {
    int count = 0;
    while (environ != nullptr && environ[count] != nullptr) {
        ++count;
    }
    char** copy = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (copy == nullptr) {
        vyerrno = 23;
        return -1;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = (copy[i] = strdup(environ[i])) != nullptr;
    }
    int tid = -1;
    if (ok) {
        tid = vy_startRemoteTask(host, argv, options, copy);
    } else {
        vyerrno = 23;
    }
    for (int i = 0; i < count; ++i) {
        free(copy[i]);
    }
    free(copy);
    return tid;
}

void vy_setRemoteCwd(const char* path) {
    // Longer paths are cut: the record's field holds no more.
    tasks().remoteCwd = path != nullptr ? std::string(path).substr(0, kCwdMax) : std::string();
}

int sendTaskCmd_(int sock, int code, struct resCmdBill* cmd) {
    int size = 1032 + (static_cast<int>(strlen(cmd->cwd)) & ~3) + 8;
    for (char** arg = cmd->argv; arg != nullptr && *arg != nullptr; ++arg) {
        size += static_cast<int>(strlen(*arg)) & ~3;
        // Each argument also takes its length word and padding.
        size += 8;
    }
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (buffer == nullptr) {
        vyerrno = 23;
        return -1;
    }
    mode_t mask = umask(0);
    umask(mask);
    cmd->filemask = static_cast<int>(mask);
    int priority = 0;
    cmd->priority = getMyPriority_(&priority) ? priority : 0;
    int rc = -1;
    if (getProcessRLimits(cmd->lims) < 0) {
        vyerrno = 63;
    } else {
        rc = sendResRequest_(sock, code, cmd, buffer, size, codeCmd, nullptr);
    }
    free(buffer);
    return rc;
}

int taskTableAdd_(int tid, int sock, int port, const char* host, int withQueue) {
    auto* entry = static_cast<taskEntry*>(calloc(1, sizeof(taskEntry)));
    if (entry == nullptr || (entry->host = strdup(host != nullptr ? host : "")) == nullptr) {
        free(entry);
        vyerrno = 23;
        return -1;
    }
    entry->tid = tid;
    entry->sock = sock;
    entry->msgPort = port;
    if (withQueue) {
        if (lockedQueueCreate(&entry->msgQ, nullptr, tMsgDestroy_) != 0) {
            free(entry->host);
            free(entry);
            return -1;
        }
        entry->refCount = 2;
    } else {
        entry->refCount = 1;
        entry->endFlag = 1;
    }
    taskEntry*& head = tasks().chains[chainOf(tid)];
    entry->next = head;
    head = entry;
    return 0;
}

taskEntry* taskTableLookup_(int tid) {
    for (taskEntry* e = tasks().chains[chainOf(tid)]; e != nullptr; e = e->next) {
        if (e->tid == tid) {
            return e;
        }
    }
    vyerrno = 43;
    return nullptr;
}

taskEntry* taskTableFind_(int tid) {
    taskEntry* e = taskTableLookup_(tid);
    if (e != nullptr && e->sock < 0) {
        vyerrno = 42;
        return nullptr;
    }
    return e;
}

int taskTableRelease_(int tid) {
    taskEntry** link = &tasks().chains[chainOf(tid)];
    while (*link != nullptr && (*link)->tid != tid) {
        link = &(*link)->next;
    }
    taskEntry* e = *link;
    if (e == nullptr) {
        return -1;
    }
    if (e->refCount-- > 1) {
        return 0;
    }
    *link = e->next;
    lockedQueueDestroy(e->msgQ);
    free(e->host);
    free(e);
    return 0;
}

void taskTableDisconnect_(int sock) {
    for (taskEntry* head : tasks().chains) {
        for (taskEntry* e = head; e != nullptr; e = e->next) {
            if (e->sock == sock) {
                e->sock = -1;
            }
        }
    }
}

int taskTableIdsOnSock_(int sock, int* count, int** list) {
    // The list grows past its first 23 places, so no task goes unreported.
    int room = kChains;
    int n = 0;
    int* ids = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(room)));
    if (ids == nullptr) {
        vyerrno = 23;
        return -1;
    }
    for (taskEntry* head : tasks().chains) {
        for (taskEntry* e = head; e != nullptr; e = e->next) {
            if (e->sock != sock) {
                continue;
            }
            if (n == room) {
                room *= 2;
                int* more =
                    static_cast<int*>(realloc(ids, sizeof(int) * static_cast<size_t>(room)));
                if (more == nullptr) {
                    free(ids);
                    vyerrno = 23;
                    return -1;
                }
                ids = more;
            }
            ids[n++] = e->tid;
        }
    }
    *count = n;
    *list = ids;
    return 0;
}

void tMsgDestroy_(void* msg) {
    if (msg == nullptr) {
        return;
    }
    free(static_cast<taskMsg*>(msg)->data);
    free(msg);
}

int queueTaskMsg_(int sock, int tid, struct VYRHeader* hdr) {
    taskEntry* e = taskTableFind_(tid);
    int length = hdr != nullptr ? static_cast<int>(hdr->length) : 0;
    if (e == nullptr) {
        // The bytes are read anyway so that the connection stays in step.
        if (sock >= 0 && length > 0) {
            char scrap[4096];
            for (int left = length; left > 0;) {
                int n =
                    left < static_cast<int>(sizeof scrap) ? left : static_cast<int>(sizeof scrap);
                if (b_read_fix(sock, scrap, n) != n) {
                    vyerrno = 2;
                    return -1;
                }
                left -= n;
            }
        }
        return -1;
    }
    auto* msg = static_cast<taskMsg*>(calloc(1, sizeof(taskMsg)));
    if (msg == nullptr) {
        vyerrno = 23;
        return -1;
    }
    bool endMarker = hdr != nullptr && (hdr->reserved1 == 0xFFFFFFFFU ||
                                        (hdr->reserved1 == 0 && hdr->reserved0 == 65535));
    if (sock < 0) {
        msg->kind = TMSG_LOST;
    } else if (endMarker && length == 0) {
        msg->kind = TMSG_END;
    } else {
        msg->data = static_cast<char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
        if (msg->data == nullptr) {
            free(msg);
            vyerrno = 23;
            return -1;
        }
        if (length > 0 && b_read_fix(sock, msg->data, length) != length) {
            tMsgDestroy_(msg);
            vyerrno = 2;
            return -1;
        }
        msg->kind = TMSG_DATA;
        msg->length = length;
    }
    if (e->msgQ == nullptr || lockedQueueAppend(msg, e->msgQ) != 0) {
        tMsgDestroy_(msg);
    }
    return 0;
}

int taskHasMsg_(int tid, int* length) {
    taskEntry* e = taskTableLookup_(tid);
    if (e == nullptr) {
        return -1;
    }
    auto* msg = e->msgQ != nullptr ? static_cast<taskMsg*>(lockedQueueNth(0, e->msgQ)) : nullptr;
    if (msg == nullptr) {
        return 0;
    }
    if (length != nullptr) {
        *length = msg->length;
    }
    return 1;
}

int vy_recvTaskMsg(int tid, char* buffer, int size) {
    taskEntry* e = taskTableLookup_(tid);
    if (e == nullptr) {
        return -1;
    }
    for (;;) {
        if (e->endFlag) {
            vyerrno = 43;
            return -1;
        }
        if (taskHasMsg_(tid, nullptr) == 1) {
            void* data = nullptr;
            if (lockedQueuePop(e->msgQ, &data) != 1) {
                vyerrno = 2;
                return -1;
            }
            auto* msg = static_cast<taskMsg*>(data);
            int rc;
            if (msg->length > size) {
                vyerrno = 2;
                rc = -1;
            } else if (msg->kind == TMSG_LOST) {
                vyerrno = 42;
                rc = -1;
            } else if (msg->kind == TMSG_END) {
                e->endFlag = 1;
                rc = 0;
            } else {
                if (msg->length > 0) {
                    memcpy(buffer, msg->data, static_cast<size_t>(msg->length));
                }
                rc = msg->length;
            }
            tMsgDestroy_(msg);
            return rc;
        }
        if (e->sock < 0) {
            vyerrno = 42;
            (void)taskTableRelease_(tid);
            return -1;
        }
        int ready = 0;
        int rc = waitTaskMsgs_(1, &tid, &ready, 0, nullptr, nullptr, nullptr, nullptr);
        if (rc < 0) {
            return rc;
        }
        if (ready < 1) {
            return -1;
        }
        // The wait may have found the connection gone and released nothing:
        // the entry stays until its lost message is consumed.
        e = taskTableLookup_(tid);
        if (e == nullptr) {
            return -1;
        }
    }
}

namespace {

// The header and the data of one message; EPIPE is told apart for the caller.
int sendMsgOn(int sock, int opcode, int tid, bool marker, const char* data, int length,
              bool* brokenPipe) {
    *brokenPipe = false;
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    int serial = resTakeSerial_();
    hdr.opcode = static_cast<int16_t>(opcode);
    hdr.refcode = static_cast<uint16_t>(serial);
    hdr.pktnum = 0;
    hdr.reserved2 = static_cast<uint32_t>(getpid());
    hdr.length = static_cast<uint32_t>(length);
    hdr.reserved0 = marker ? 65535 : static_cast<uint16_t>(tid);
    hdr.reserved1 = marker ? 0xFFFFFFFFU : static_cast<uint32_t>(tid);
    char host[1024];
    if (getSockHost_(sock, host) == 0 && strcmp(host, "VYR_HOST_NULL") != 0) {
        setConnStatus_(host, serial);
    }
    char buffer[64];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(vyrHeaderSize_()), XDR_ENCODE);
    bool coded = xdr_VYRHeader(&xdrs, &hdr) != 0;
    int used = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (!coded) {
        vyerrno = 1;
        return -1;
    }
    errno = 0;
    if (b_write_fix(sock, buffer, used) != used ||
        (length > 0 && b_write_fix(sock, const_cast<char*>(data), length) != length)) {
        *brokenPipe = errno == EPIPE;
        vyerrno = 7;
        return -1;
    }
    return ackReturnCode_(sock) < 0 ? -1 : length;
}

}  // namespace

int vy_sendTaskMsg(int tid, const char* data, int length) {
    taskEntry* e = taskTableFind_(tid);
    if (e == nullptr) {
        return -1;
    }
    if (length < 0 || (length > 0 && data == nullptr)) {
        vyerrno = 3;
        return -1;
    }
    bool broken = false;
    int rc = sendMsgOn(e->sock, RES_TASKMSG, tid, false, data, length, &broken);
    if (broken) {
        int sock = e->sock;
        taskTableDisconnect_(sock);
        dropSock(sock);
        vyerrno = 42;
    }
    return rc;
}

int vy_sendConnMsg(int* sock, int opcode, const char* data, int length) {
    if (sock == nullptr || *sock < 0 || length < 0 || (length > 0 && data == nullptr)) {
        vyerrno = 3;
        return -1;
    }
    bool broken = false;
    int rc = sendMsgOn(*sock, opcode, 0, true, data, length, &broken);
    if (broken) {
        dropSock(*sock);
        *sock = -1;
        vyerrno = 42;
    }
    return rc;
}

namespace {

int selectLimit() {
    struct rlimit limit {};
    long max = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
    return max <= FD_SETSIZE ? static_cast<int>(max) : FD_SETSIZE - 1;
}

bool fdUsable(int fd) {
    struct rlimit limit {};
    long max = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
    return fd >= 0 && fd < FD_SETSIZE && fd < max;
}

// Reads one header from a ready task socket and files what it carries. The
// count of tasks it made ready, or -1.
int readTaskSock(int sock, int* counted) {
    char buffer[64];
    VYRHeader hdr{};
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_DECODE);
    int rc = readDecodeHdr__(sock, buffer, b_read_fix, &xdrs, &hdr);
    xdr_destroy(&xdrs);
    if (rc < 0) {
        int n = 0;
        int* ids = nullptr;
        if (taskTableIdsOnSock_(sock, &n, &ids) < 0) {
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            (void)queueTaskMsg_(-1, ids[i], nullptr);
        }
        free(ids);
        taskTableDisconnect_(sock);
        dropSock(sock);
        *counted += n;
        return 0;
    }
    if (hdr.opcode == RES_TASKMSG) {
        if (queueTaskMsg_(sock, hdr.refcode, &hdr) < 0) {
            return -1;
        }
        ++*counted;
        return 0;
    }
    return completePendingReq_(sock, &hdr) < 0 ? -1 : 0;
}

}  // namespace

int waitTaskMsgs_(int ntasks, const int* tids, int* readyTasks, int nfds, const int* fds,
                  int* readyFds, int* readyList, struct timeval* limit) {
    if ((readyTasks == nullptr && readyFds == nullptr) || (tids == nullptr && fds == nullptr) ||
        (ntasks == 0 && nfds == 0)) {
        return 0;
    }
    if (readyList != nullptr) {
        for (int i = 0; i < nfds; ++i) {
            readyList[i] = -1;
        }
    }
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        if (readyTasks != nullptr) {
            *readyTasks = 0;
        }
        if (readyFds != nullptr) {
            *readyFds = 0;
        }
        bool any = false;
        for (int i = 0; fds != nullptr && i < nfds; ++i) {
            if (!fdUsable(fds[i])) {
                vyerrno = 3;
                return -1;
            }
            FD_SET(fds[i], &set);
            any = true;
        }
        int queued = 0;
        for (int i = 0; tids != nullptr && i < ntasks; ++i) {
            if (taskHasMsg_(tids[i], nullptr) == 1) {
                ++queued;
                continue;
            }
            taskEntry* e = taskTableFind_(tids[i]);
            if (e == nullptr) {
                return -1;
            }
            if (!fdUsable(e->sock)) {
                vyerrno = 3;
                return -1;
            }
            FD_SET(e->sock, &set);
            any = true;
        }
        if (queued > 0) {
            if (readyTasks != nullptr) {
                *readyTasks = queued;
            }
            return 0;
        }
        if (!any) {
            return 0;
        }
        int n = select(selectLimit(), &set, nullptr, nullptr, limit);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            vyerrno = 71;
            return -1;
        }
        int fdCount = 0;
        for (int i = 0; fds != nullptr && i < nfds; ++i) {
            bool ready = FD_ISSET(fds[i], &set);
            if (readyList != nullptr) {
                readyList[i] = ready ? fds[i] : -1;
            }
            fdCount += ready ? 1 : 0;
        }
        if (readyFds != nullptr) {
            *readyFds = fdCount;
        }
        if (n == 0) {
            break;
        }
        int taskCount = 0;
        if (readyTasks != nullptr) {
            for (int i = 0; tids != nullptr && i < ntasks; ++i) {
                taskEntry* e = taskTableLookup_(tids[i]);
                if (e == nullptr || e->sock < 0 || !FD_ISSET(e->sock, &set)) {
                    continue;
                }
                int sock = e->sock;
                // Read once per ready socket, however many tasks share it.
                FD_CLR(sock, &set);
                if (readTaskSock(sock, &taskCount) < 0) {
                    return -1;
                }
            }
            *readyTasks = taskCount;
        }
        if (taskCount > 0 || fdCount > 0) {
            return 0;
        }
    }
    if (readyTasks != nullptr) {
        *readyTasks = 0;
    }
    return 0;
}

void resetRemoteTasks_(void) {
    TaskState& s = tasks();
    for (taskEntry*& head : s.chains) {
        while (head != nullptr) {
            taskEntry* next = head->next;
            lockedQueueDestroy(head->msgQ);
            free(head->host);
            free(head);
            head = next;
        }
    }
    s.taskCounter = 0;
    s.remoteCwd.clear();
}
